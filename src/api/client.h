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
#include "api/record.h"
#include "api/transport.h"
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
};

class Client;

// Changes a Client under construction; applied by New in the order given.
using Option = std::function<void(Client&)>;

// Posts every request to `url`, unchanged.
Option WithEndpoint(std::string url);
// Sends the requests through `transport` instead of libcurl: for tests, and for running the
// commands in-process.
Option WithTransport(std::shared_ptr<Transport> transport);
// Spaces the requests with `limiter` instead of the usual one of 350 ms.
Option WithLimiter(std::shared_ptr<Limiter> limiter);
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

  // Record changes. Each write sends one update and returns the plan it sent; each preview
  // reads the zone alone and returns the plan its write would send, or the error it would
  // stop with. A TTL or preference of 0 takes the first one set among the records replaced.
  korvath::Expected<PlanSet> SetRecords(const korvath::Context& ctx, const std::string& zone,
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
  friend Option WithTokenSource(std::function<std::string()>);
  friend struct internal::ClientPeer;

  Client();

  // One exchange: waits for the limiter, posts the request and decodes the answer.
  korvath::Expected<Response> do_(const korvath::Context& ctx, const Request& request);
  // One task in its own request; a status other than success becomes an APIError.
  RunResult run(const korvath::Context& ctx, Task task);
  // Sends one zone-update task for `zone`, whose system name server is `systemNS`.
  korvath::Expected<void> applyUpdate(const korvath::Context& ctx, const std::string& zone,
                                      const std::string& systemNS, const Update& update);

  std::string endpoint_;
  Auth auth_;
  std::shared_ptr<Transport> http_;
  std::shared_ptr<Limiter> limiter_;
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
