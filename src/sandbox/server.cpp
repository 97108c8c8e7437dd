#include "sandbox/server.h"

#include <httplib.h>

#include <thread>

#include "sandbox/atomic_file.h"

namespace korvath::sandbox {

namespace {

// Bodies larger than any request document get 413 before they are read whole.
constexpr size_t kMaxBody = 8 << 20;

}  // namespace

korvath::Expected<std::unique_ptr<Server>> Server::bind(Gateway& gateway, const Options& options,
                                                        Log log) {
  std::unique_ptr<Server> s(new Server());
  if (!options.cert.empty()) {
    // httplib cannot say why OpenSSL refused; missing files at least get a plain reason.
    for (const std::string* path : {&options.cert, &options.key}) {
      KORVATH_TRY(auto content, readFile(*path));
      if (!content) return Error("open " + *path + ": No such file or directory");
    }
    auto tls = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
    if (!tls->is_valid()) {
      return Error("cannot use " + options.cert + " and " + options.key +
                   " as a PEM certificate and its private key");
    }
    s->http_ = std::move(tls);
    s->tls_ = true;
  } else {
    s->http_ = std::make_unique<httplib::Server>();
  }
  auto& http = *s->http_;
  http.set_payload_max_length(kMaxBody);

  const auto delay = options.delay;
  const int status = options.status;
  http.Post(".*",
            [&gateway, delay, status, log](const httplib::Request& req, httplib::Response& res) {
              if (delay.count() > 0) std::this_thread::sleep_for(delay);
              if (status != 0) {
                res.status = status;
                res.set_content("korvath-sandbox answers every request with HTTP " +
                                    std::to_string(status) + " (--status); nothing was run\n",
                                "text/plain; charset=utf-8");
                if (log) log("HTTP " + std::to_string(status) + " as told by --status");
                return;
              }
              Gateway::Answer answer = gateway.handle(req.body);
              if (log) log(answer.log);
              if (answer.body.empty()) {
                res.status = 500;
                return;
              }
              res.set_content(answer.body, "application/xml; charset=utf-8");
            });
  auto onlyPost = [](const httplib::Request&, httplib::Response& res) {
    res.status = 405;
    res.set_header("Allow", "POST");
    res.set_content("korvath-sandbox takes request documents by POST only\n",
                    "text/plain; charset=utf-8");
  };
  http.Get(".*", onlyPost);
  http.Put(".*", onlyPost);
  http.Patch(".*", onlyPost);
  http.Delete(".*", onlyPost);
  http.Options(".*", onlyPost);

  if (options.port == 0) {
    s->port_ = http.bind_to_any_port("127.0.0.1");
    if (s->port_ < 0) return Error("cannot listen on 127.0.0.1 at any port");
  } else {
    if (!http.bind_to_port("127.0.0.1", options.port)) {
      return Error("cannot listen on 127.0.0.1:" + std::to_string(options.port) +
                   " (is the port in use?)");
    }
    s->port_ = options.port;
  }
  return s;
}

Server::~Server() { stop(); }

std::string Server::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

korvath::Expected<void> Server::serve() {
  serving_ = true;
  bool ok = stopping_ ? true : http_->listen_after_bind();
  done_ = true;
  if (!ok && !stopping_) return Error("the server stopped unexpectedly");
  return {};
}

void Server::stop() {
  stopping_ = true;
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
