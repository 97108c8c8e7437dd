#include "api/client.h"

#include <string_view>
#include <utility>

#include "api/shared_pace.h"
#include "text/ascii.h"

#ifndef KORVATH_DEFAULT_ENDPOINT
#error "KORVATH_DEFAULT_ENDPOINT must be set by the build"
#endif

namespace korvath::api {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The task that reads zones: the one kind that is safe to send again.
constexpr std::string_view kZoneInfoTask = "0205";

}  // namespace

Client::Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Option WithEndpoint(std::string url) {
  return [url = std::move(url)](Client& c) { c.endpoint_ = url; };
}

Option WithTransport(std::shared_ptr<Transport> transport) {
  return [transport = std::move(transport)](Client& c) { c.http_ = transport; };
}

Option WithLimiter(std::shared_ptr<Limiter> limiter) {
  return [limiter = std::move(limiter)](Client& c) { c.limiter_ = limiter; };
}

Option WithRetryPolicy(std::shared_ptr<const RetryPolicy> policy) {
  return [policy = std::move(policy)](Client& c) { c.retry_ = policy; };
}

Option WithVerification(Verification verification) {
  return [verification](Client& c) { c.verification_ = verification; };
}

Option WithTimeout(std::chrono::milliseconds timeout) {
  return [timeout](Client& c) { c.timeout_ = timeout; };
}

Option WithReporter(Reporter reporter) {
  return [reporter = std::move(reporter)](Client& c) { c.report_ = reporter; };
}

Option WithTokenSource(std::function<std::string()> source) {
  return [source = std::move(source)](Client& c) { c.tokenSource_ = source; };
}

Client New(const Credentials& credentials, const std::vector<Option>& options) {
  Client c;
  c.endpoint_ = KORVATH_DEFAULT_ENDPOINT;
  c.auth_.User = credentials.User;
  c.auth_.Password = credentials.Password;
  c.auth_.Context = credentials.Context;
  c.auth_.Token = credentials.Token;
  if (!credentials.Endpoint.empty()) c.endpoint_ = credentials.Endpoint;
  c.timeout_ = credentials.Timeout;
  for (const Option& option : options) {
    if (option) option(c);
  }
  // The usual parts where no option gave others.
  if (!c.limiter_)
    c.limiter_ = std::make_shared<Limiter>(SharedPace::forAccount(c.endpoint_, c.auth_.User));
  if (!c.retry_) c.retry_ = std::make_shared<const RetryPolicy>();
  if (!c.http_) {
    c.http_ = newCurlTransport(c.timeout_.count() > 0 ? c.timeout_ : kExchangeTimeout);
  }
  return c;
}

namespace {

// Decodes the answer while it arrives, once its status says that it is one: the body of any
// other status is read and dropped unexamined.
class AnswerReader final : public Receiver {
 public:
  void status(long code) override { status_ = code; }
  void header(std::string_view name, std::string_view value) override {
    if (text::equalFoldASCII(name, "Retry-After")) retryAfter_ = std::string(value);
  }
  const std::string& retryAfter() const { return retryAfter_; }
  bool body(std::string_view piece) override { return !ok() || decoder_.feed(piece); }

  bool ok() const { return status_ >= 200 && status_ <= 299; }
  korvath::Expected<Response> finish() { return decoder_.finish(); }

 private:
  long status_ = 0;
  std::string retryAfter_;
  ResponseDecoder decoder_;
};

// The failure of an answer whose status is not a success. A 429 or a server error is the
// gateway's (or a proxy's) trouble, not a wrong address.
std::string statusFailure(long status) {
  const std::string head = "gateway returned HTTP " + std::to_string(status);
  if (status == 429) return head + " (too many requests, not a task error)";
  if (status >= 500 && status <= 599) {
    return head + " (a server error at the gateway or a proxy before it, not a task error)";
  }
  return head + " (this is a routing error, not a task error)";
}

}  // namespace

korvath::Expected<Response> Client::do_(const korvath::Context& ctx, const Request& request,
                                        bool* sent) {
  // Everything local comes before the limiter's token, so that the spacing of the requests is
  // the spacing on the wire.
  auto encoded = encodeRequest(request);
  if (!encoded) return korvath::Error::wrap("encode request", std::move(encoded).error());
  std::string_view document = *encoded;
  if (document.starts_with(kByteOrderMark)) document.remove_prefix(kByteOrderMark.size());
  std::string body;
  body.reserve(kXMLDeclaration.size() + document.size());
  body.append(kXMLDeclaration).append(document);
  encoded = std::string();

  static const std::vector<Header> kHeaders = {
      {"Content-Type", "application/xml; charset=utf-8"},
      {"Accept", "application/xml"},
      {"User-Agent", "korvath-dns"},
  };
  const Gate gate = [&]() -> korvath::Expected<void> {
    if (auto granted = limiter_->wait(ctx); !granted) {
      return korvath::Error::wrap("rate limiter", std::move(granted).error());
    }
    if (sent != nullptr) *sent = true;
    return {};
  };
  AnswerReader reader;
  KORVATH_TRY(long status, http_->post(ctx, endpoint_, kHeaders, body, reader, gate));
  body = std::string();

  if (status < 200 || status > 299) {
    return korvath::Error(statusFailure(status),
                          std::make_shared<HTTPStatusFailure>(status, reader.retryAfter()));
  }
  auto response = reader.finish();
  if (!response) return korvath::Error::wrap("parse response", std::move(response).error());
  if (response->Result.empty()) {
    return korvath::Error("gateway returned no result block (stid " + response->Stid + ")");
  }
  return response;
}

RunResult Client::run(const korvath::Context& ctx, Task task) {
  Request request;
  request.Auth = auth_;
  request.Language = "en";
  request.Task.push_back(std::move(task));

  RunResult out;
  // Each try carries the two-factor code of its own moment: a retry can come many seconds later.
  auto attempt = [&] {
    if (tokenSource_) request.Auth.Token = tokenSource_();
    return do_(ctx, request, &out.sent);
  };
  const bool read = request.Task.front().Code == kZoneInfoTask;
  auto response = read ? retry_->run(ctx, attempt, report_) : attempt();
  if (!response) {
    out.error = std::move(response).error();
    return out;
  }
  // do_ never returns a response without a result.
  const api::Result& first = response->Result.front();
  if (!statusOK(first.Status.Type)) out.error = asError(fromResult(response->Stid, first));
  out.response = std::move(response).value();
  return out;
}

}  // namespace korvath::api
