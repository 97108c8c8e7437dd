// The gateway every networked test talks to: an HTTP or HTTPS server on 127.0.0.1 at a port of its
// own that records each request and answers with canned replies or through a handler. It starts
// in its constructor and stops in its destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "api/wire.h"
#include "base/result.h"

namespace httplib {
class Server;
}

namespace korvath::testgw {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as it arrived.
struct Received {
  std::string method;
  std::string target;  // the path, or the absolute URL a proxy is asked for, or CONNECT's host:port
  Headers headers;     // as sent, sorted by name
  std::string body;    // the raw bytes
  Clock::time_point arrival;
  int remotePort = 0;  // the client's side of the connection: one port, one connection

  // The values of the header `name` (matched ignoring case), in order.
  std::vector<std::string> header(std::string_view name) const;
};

// What the gateway sends back.
struct Reply {
  int status = 200;
  Headers
      headers;  // a Content-Type given here replaces the default "application/xml; charset=utf-8"
  std::string body;
  bool gzip = false;  // send the body gzip-compressed, with "Content-Encoding: gzip"
  std::chrono::milliseconds delayHeaders{0};  // wait before the status line goes out
  std::chrono::milliseconds delayBody{0};     // wait after the first `splitAt` bytes of the body
  size_t splitAt = 0;

  // A 200 whose body is `xml`.
  static Reply xml(std::string xml, int status = 200);
  // The encoding of `response`, with the XML declaration in front.
  static Reply response(const api::Response& response);
  // A bare answer of `status` with a Location header.
  static Reply redirect(int status, std::string location);
};

// A result block with the status type "success" and the stid "test-stid".
inline constexpr std::string_view kSuccessBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><result><status><code>S0000</code>"
    "<type>success</type><text>ok</text></status></result><stid>test-stid</stid></response>";

// Answers the requests that no canned reply is queued for.
class Handler {
 public:
  virtual ~Handler() = default;
  // `request` is the body read as a request document, or why it could not be read.
  virtual Reply serve(const Received& received, const korvath::Expected<api::Request>& request) = 0;
};

// A handler made of a function.
class FunctionHandler final : public Handler {
 public:
  using Fn = std::function<Reply(const Received&, const korvath::Expected<api::Request>&)>;
  explicit FunctionHandler(Fn fn) : fn_(std::move(fn)) {}
  Reply serve(const Received& received, const korvath::Expected<api::Request>& request) override {
    return fn_(received, request);
  }

 private:
  Fn fn_;
};

// Answers requests and records them: each request takes the oldest queued reply; with none
// queued, the handler answers; without a handler, a 200 with kSuccessBody.
class Responder {
 public:
  void push(Reply reply);
  void setHandler(std::shared_ptr<Handler> handler);
  void setHandler(FunctionHandler::Fn fn);

  std::vector<Received> requests() const;

  // Records `received` and picks its reply.
  Reply next(const Received& received);

 protected:
  mutable std::mutex mu_;

 private:
  std::deque<Reply> queue_;
  std::shared_ptr<Handler> handler_;
  std::vector<Received> received_;
};

class TestGateway : public Responder {
 public:
  enum class Scheme { http, https };

  explicit TestGateway(Scheme scheme = Scheme::http);
  ~TestGateway();
  TestGateway(const TestGateway&) = delete;
  TestGateway& operator=(const TestGateway&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;
  // The certificate the client must trust (set SSL_CERT_FILE to it); empty for plain HTTP.
  static const std::string& certFile();

 private:
  // Sleeps unless the gateway stops first; false when it stopped.
  bool pause(std::chrono::milliseconds d);

  Scheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  std::condition_variable stopped_cv_;
  bool stopping_ = false;
};

}  // namespace korvath::testgw
