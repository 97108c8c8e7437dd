#include "api/client.h"

#include <string_view>
#include <utility>

#ifndef KORVATH_DEFAULT_ENDPOINT
#error "KORVATH_DEFAULT_ENDPOINT must be set by the build"
#endif

namespace korvath::api {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
  for (const Option& option : options) {
    if (option) option(c);
  }
  // The usual parts where no option gave others.
  if (!c.limiter_) c.limiter_ = std::make_shared<Limiter>();
  if (!c.http_) c.http_ = newCurlTransport();
  return c;
}

namespace {

// Decodes the answer while it arrives, once its status says that it is one: the body of any
// other status is read and dropped unexamined.
class AnswerReader final : public Receiver {
 public:
  void status(long code) override { status_ = code; }
  bool body(std::string_view piece) override { return !ok() || decoder_.feed(piece); }

  bool ok() const { return status_ >= 200 && status_ <= 299; }
  korvath::Expected<Response> finish() { return decoder_.finish(); }

 private:
  long status_ = 0;
  ResponseDecoder decoder_;
};

}  // namespace

korvath::Expected<Response> Client::do_(const korvath::Context& ctx, const Request& request) {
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
    return {};
  };
  AnswerReader reader;
  KORVATH_TRY(long status, http_->post(ctx, endpoint_, kHeaders, body, reader, gate));
  body = std::string();

  if (status < 200 || status > 299) {
    return korvath::Error("gateway returned HTTP " + std::to_string(status) +
                          " (this is a routing error, not a task error)");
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
  if (tokenSource_) request.Auth.Token = tokenSource_();
  request.Language = "en";
  request.Task.push_back(std::move(task));

  RunResult out;
  auto response = do_(ctx, request);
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
