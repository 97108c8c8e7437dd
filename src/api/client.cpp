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

Client New(const Credentials& credentials, std::vector<Option> options) {
  Client c;
  c.limiter_ = std::make_unique<Limiter>();
  c.endpoint_ = KORVATH_DEFAULT_ENDPOINT;
  c.auth_.User = credentials.User;
  c.auth_.Password = credentials.Password;
  c.auth_.Context = credentials.Context;
  c.auth_.Token = credentials.Token;
  c.http_ = newCurlTransport();
  if (!credentials.Endpoint.empty()) c.endpoint_ = credentials.Endpoint;
  for (const Option& option : options) {
    if (option) option(c);
  }
  return c;
}

korvath::Expected<Response> Client::do_(const korvath::Context& ctx, const Request& request) {
  if (auto granted = limiter_->wait(ctx); !granted) {
    return korvath::Error::wrap("rate limiter", std::move(granted).error());
  }

  auto encoded = encodeRequest(request);
  if (!encoded) return korvath::Error::wrap("encode request", std::move(encoded).error());
  std::string_view document = *encoded;
  if (document.starts_with(kByteOrderMark)) document.remove_prefix(kByteOrderMark.size());
  std::string body;
  body.reserve(kXMLDeclaration.size() + document.size());
  body.append(kXMLDeclaration).append(document);

  static const std::vector<Header> kHeaders = {
      {"Content-Type", "application/xml; charset=utf-8"},
      {"Accept", "application/xml"},
      {"User-Agent", "korvath-dns"},
  };
  KORVATH_TRY(auto answer, http_->post(ctx, endpoint_, kHeaders, body));

  if (answer.Status < 200 || answer.Status > 299) {
    return korvath::Error("gateway returned HTTP " + std::to_string(answer.Status) +
                          " (this is a routing error, not a task error)");
  }
  auto response = decodeResponse(answer.Body);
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
