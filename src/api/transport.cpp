#include "api/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "base/shared_library.h"
#include "text/ascii.h"
#include "text/quote.h"

namespace korvath::api {
namespace {

using Clock = std::chrono::steady_clock;

// The libcurl functions the transport calls, resolved once from the shared library. The program
// does not link libcurl: commands that send nothing never pay for loading it.
struct Curl {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* h, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* h);
  CURLcode (*easy_getinfo)(CURL* h, CURLINFO info, ...);
  void (*easy_reset)(CURL* h);
  void (*easy_cleanup)(CURL* h);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* s);
  void (*slist_free_all)(curl_slist* list);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU* u, CURLUPart part, const char* content, unsigned int flags);
  CURLUcode (*url_get)(const CURLU* u, CURLUPart part, char** content, unsigned int flags);
  void (*url_cleanup)(CURLU* u);
  const char* (*url_strerror)(CURLUcode code);
  void (*free)(void* p);
};

korvath::Expected<Curl> loadCurl() {
  auto lib = SharedLibrary::open("libcurl.so.4");
  if (!lib) return korvath::Error::wrap("cannot load libcurl", std::move(lib).error());
  Curl c{};
  lib->resolve("curl_global_init", c.global_init);
  lib->resolve("curl_easy_init", c.easy_init);
  lib->resolve("curl_easy_setopt", c.easy_setopt);
  lib->resolve("curl_easy_perform", c.easy_perform);
  lib->resolve("curl_easy_getinfo", c.easy_getinfo);
  lib->resolve("curl_easy_reset", c.easy_reset);
  lib->resolve("curl_easy_cleanup", c.easy_cleanup);
  lib->resolve("curl_easy_strerror", c.easy_strerror);
  lib->resolve("curl_slist_append", c.slist_append);
  lib->resolve("curl_slist_free_all", c.slist_free_all);
  lib->resolve("curl_url", c.url);
  lib->resolve("curl_url_set", c.url_set);
  lib->resolve("curl_url_get", c.url_get);
  lib->resolve("curl_url_cleanup", c.url_cleanup);
  lib->resolve("curl_url_strerror", c.url_strerror);
  lib->resolve("curl_free", c.free);
  if (!lib->missing().empty()) {
    // The library stays loaded: it may be in use elsewhere in the process.
    return korvath::Error("cannot load libcurl: libcurl.so.4 lacks " + lib->missing() +
                          " (libcurl 7.85 or later is needed)");
  }
  if (CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return korvath::Error(std::string("cannot initialise libcurl: ") + c.easy_strerror(rc));
  }
  return c;
}

// Loaded on first use, once per process, and kept until the process ends.
const korvath::Expected<Curl>& curl() {
  static const korvath::Expected<Curl> loaded = loadCurl();
  return loaded;
}

// A parsed URL, released on every path.
class URL {
 public:
  explicit URL(const Curl& c) : c_(c), u_(c.url()) {}
  ~URL() {
    if (u_ != nullptr) c_.url_cleanup(u_);
  }
  URL(const URL&) = delete;
  URL& operator=(const URL&) = delete;

  // Sets (or, for a relative reference, resolves against the URL held) the whole URL.
  CURLUcode set(const std::string& s) {
    if (u_ == nullptr) return CURLUE_OUT_OF_MEMORY;
    return c_.url_set(u_, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME);
  }
  std::optional<std::string> get(CURLUPart part, unsigned int flags = 0) const {
    char* s = nullptr;
    if (u_ == nullptr || c_.url_get(u_, part, &s, flags) != CURLUE_OK || s == nullptr) {
      return std::nullopt;
    }
    std::string out(s);
    c_.free(s);
    return out;
  }

 private:
  const Curl& c_;
  CURLU* u_;
};

using text::toLowerASCII;

// "scheme://host:port" of a URL, in lower case and with the scheme's default port filled in;
// empty when the URL does not parse.
std::string originOf(const Curl& c, const std::string& url) {
  URL u(c);
  if (u.set(url) != CURLUE_OK) return "";
  const auto scheme = u.get(CURLUPART_SCHEME);
  const auto host = u.get(CURLUPART_HOST);
  const auto port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return "";
  return toLowerASCII(*scheme) + "://" + toLowerASCII(*host) + ":" + *port;
}

std::string schemeOf(const Curl& c, const std::string& url) {
  URL u(c);
  if (u.set(url) != CURLUE_OK) return "";
  return toLowerASCII(u.get(CURLUPART_SCHEME).value_or(""));
}

std::string formatDuration(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
  return std::to_string(d.count()) + "ms";
}

// The first of `names` that is set and not empty, or "".
std::string envAny(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v != nullptr && *v != '\0') return v;
  }
  return "";
}

// A proxy without a scheme is an HTTP proxy to libcurl; saying so keeps the user information in
// the form that messages are masked in.
std::string withScheme(std::string proxy) {
  if (!proxy.empty() && proxy.find("://") == std::string::npos) proxy.insert(0, "http://");
  return proxy;
}

bool isRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Every error leaves the transport through here, with the user information of any URL in it
// masked, libcurl's own texts included.
korvath::Error failure(std::string_view step, std::string_view why,
                       std::shared_ptr<const korvath::ErrorDetail> detail = nullptr) {
  return korvath::Error::wrap(step, korvath::Error(maskUserInfo(why), std::move(detail)));
}
korvath::Error buildError(std::string_view why) { return failure("build request", why); }
korvath::Error contactError(const std::string& url, std::string_view why,
                            std::shared_ptr<const korvath::ErrorDetail> detail = nullptr) {
  return failure("contact gateway", "Post " + text::quote(maskURL(url)) + ": " + std::string(why),
                 std::move(detail));
}

// The most headers of one answer handed on to the receiver.
constexpr size_t kMaxHeadersKept = 64;

// Whether a transfer that ended with `rc`, before any byte of an answer, may succeed if tried
// again: the gateway refused or dropped the connection, or was silent until the time ran out.
bool transient(CURLcode rc) {
  return rc == CURLE_COULDNT_CONNECT || rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_SEND_ERROR ||
         rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING;
}

// What the callbacks learn about the answer to one request.
struct Exchange {
  const Curl* c = nullptr;
  CURL* h = nullptr;
  const Context* ctx = nullptr;
  Receiver* into = nullptr;
  const Gate* gate = nullptr;  // passed once, right before the first request goes out
  bool gated = false;
  std::optional<korvath::Error> shut;  // the gate's failure

  std::string location;  // Location of the response whose headers are arriving
  std::vector<std::pair<std::string, std::string>> headers;  // of that response
  bool heard = false;     // some byte of an answer to the current request arrived
  bool redirect = false;  // that response sends the client elsewhere
  bool answered = false;  // the headers of the final answer are all in: the body is the answer
  size_t received = 0;    // bytes of the answer's body handed on
  bool ended = false;     // the transfer was stopped on purpose: the limit, or the receiver
  std::string cancelled;  // why the context ended the transfer

  void clear() {
    location.clear();
    headers.clear();
    redirect = answered = ended = heard = false;
    received = 0;
  }
};

// Keeps one header line of the response whose headers are arriving.
void noteHeader(Exchange& x, std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view v = line.substr(colon + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  const std::string name(line.substr(0, colon));
  if (toLowerASCII(name) == "location") x.location = std::string(v);
  // A hostile answer could send headers without end; a handful is all any caller reads.
  if (x.headers.size() < kMaxHeadersKept) x.headers.emplace_back(name, std::string(v));
}

size_t onHeader(char* data, size_t size, size_t n, void* userdata) {
  auto* x = static_cast<Exchange*>(userdata);
  const size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  x->heard = true;

  if (line.starts_with("HTTP/")) {  // the status line of a new response
    x->location.clear();
    x->headers.clear();
    return len;
  }
  if (!line.empty()) {
    noteHeader(*x, line);
    return len;
  }

  // The end of one response's headers.
  long code = 0;
  x->c->easy_getinfo(x->h, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return len;  // informational; the real answer follows
  x->redirect = isRedirect(code) && !x->location.empty();
  x->answered = !x->redirect;
  if (x->answered) {
    for (const auto& [name, value] : x->headers) x->into->header(name, value);
    x->into->status(code);
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t n, void* userdata) {
  auto* x = static_cast<Exchange*>(userdata);
  const size_t len = size * n;
  if (!x->answered) return len;  // the body of a redirect: not the answer
  const size_t room = kMaxResponseBytes - x->received;
  const size_t take = std::min(len, room);
  x->received += take;
  if (!x->into->body(std::string_view(data, take)) || take < len) {
    x->ended = true;  // the rest is neither read nor reported
    return 0;
  }
  return len;
}

// Called when the connection of a request stands (TLS included) and the request is about to go
// out: the moment to pass the gate, so that the spacing of the requests is the spacing at the
// gateway, whatever connecting cost.
int onPrereq(void* userdata, char*, char*, int, int) {
  auto* x = static_cast<Exchange*>(userdata);
  if (x->gated || x->gate == nullptr || !*x->gate) return CURL_PREREQFUNC_OK;
  x->gated = true;
  if (auto passed = (*x->gate)(); !passed) {
    x->shut = std::move(passed).error();
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(userdata);
  if (auto why = x->ctx->err()) {
    x->cancelled = *why;
    return 1;
  }
  return 0;
}

// The headers of a transfer, freed on every path.
class HeaderList {
 public:
  explicit HeaderList(const Curl& c) : c_(c) {}
  ~HeaderList() {
    if (list_ != nullptr) c_.slist_free_all(list_);
  }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  bool add(const std::string& line) {
    curl_slist* next = c_.slist_append(list_, line.c_str());
    if (next == nullptr) return false;
    list_ = next;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  const Curl& c_;
  curl_slist* list_ = nullptr;
};

bool validHeader(const Header& h) {
  auto bad = [](char ch) { return ch == '\r' || ch == '\n' || ch == '\0'; };
  return !h.Name.empty() && h.Name.find(':') == std::string::npos &&
         std::none_of(h.Name.begin(), h.Name.end(), bad) &&
         std::none_of(h.Value.begin(), h.Value.end(), bad);
}

// The request's headers, with "Expect:" turned off: the body goes out at once, without waiting
// for a "100 Continue".
korvath::Expected<void> addHeaders(HeaderList& list, const std::vector<Header>& headers) {
  for (const Header& h : headers) {
    if (!validHeader(h)) return buildError("invalid header " + text::quote(h.Name));
    if (!list.add(h.Name + ": " + h.Value)) return buildError("out of memory");
  }
  if (!list.add("Expect:")) return buildError("out of memory");
  return {};
}

// Resets the handle when a post ends: its options point into the post's locals.
class ResetOnExit {
 public:
  ResetOnExit(const Curl& c, CURL* h) : c_(c), h_(h) {}
  ~ResetOnExit() { c_.easy_reset(h_); }  // keeps the open connections
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  const Curl& c_;
  CURL* h_;
};

// At most this many requests in one exchange: the first and nine redirects.
constexpr int kMaxRequests = 10;

// Where a redirect leads, and how the request goes on there.
struct Hop {
  std::string url;
  bool get = false;  // 301, 302 and 303 go on with a GET without body; 307 and 308 repeat it
};

// The next request after a redirect from `current`, answered with `status` and pointing at
// `target` (libcurl's resolution of `location`), as the `sent`-th request of the exchange. The
// request carries the password and the token, so it goes nowhere but to the origin it was
// meant for.
korvath::Expected<Hop> nextHop(const Curl& c, const std::string& current, long status,
                               const char* target, const std::string& location, int sent) {
  if (target == nullptr) {
    return contactError(current, "cannot follow redirect to " + text::quote(location));
  }
  if (sent == kMaxRequests) return contactError(current, "stopped after 10 redirects");
  Hop hop{target, status == 301 || status == 302 || status == 303};
  const std::string from = originOf(c, current);
  const std::string to = originOf(c, hop.url);
  if (from.empty() || from != to) {
    return contactError(current, "refused redirect from " + from + " to another origin, " +
                                     (to.empty() ? text::quote(hop.url) : to));
  }
  return hop;
}

class CurlTransport final : public Transport {
 public:
  CurlTransport(std::chrono::milliseconds timeout, NetworkSettings settings)
      : timeout_(timeout), net_(std::move(settings)) {}
  ~CurlTransport() override {
    if (h_ != nullptr) curl()->easy_cleanup(h_);
  }

  korvath::Expected<long> post(const Context& ctx, const std::string& url,
                               const std::vector<Header>& headers, std::string_view body,
                               Receiver& into, const Gate& gate) override {
    std::lock_guard lock(mu_);
    const auto& loaded = curl();
    if (!loaded) return contactError(url, loaded.error().text());
    const Curl& c = *loaded;

    if (CURLUcode rc = URL(c).set(url); rc != CURLUE_OK) {
      return buildError("parse " + text::quote(maskURL(url)) + ": " + c.url_strerror(rc));
    }
    HeaderList list(c);
    KORVATH_TRY(addHeaders(list, headers));
    if (h_ == nullptr) {
      h_ = c.easy_init();
      if (h_ == nullptr) return buildError("cannot create a transfer handle");
    }
    ResetOnExit reset(c, h_);

    Exchange x;
    x.c = &c;
    x.h = h_;
    x.ctx = &ctx;
    x.into = &into;
    x.gate = &gate;
    char errbuf[CURL_ERROR_SIZE] = {};
    if (CURLcode rc = configure(c, body, list, x, errbuf); rc != CURLE_OK) {
      return buildError(c.easy_strerror(rc));
    }
    // A context that has already ended stops at the gate, as it would after connecting.
    if (ctx.err() && gate) KORVATH_TRY(gate());
    const Deadline deadline(ctx, timeout_);
    std::string current = url;
    for (int sent = 1;; ++sent) {
      KORVATH_TRY(auto status, performOne(c, current, deadline, x, errbuf));
      if (!x.redirect) return status;

      char* target = nullptr;
      c.easy_getinfo(h_, CURLINFO_REDIRECT_URL, &target);
      KORVATH_TRY(Hop hop, nextHop(c, current, status, target, x.location, sent));
      if (hop.get && c.easy_setopt(h_, CURLOPT_HTTPGET, 1L) != CURLE_OK) {
        return buildError("cannot switch to GET");
      }
      current = std::move(hop.url);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The tighter of the exchange's limit and the context's deadline, and what running out of it
  // is called.
  struct Deadline {
    Clock::time_point start = Clock::now();
    std::chrono::milliseconds limit;
    std::string timedOut;
    bool contextBinds = false;  // the context's deadline comes first

    Deadline(const Context& ctx, std::chrono::milliseconds timeout) : limit(timeout) {
      if (const auto& dl = ctx.deadline()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*dl - start);
        if (left < limit) {
          limit = left;
          contextBinds = true;
        }
      }
      timedOut =
          contextBinds ? "context deadline exceeded" : "timed out after " + formatDuration(timeout);
    }
    std::chrono::milliseconds left() const {
      return limit - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
  };

  // Every option of the exchange but its URL, proxy and time left, which each request sets.
  CURLcode configure(const Curl& c, std::string_view body, const HeaderList& list, Exchange& x,
                     char* errbuf) {
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
      if (rc == CURLE_OK) rc = c.easy_setopt(h_, opt, value);
    };
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());  // never null: that means "read"
    set(CURLOPT_HTTPHEADER, list.get());
    set(CURLOPT_ACCEPT_ENCODING, "gzip");
    set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by nextHop's rules
    set(CURLOPT_NOSIGNAL, 1L);
    if (!net_.NoProxy.empty()) set(CURLOPT_NOPROXY, net_.NoProxy.c_str());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!net_.CAFile.empty()) set(CURLOPT_CAINFO, net_.CAFile.c_str());
    if (!net_.CADir.empty()) set(CURLOPT_CAPATH, net_.CADir.c_str());
    set(CURLOPT_ERRORBUFFER, errbuf);
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&x));
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&x));
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&x));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_PREREQFUNCTION, &onPrereq);
    set(CURLOPT_PREREQDATA, static_cast<void*>(&x));
    return rc;
  }

  // Sends one request of the exchange to `url` and returns its status; `x` tells whether the
  // answer redirects.
  korvath::Expected<long> performOne(const Curl& c, const std::string& url,
                                     const Deadline& deadline, Exchange& x, char* errbuf) {
    const auto left = deadline.left();
    if (left.count() <= 0) return contactError(url, deadline.timedOut);
    CURLcode rc = c.easy_setopt(h_, CURLOPT_URL, url.c_str());
    // An empty text turns libcurl's own look-up of the proxy off.
    if (rc == CURLE_OK) rc = c.easy_setopt(h_, CURLOPT_PROXY, proxyFor(c, url).c_str());
    if (rc == CURLE_OK) rc = c.easy_setopt(h_, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    if (rc != CURLE_OK) return buildError(c.easy_strerror(rc));

    x.clear();
    errbuf[0] = '\0';
    rc = c.easy_perform(h_);
    if (x.shut) return std::move(*x.shut);
    if (rc != CURLE_OK && !(x.ended && rc == CURLE_WRITE_ERROR)) {
      const std::string reason = !x.cancelled.empty()             ? x.cancelled
                                 : rc == CURLE_OPERATION_TIMEDOUT ? deadline.timedOut
                                 : errbuf[0] != '\0'              ? std::string(errbuf)
                                                     : std::string(c.easy_strerror(rc));
      // Once the answer's headers are in, the exchange failed while reading its body.
      if (x.answered) return failure("read response", reason);
      // A time-out counts only while connecting: a gateway that took the request and is slow
      // to answer is not asked again.
      const bool again = x.cancelled.empty() && !x.heard && transient(rc) &&
                         !(rc == CURLE_OPERATION_TIMEDOUT && (x.gated || deadline.contextBinds));
      return contactError(url, reason, again ? std::make_shared<TransientFailure>() : nullptr);
    }
    long status = 0;
    c.easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // The proxy for a request to `url`, chosen here from both spellings of the variables.
  std::string proxyFor(const Curl& c, const std::string& url) const {
    const std::string scheme = schemeOf(c, url);
    if (scheme == "https") return net_.HTTPSProxy;
    if (scheme == "http") return net_.HTTPProxy;
    return "";
  }

  const std::chrono::milliseconds timeout_;
  const NetworkSettings net_;
  std::mutex mu_;
  CURL* h_ = nullptr;
};
}  // namespace

NetworkSettings NetworkSettings::fromEnvironment() {
  NetworkSettings s;
  s.HTTPProxy = withScheme(envAny({"HTTP_PROXY", "http_proxy"}));
  s.HTTPSProxy = withScheme(envAny({"HTTPS_PROXY", "https_proxy"}));
  s.NoProxy = envAny({"NO_PROXY", "no_proxy"});
  s.CAFile = envAny({"SSL_CERT_FILE"});
  s.CADir = envAny({"SSL_CERT_DIR"});
  return s;
}

std::unique_ptr<Transport> newCurlTransport(std::chrono::milliseconds timeout,
                                            NetworkSettings settings) {
  return std::make_unique<CurlTransport>(timeout, std::move(settings));
}

}  // namespace korvath::api
