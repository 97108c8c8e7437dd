#include "api/transport.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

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

// Sets `fn` to the function `name` of `lib`, or adds the name to `missing`.
template <class F>
void resolve(void* lib, const char* name, F& fn, std::string& missing) {
  if (void* sym = dlsym(lib, name); sym != nullptr) {
    fn = reinterpret_cast<F>(sym);
    return;
  }
  if (!missing.empty()) missing += ", ";
  missing += name;
}

korvath::Expected<Curl> loadCurl() {
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    return korvath::Error(std::string("cannot load libcurl: ") +
                          (why != nullptr ? why : "libcurl.so.4 not found"));
  }
  Curl c{};
  std::string missing;
  resolve(lib, "curl_global_init", c.global_init, missing);
  resolve(lib, "curl_easy_init", c.easy_init, missing);
  resolve(lib, "curl_easy_setopt", c.easy_setopt, missing);
  resolve(lib, "curl_easy_perform", c.easy_perform, missing);
  resolve(lib, "curl_easy_getinfo", c.easy_getinfo, missing);
  resolve(lib, "curl_easy_reset", c.easy_reset, missing);
  resolve(lib, "curl_easy_cleanup", c.easy_cleanup, missing);
  resolve(lib, "curl_easy_strerror", c.easy_strerror, missing);
  resolve(lib, "curl_slist_append", c.slist_append, missing);
  resolve(lib, "curl_slist_free_all", c.slist_free_all, missing);
  resolve(lib, "curl_url", c.url, missing);
  resolve(lib, "curl_url_set", c.url_set, missing);
  resolve(lib, "curl_url_get", c.url_get, missing);
  resolve(lib, "curl_url_cleanup", c.url_cleanup, missing);
  resolve(lib, "curl_url_strerror", c.url_strerror, missing);
  resolve(lib, "curl_free", c.free, missing);
  if (!missing.empty()) {
    // The library stays loaded: it may be in use elsewhere in the process.
    return korvath::Error("cannot load libcurl: libcurl.so.4 lacks " + missing +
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
  CURLUcode setPart(CURLUPart part, const char* s) { return c_.url_set(u_, part, s, 0); }
  std::optional<std::string> get(CURLUPart part) const {
    char* s = nullptr;
    if (u_ == nullptr || c_.url_get(u_, part, &s, 0) != CURLUE_OK || s == nullptr) {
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

// The URL as error messages show it: a password in it is masked.
std::string displayURL(const Curl& c, const std::string& raw) {
  URL u(c);
  if (u.set(raw) != CURLUE_OK || !u.get(CURLUPART_PASSWORD)) return raw;
  if (u.setPart(CURLUPART_PASSWORD, "xxxxx") != CURLUE_OK) return raw;
  return u.get(CURLUPART_URL).value_or(raw);
}

std::string formatDuration(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
  return std::to_string(d.count()) + "ms";
}

// Environment look-up of the first of `names` that is set and not empty.
std::string envAny(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v != nullptr && *v != '\0') return v;
  }
  return "";
}

bool isRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// What the callbacks learn about the answer to one request.
struct Exchange {
  const Curl* c = nullptr;
  CURL* h = nullptr;
  const Context* ctx = nullptr;

  std::string location;   // Location of the response whose headers are arriving
  bool redirect = false;  // that response sends the client elsewhere
  bool answered = false;  // the headers of the final answer are all in: the body is the answer
  std::string body;
  bool capped = false;    // the body reached the limit and the transfer was stopped on purpose
  std::string cancelled;  // why the context ended the transfer

  void clear() {
    location.clear();
    redirect = answered = capped = false;
    body.clear();
  }
};

size_t onHeader(char* data, size_t size, size_t n, void* userdata) {
  auto* x = static_cast<Exchange*>(userdata);
  const size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {  // the status line of a new response
    x->location.clear();
    return len;
  }
  if (!line.empty()) {
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        toLowerASCII(std::string(line.substr(0, colon))) == "location") {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      x->location = std::string(v);
    }
    return len;
  }

  // The end of one response's headers.
  long code = 0;
  x->c->easy_getinfo(x->h, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return len;  // informational; the real answer follows
  x->redirect = isRedirect(code) && !x->location.empty();
  x->answered = !x->redirect;
  return len;
}

size_t onBody(char* data, size_t size, size_t n, void* userdata) {
  auto* x = static_cast<Exchange*>(userdata);
  const size_t len = size * n;
  if (!x->answered) return len;  // the body of a redirect: not the answer
  const size_t room = kMaxResponseBytes - x->body.size();
  if (len > room) {
    x->body.append(data, room);
    x->capped = true;
    return 0;  // the rest is neither read nor reported
  }
  x->body.append(data, len);
  return len;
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

std::string schemeOf(const Curl& c, const std::string& url) {
  URL u(c);
  if (u.set(url) != CURLUE_OK) return "";
  return toLowerASCII(u.get(CURLUPART_SCHEME).value_or(""));
}

// At most this many requests in one exchange: the first and nine redirects.
constexpr int kMaxRequests = 10;

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(std::chrono::milliseconds timeout) : timeout_(timeout) {}
  ~CurlTransport() override {
    if (h_ != nullptr) curl()->easy_cleanup(h_);
  }

  korvath::Expected<HTTPResponse> post(const Context& ctx, const std::string& url,
                                       const std::vector<Header>& headers,
                                       std::string_view body) override {
    std::lock_guard lock(mu_);
    const auto start = Clock::now();

    const auto& loaded = curl();
    if (!loaded) return contactError(url, loaded.error().text());
    const Curl& c = *loaded;

    {
      URL u(c);
      if (CURLUcode rc = u.set(url); rc != CURLUE_OK) {
        return buildError("parse " + text::quote(displayURL(c, url)) + ": " + c.url_strerror(rc));
      }
    }
    HeaderList list(c);
    for (const Header& h : headers) {
      if (!validHeader(h)) return buildError("invalid header " + text::quote(h.Name));
      if (!list.add(h.Name + ": " + h.Value)) return buildError("out of memory");
    }
    // The body goes out at once, without waiting for a "100 Continue".
    if (!list.add("Expect:")) return buildError("out of memory");

    if (h_ == nullptr) {
      h_ = c.easy_init();
      if (h_ == nullptr) return buildError("cannot create a transfer handle");
    }
    ResetOnExit reset(c, h_);

    // The tighter of the exchange limit and the context's deadline.
    auto limit = timeout_;
    bool deadlineBinds = false;
    if (const auto& dl = ctx.deadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*dl - start);
      if (left < limit) {
        limit = left;
        deadlineBinds = true;
      }
    }
    const std::string timedOut =
        deadlineBinds ? "context deadline exceeded" : "timed out after " + formatDuration(timeout_);

    Exchange x;
    x.c = &c;
    x.h = h_;
    x.ctx = &ctx;
    char errbuf[CURL_ERROR_SIZE] = {};

    const std::string noProxy = envAny({"NO_PROXY", "no_proxy"});
    const std::string caFile = envAny({"SSL_CERT_FILE"});
    const std::string caDir = envAny({"SSL_CERT_DIR"});

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
      if (rc == CURLE_OK) rc = c.easy_setopt(h_, opt, value);
    };
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());  // never null: that means "read"
    set(CURLOPT_HTTPHEADER, list.get());
    set(CURLOPT_ACCEPT_ENCODING, "gzip");
    set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below, by the rules of the gateway
    set(CURLOPT_NOSIGNAL, 1L);
    if (!noProxy.empty()) set(CURLOPT_NOPROXY, noProxy.c_str());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!caFile.empty()) set(CURLOPT_CAINFO, caFile.c_str());
    if (!caDir.empty()) set(CURLOPT_CAPATH, caDir.c_str());
    set(CURLOPT_ERRORBUFFER, errbuf);
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&x));
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&x));
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&x));
    set(CURLOPT_NOPROGRESS, 0L);
    if (rc != CURLE_OK) return buildError(c.easy_strerror(rc));

    std::string current = url;
    for (int sent = 1;; ++sent) {
      const auto left =
          limit - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (left.count() <= 0) return contactError(displayURL(c, current), timedOut);
      set(CURLOPT_URL, current.c_str());
      set(CURLOPT_PROXY, proxyFor(c, current).c_str());  // copied by libcurl
      set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
      if (rc != CURLE_OK) return buildError(c.easy_strerror(rc));

      x.clear();
      errbuf[0] = '\0';
      rc = c.easy_perform(h_);
      if (rc != CURLE_OK && !(x.capped && rc == CURLE_WRITE_ERROR)) {
        std::string reason = !x.cancelled.empty()             ? x.cancelled
                             : rc == CURLE_OPERATION_TIMEDOUT ? timedOut
                             : errbuf[0] != '\0'              ? std::string(errbuf)
                                                              : std::string(c.easy_strerror(rc));
        // Once the answer's headers are in, the exchange failed while reading its body.
        if (x.answered) return korvath::Error::wrap("read response", korvath::Error(reason));
        return contactError(displayURL(c, current), std::move(reason));
      }
      rc = CURLE_OK;

      long status = 0;
      c.easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
      if (!x.redirect) return HTTPResponse{status, std::move(x.body)};

      char* target = nullptr;
      c.easy_getinfo(h_, CURLINFO_REDIRECT_URL, &target);
      if (target == nullptr) {
        return contactError(displayURL(c, current),
                            "cannot follow redirect to " + text::quote(x.location));
      }
      if (sent == kMaxRequests) {
        return contactError(displayURL(c, current), "stopped after 10 redirects");
      }
      std::string next = target;
      // The request carries the password: never let a redirect take it off TLS.
      if (schemeOf(c, current) == "https" && schemeOf(c, next) == "http") {
        return contactError(displayURL(c, current),
                            "refused redirect to insecure URL " + text::quote(displayURL(c, next)));
      }
      // 301, 302 and 303 go on with a GET without body; 307 and 308 repeat the request.
      if (status == 301 || status == 302 || status == 303) set(CURLOPT_HTTPGET, 1L);
      current = std::move(next);
    }
  }

 private:
  static korvath::Error buildError(std::string why) {
    return korvath::Error::wrap("build request", korvath::Error(std::move(why)));
  }
  static korvath::Error contactError(const std::string& url, std::string why) {
    return korvath::Error::wrap("contact gateway",
                                korvath::Error("Post " + text::quote(url) + ": " + std::move(why)));
  }

  // libcurl alone reads only the lower-case http_proxy (a guard for CGI programs); this tool
  // honours both spellings, so the proxy is chosen here and handed over explicitly. An empty
  // text turns libcurl's own look-up off.
  static std::string proxyFor(const Curl& c, const std::string& url) {
    const std::string scheme = schemeOf(c, url);
    if (scheme == "https") return envAny({"HTTPS_PROXY", "https_proxy"});
    if (scheme == "http") return envAny({"HTTP_PROXY", "http_proxy"});
    return "";
  }

  std::chrono::milliseconds timeout_;
  std::mutex mu_;
  CURL* h_ = nullptr;
};

}  // namespace

std::unique_ptr<Transport> newCurlTransport(std::chrono::milliseconds timeout) {
  return std::make_unique<CurlTransport>(timeout);
}

}  // namespace korvath::api
