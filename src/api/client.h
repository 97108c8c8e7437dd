// The gateway client: one Client per command, holding the endpoint, the account's credentials,
// the HTTP transport and the rate limiter. Every task goes out through run and do_.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/errors.h"
#include "api/limiter.h"
#include "api/notice.h"
#include "api/record.h"
#include "api/retry.h"
#include "api/transport.h"
#include "api/verify.h"
#include "api/wire.h"
#include "api/zone.h"
#include "base/context.h"
#include "base/result.h"

namespace korvath::api {

// The account's settings as the command line read them.
struct Credentials {
  std::string User;
  std::string Password;
  std::string Context;
  std::string Token;
  std::string Endpoint;  // when not empty, replaces the built-in gateway URL
  // The limit on each exchange; zero for the usual 30 seconds.
  std::chrono::milliseconds Timeout{0};
};

class Client;

// Changes a Client under construction; applied by New in the order given.
using Option = std::function<void(Client&)>;

// Posts every request to `url`, unchanged.
Option WithEndpoint(std::string url);
// Sends the requests through `transport` instead of libcurl: for tests, and for running the
// commands in-process.
Option WithTransport(std::shared_ptr<Transport> transport);
// Spaces the requests with `limiter` instead of the usual one of 350 ms, shared by the runs of
// the account on this machine.
Option WithLimiter(std::shared_ptr<Limiter> limiter);
// Asks reads again after passing faults by `policy` instead of the usual one (4 tries, 60 s).
Option WithRetryPolicy(std::shared_ptr<const RetryPolicy> policy);
// Checks writes by `verification` instead of the usual one (only when an answer is in doubt).
Option WithVerification(Verification verification);
// Limits each exchange of the libcurl transport to `timeout` instead of the credentials' limit
// or the usual 30 seconds. Has no effect on a transport given by WithTransport.
Option WithTimeout(std::chrono::milliseconds timeout);
// Hands the client's notices (retries, the outcome of a write in doubt) to `reporter`.
Option WithReporter(Reporter reporter);
// Takes the token of each request from `source` when the request is made, in place of the
// credentials' Token: the current code of a two-factor account.
Option WithTokenSource(std::function<std::string()> source);

// A client for the account. Never fails and does no input or output.
Client New(const Credentials& credentials, const std::vector<Option>& options = {});

// The three outcomes of one task: the exchange failed (error set, no response, empty result);
// the gateway rejected the task (response, its first result, and the APIError as error); or the
// task succeeded (response and result, no error). The result is the response's own first
// entry, not a copy: a zone of 60,000 records is held once.
struct RunResult {
  std::optional<Response> response;
  std::optional<korvath::Error> error;
  // The last request went on the wire: a failed exchange may still have been acted upon.
  bool sent = false;

  api::Result& result() { return response ? response->Result.front() : empty_; }
  const api::Result& result() const { return response ? response->Result.front() : empty_; }

 private:
  api::Result empty_;
};

namespace internal {
struct ClientPeer;
}

class Client {
 public:
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Zone queries.
  korvath::Expected<std::optional<std::vector<ZoneSummary>>> Zones(const korvath::Context& ctx);
  korvath::Expected<api::Zone> Zone(const korvath::Context& ctx, const std::string& name);
  korvath::Expected<std::vector<Record>> Records(const korvath::Context& ctx,
                                                 const std::string& zone, const std::string& type);

  // Record changes. Each write sends one update and returns the plan it sent (none when the
  // plan changes nothing: a set of what is there, an add of values there); each preview reads
  // the zone alone and returns the plan its write would send, or the error it would stop with.
  // A TTL or preference of 0 takes the first one set among the records at the name and type.
  // The name is refused, before anything is sent, when it is absolute and outside the zone;
  // a value in zone-file form ("10 mx1.example.com.") gives its own preference.
  korvath::Expected<PlanSet> SetRecords(const korvath::Context& ctx, const std::string& zone,
                                        const std::string& name, const std::string& type,
                                        const std::vector<std::string>& values, int64_t ttl,
                                        int64_t pref = 0);
  // Adds values to the set at the name and type and keeps those there; a value already there
  // (same data and preference) is not added again, and nothing is sent when nothing is left.
  korvath::Expected<PlanSet> AddRecords(const korvath::Context& ctx, const std::string& zone,
                                        const std::string& name, const std::string& type,
                                        const std::vector<std::string>& values, int64_t ttl,
                                        int64_t pref = 0);
  korvath::Expected<PlanSet> DeleteRecords(const korvath::Context& ctx, const std::string& zone,
                                           const std::string& name, const std::string& type,
                                           const std::vector<std::string>& values);
  korvath::Expected<PlanSet> PreviewSet(const korvath::Context& ctx, const std::string& zone,
                                        const std::string& name, const std::string& type,
                                        const std::vector<std::string>& values, int64_t ttl,
                                        int64_t pref = 0);
  korvath::Expected<PlanSet> PreviewAdd(const korvath::Context& ctx, const std::string& zone,
                                        const std::string& name, const std::string& type,
                                        const std::vector<std::string>& values, int64_t ttl,
                                        int64_t pref = 0);
  korvath::Expected<PlanSet> PreviewDelete(const korvath::Context& ctx, const std::string& zone,
                                           const std::string& name, const std::string& type,
                                           const std::vector<std::string>& values);
  // Sends `update` as one zone-update task: it lands whole or not at all. An empty update is
  // refused without sending anything.
  korvath::Expected<void> ApplyUpdate(const korvath::Context& ctx, const std::string& zone,
                                      const std::string& systemNS, const Update& update);

 private:
  friend Client New(const Credentials&, const std::vector<Option>&);
  friend Option WithEndpoint(std::string);
  friend Option WithTransport(std::shared_ptr<Transport>);
  friend Option WithLimiter(std::shared_ptr<Limiter>);
  friend Option WithRetryPolicy(std::shared_ptr<const RetryPolicy>);
  friend Option WithVerification(Verification);
  friend Option WithTimeout(std::chrono::milliseconds);
  friend Option WithReporter(Reporter);
  friend Option WithTokenSource(std::function<std::string()>);
  friend struct internal::ClientPeer;

  Client();

  // One exchange: waits for the limiter, posts the request and decodes the answer. Sets `*sent`,
  // when given, to whether the request went on the wire.
  korvath::Expected<Response> do_(const korvath::Context& ctx, const Request& request,
                                  bool* sent = nullptr);
  // One task in its own request; a status other than success becomes an APIError. A read is
  // tried again by the retry policy after a passing fault; a write never.
  RunResult run(const korvath::Context& ctx, Task task);
  // Sends a zone-update task, and checks the zone by the verification when its answer is in
  // doubt (verify.cpp).
  korvath::Expected<void> sendUpdate(const korvath::Context& ctx, const Task& task);
  void notify(NoticeKind kind, const std::string& line) const {
    if (report_) report_(kind, line);
  }
  // Sends one zone-update task for `zone`, whose system name server is `systemNS`.
  korvath::Expected<void> applyUpdate(const korvath::Context& ctx, const std::string& zone,
                                      const std::string& systemNS, const Update& update);

  std::string endpoint_;
  Auth auth_;
  std::shared_ptr<Transport> http_;
  std::shared_ptr<Limiter> limiter_;
  std::shared_ptr<const RetryPolicy> retry_;
  Verification verification_;
  std::chrono::milliseconds timeout_{0};
  Reporter report_;
  std::function<std::string()> tokenSource_;  // empty: auth_.Token throughout
};

namespace internal {

// For the gateway client's own tests: reaches the exchange below the public operations.
struct ClientPeer {
  static const std::string& endpoint(const Client& c) { return c.endpoint_; }
  static const Auth& auth(const Client& c) { return c.auth_; }
  static korvath::Expected<Response> do_(Client& c, const korvath::Context& ctx, const Request& r) {
    return c.do_(ctx, r);
  }
  static RunResult run(Client& c, const korvath::Context& ctx, Task task) {
    return c.run(ctx, std::move(task));
  }
  static korvath::Expected<void> applyUpdate(Client& c, const korvath::Context& ctx,
                                             const std::string& zone, const std::string& systemNS,
                                             const Update& update) {
    return c.applyUpdate(ctx, zone, systemNS, update);
  }
};

}  // namespace internal

}  // namespace korvath::api
