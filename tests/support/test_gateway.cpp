/*
 * Serves recorded, scripted replies over a real HTTP or HTTPS socket. The constructor binds a port
 * and starts a listening thread; each request is copied into a Received, passed through next() to
 * obtain a Reply, and sent with that reply's delays, compression and headers. Server threads and
 * the test share the queue, handler, records and stop flag under one mutex. Destruction raises the
 * stop flag first, so that paused replies give up before the thread is joined.
 */
#include "support/test_gateway.h"

#include <httplib.h>

#include <algorithm>
#include <stdexcept>

#include "support/process.h"
#include "text/ascii.h"

namespace korvath::testgw {
namespace {

// The server adds the two ends of the connection to the headers it parsed; they were not sent.
bool addedByServer(const httplib::Request& req, const std::string& name, const std::string& value) {
  // Name and value must both match, so a client's own REMOTE_ADDR header with a different value is
  // still recorded.
  return (name == "REMOTE_ADDR" && value == req.remote_addr) ||
         (name == "REMOTE_PORT" && value == std::to_string(req.remote_port)) ||
         (name == "LOCAL_ADDR" && value == req.local_addr) ||
         (name == "LOCAL_PORT" && value == std::to_string(req.local_port));
}

std::string gzipped(const std::string& body) {
  httplib::detail::gzip_compressor z;
  std::string out;
  // The true marks this as the last chunk, so the whole stream, trailer included, is produced in
  // one call.
  const bool ok = z.compress(body.data(), body.size(), true, [&](const char* data, size_t n) {
    out.append(data, n);
    return true;
  });
  if (!ok) throw std::runtime_error("gzip failed");
  return out;
}

// A self-signed certificate for 127.0.0.1 and localhost, made once per test process.
struct Certificate {
  // dir must stay declared before cert and key, whose initializers use it.
  TempDir dir;
  std::string cert = dir.file("cert.pem");
  std::string key = dir.file("key.pem");

  Certificate() {
    // The child's environment is empty, but openssl is still found because the lookup uses this
    // process's PATH. -nodes leaves the key unencrypted, so the server can load it without a
    // passphrase.
    const ProcessResult r =
        runProcess("openssl",
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
                   {}, dir.path());
    if (r.status != 0) throw std::runtime_error("openssl req failed: " + r.err);
  }
};

const Certificate& certificate() {
  // Built on first use, with initialization that is safe across threads. If the constructor
  // throws, the next call tries again.
  static const Certificate c;
  return c;
}

}  // namespace

std::vector<std::string> Received::header(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : headers) {
    if (text::equalFoldASCII(k, name)) values.push_back(v);
  }
  return values;
}

Reply Reply::xml(std::string xml, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(xml);
  return r;
}

Reply Reply::response(const api::Response& response) {
  auto encoded = api::encodeResponse(response);
  if (!encoded) throw std::runtime_error("encode response: " + encoded.error().text());
  return xml(std::string(api::kXMLDeclaration) + *encoded);
}

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

const std::string& TestGateway::certFile() { return certificate().cert; }

TestGateway::TestGateway(Scheme scheme) : scheme_(scheme) {
  if (scheme == Scheme::https) {
    const Certificate& c = certificate();
    server_ = std::make_unique<httplib::SSLServer>(c.cert.c_str(), c.key.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("test gateway: server setup failed");

  // Runs on the server's threads, possibly for several requests at once, so shared state is
  // reached only through next() and pause(), which lock.
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    Received r;
    r.arrival = Clock::now();
    r.method = req.method;
    r.target = req.target;
    r.body = req.body;
    r.remotePort = req.remote_port;
    for (const auto& [name, value] : req.headers) {
      if (!addedByServer(req, name, value)) r.headers.emplace_back(name, value);
    }
    Reply reply = next(r);

    if (reply.delayHeaders.count() > 0 && !pause(reply.delayHeaders)) return;
    res.status = reply.status;
    // Kept apart from the other headers because httplib takes the content type together with the
    // body.
    std::string contentType = "application/xml; charset=utf-8";
    for (const auto& [name, value] : reply.headers) {
      if (text::equalFoldASCII(name, "Content-Type")) {
        contentType = value;
      } else {
        res.set_header(name, value);
      }
    }
    // Shared ownership is needed because the content provider below runs after this lambda has
    // returned.
    auto body = std::make_shared<std::string>(reply.gzip ? gzipped(reply.body) : reply.body);
    if (reply.gzip) res.set_header("Content-Encoding", "gzip");

    if (reply.delayBody.count() > 0) {
      const size_t split = std::min(reply.splitAt, body->size());
      const auto delay = reply.delayBody;
      // httplib calls the provider again with the offset reached so far. With 10 bytes and a split
      // of 4, offset 0 sends 4 bytes, then offset 4 pauses and sends the other 6. A split of 0
      // pauses before the first byte.
      res.set_content_provider(
          body->size(), contentType,
          [this, body, split, delay](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < split) return sink.write(body->data() + offset, split - offset);
            if (offset == split && !pause(delay)) return false;
            return sink.write(body->data() + offset, body->size() - offset);
          });
    } else if (!body->empty()) {
      res.set_content(*body, contentType);
    }
  };
  server_->Get(".*", serve);
  server_->Post(".*", serve);
  server_->Put(".*", serve);
  server_->Delete(".*", serve);
  server_->Patch(".*", serve);
  server_->Options(".*", serve);
  // A proxy is asked to CONNECT before any routing; answer it like every other request.
  server_->set_pre_routing_handler([serve](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "CONNECT") return httplib::Server::HandlerResponse::Unhandled;
    serve(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  // Binding before the thread starts fixes port_ by the time the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test gateway: cannot bind to 127.0.0.1");
  // The wait below matters for shutdown as well: stop() has no effect on a server that is not yet
  // running, and the join would then hang.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestGateway::~TestGateway() {
  {
    // Setting the flag under the mutex keeps a pause() that is just about to wait from missing the
    // notification.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopped_cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string TestGateway::url(std::string_view path) const {
  return std::string(scheme_ == Scheme::https ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void Responder::push(Reply reply) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(reply));
}

void Responder::setHandler(std::shared_ptr<Handler> handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

void Responder::setHandler(FunctionHandler::Fn fn) {
  setHandler(std::make_shared<FunctionHandler>(std::move(fn)));
}

std::vector<Received> Responder::requests() const {
  // The caller gets a snapshot, which later requests do not change.
  std::lock_guard lock(mu_);
  return received_;
}

Reply Responder::next(const Received& received) {
  std::shared_ptr<Handler> handler;
  {
    std::lock_guard lock(mu_);
    received_.push_back(received);
    if (!queue_.empty()) {
      Reply r = std::move(queue_.front());
      queue_.pop_front();
      return r;
    }
    // The handler is copied here and called after the lock is released, so it may itself call
    // push() or requests() without deadlock, and a concurrent setHandler() cannot destroy it
    // mid-call. Simultaneous requests can therefore enter one handler together.
    handler = handler_;
  }
  if (handler) return handler->serve(received, api::decodeRequest(received.body));
  return Reply::xml(std::string(kSuccessBody));
}

bool TestGateway::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  // wait_for releases the mutex while waiting, so other requests proceed. It yields the
  // predicate's value: false after the full delay, which becomes true here. If the gateway is
  // already stopping, it returns at once.
  return !stopped_cv_.wait_for(lock, d, [this] { return stopping_; });
}

}  // namespace korvath::testgw
