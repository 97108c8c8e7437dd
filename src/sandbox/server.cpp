#include "sandbox/server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "base/system.h"
#include "sandbox/connection.h"

namespace korvath::sandbox {

namespace {

// Bodies larger than any request document get 413; they are never read whole.
constexpr size_t kMaxBody = 8 << 20;

// Refuses a request whose body is not read, and closes its connection, where the rest of the
// body still waits.
void refuse(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("Connection", "close");
  res.set_content(text, "text/plain; charset=utf-8");
  closeAfterAnswer();
}

// The body of `req`, at most kMaxBody bytes of it however it is framed; nullopt when it is
// larger or did not arrive whole.
std::optional<std::string> readBody(const httplib::Request& req,
                                    const httplib::ContentReader& reader, bool& tooLarge) {
  tooLarge = false;
  if (req.has_header("Content-Length") &&
      req.get_header_value<uint64_t>("Content-Length") > kMaxBody) {
    tooLarge = true;  // refused before a byte of it is read
    return std::nullopt;
  }
  std::string body;
  const bool whole = reader([&](const char* data, size_t n) {
    if (n > kMaxBody - body.size()) {
      tooLarge = true;
      return false;
    }
    body.append(data, n);
    return true;
  });
  if (!whole) return std::nullopt;
  return body;
}

// The HTTP server, with TLS when a certificate is given; its connections watch `stopFd`.
korvath::Expected<std::unique_ptr<httplib::Server>> makeHTTP(const Options& options, int stopFd) {
  if (options.cert.empty()) {
    return std::unique_ptr<httplib::Server>(
        std::make_unique<BoundedServer<httplib::Server>>(stopFd));
  }
  // httplib cannot say why OpenSSL refused; missing files at least get a plain reason.
  for (const std::string* path : {&options.cert, &options.key}) {
    KORVATH_TRY(auto content, readRegularFile(*path, "a PEM file"));
    if (!content) return Error::wrap("open " + *path, systemError(ENOENT));
  }
  auto tls = std::make_unique<BoundedServer<httplib::SSLServer>>(stopFd, options.cert.c_str(),
                                                                 options.key.c_str());
  if (!tls->is_valid()) {
    return Error("cannot use " + options.cert + " and " + options.key +
                 " as a PEM certificate and its private key");
  }
  return std::unique_ptr<httplib::Server>(std::move(tls));
}

void onlyPost(const httplib::Request&, httplib::Response& res) {
  res.status = 405;
  res.set_header("Allow", "POST");
  res.set_content("korvath-sandbox takes request documents by POST only\n",
                  "text/plain; charset=utf-8");
}

// The same for methods that may carry a body: it is not read, and the connection is closed.
void onlyPostUnread(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader&) {
  onlyPost(req, res);
  res.set_header("Connection", "close");
  closeAfterAnswer();
}

korvath::Expected<int> listen(httplib::Server& http, int port) {
  if (port == 0) {
    const int bound = http.bind_to_any_port("127.0.0.1");
    if (bound < 0) return Error("cannot listen on 127.0.0.1 at any port");
    return bound;
  }
  if (!http.bind_to_port("127.0.0.1", port)) {
    return Error("cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");
  }
  return port;
}

}  // namespace

korvath::Expected<std::unique_ptr<Server>> Server::bind(Gateway& gateway, const Options& options,
                                                        const Log& log) {
  std::unique_ptr<Server> s(new Server());
  s->stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->stopFd_ < 0) return Error::wrap("create an event descriptor", systemError(errno));
  KORVATH_TRY(s->http_, makeHTTP(options, s->stopFd_));
  s->tls_ = !options.cert.empty();
  s->gateway_ = &gateway;
  s->delay_ = options.delay;
  s->status_ = options.status;
  s->log_ = log;

  auto& http = *s->http_;
  http.new_task_queue = [] { return new ConnectionThreads(); };
  http.set_payload_max_length(kMaxBody);
  Server* self = s.get();
  http.Post(".*", [self](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) { self->answer(req, res, reader); });
  http.Get(".*", onlyPost);
  http.Options(".*", onlyPost);
  http.Put(".*", onlyPostUnread);
  http.Patch(".*", onlyPostUnread);
  http.Delete(".*", onlyPostUnread);
  KORVATH_TRY(s->port_, listen(http, options.port));
  return s;
}

void Server::answer(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader) const {
  bool tooLarge = false;
  const std::optional<std::string> body = readBody(req, reader, tooLarge);
  if (!body) {
    if (!tooLarge) return refuse(res, 400, "korvath-sandbox did not receive the whole request\n");
    if (log_) log_("refused a request body of more than 8 MiB");
    return refuse(res, 413, "korvath-sandbox takes request documents of at most 8 MiB\n");
  }
  if (delay_.count() > 0 && !pause(delay_)) {
    return refuse(res, 503, "korvath-sandbox is stopping\n");
  }
  if (status_ != 0) {
    res.status = status_;
    res.set_content("korvath-sandbox answers every request with HTTP " + std::to_string(status_) +
                        " (--status); nothing was run\n",
                    "text/plain; charset=utf-8");
    if (log_) log_("HTTP " + std::to_string(status_) + " as told by --status");
    return;
  }
  Gateway::Answer answer = gateway_->handle(*body);
  if (log_) log_(answer.log);
  if (answer.body.empty()) {
    res.status = 500;
    return;
  }
  res.set_content(answer.body, "application/xml; charset=utf-8");
}

Server::~Server() {
  stop();
  http_.reset();  // joins the connections' threads, which watch stopFd_
  if (stopFd_ >= 0) ::close(stopFd_);
}

std::string Server::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

bool Server::pause(std::chrono::milliseconds d) const {
  pollfd p{stopFd_, POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + d;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return true;
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return false;
    if (n < 0 && errno != EINTR) return false;
  }
}

korvath::Expected<void> Server::serve() {
  serving_ = true;
  bool ok = stopping_ ? true : http_->listen_after_bind();
  done_ = true;
  if (!ok && !stopping_) return Error("the server stopped unexpectedly");
  return {};
}

void Server::stop() {
  if (!stopping_.exchange(true) && stopFd_ >= 0) {
    // Wakes every connection that waits, and every --delay.
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
  }
  // serve() checks stopping_ after setting serving_, so one of the two sees the other.
  if (!serving_) return;
  // httplib only stops a server that has started to listen; wait for that, or for serve() to
  // have given up, so that a stop that comes early is not lost.
  while (!done_) {
    if (http_->is_running()) {
      http_->stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace korvath::sandbox
