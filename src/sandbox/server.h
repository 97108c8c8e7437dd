// The sandbox's HTTP(S) front: cpp-httplib on 127.0.0.1, every POST handed to a Gateway. Each
// connection has a thread of its own and a deadline for each request, bodies are capped at
// 8 MiB however they are framed, and stop() ends waiting connections and delays at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sandbox/gateway.h"
#include "sandbox/options.h"

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace korvath::sandbox {

class Server {
 public:
  using Log = std::function<void(std::string_view line)>;

  // Binds to 127.0.0.1 at options.port (0: a free one), with TLS when options.cert is set.
  // `gateway` and `log` must outlive the server; `log` may be empty.
  static korvath::Expected<std::unique_ptr<Server>> bind(Gateway& gateway, const Options& options,
                                                         const Log& log);
  ~Server();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/" or "https://...".
  std::string url() const;

  // Answers requests until stop(); fails when the server could not run.
  korvath::Expected<void> serve();
  // Ends serve() from any thread, also one that has not started to serve yet. Connections and
  // delays that are waiting end at once.
  void stop();

  // Waits `d`; false, at once, when the server stops first.
  bool pause(std::chrono::milliseconds d) const;

 private:
  Server() = default;
  // Answers one POST: reads its body (at most 8 MiB), waits --delay, and hands the body to the
  // gateway, or answers with --status.
  void answer(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader) const;

  std::unique_ptr<httplib::Server> http_;
  int port_ = 0;
  bool tls_ = false;
  int stopFd_ = -1;  // readable once stop() was called
  Gateway* gateway_ = nullptr;
  std::chrono::milliseconds delay_{0};
  int status_ = 0;
  Log log_;
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> done_{false};
};

}  // namespace korvath::sandbox
