// The one seam between the gateway client and HTTP: post a body, get a status and a body.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace korvath::api {

struct Header {
  std::string Name;
  std::string Value;
};

struct HTTPResponse {
  long Status = 0;
  std::string Body;  // at most kMaxResponseBytes, decompressed
};

// The most of an answer that is read; the rest is dropped unread and unreported.
inline constexpr size_t kMaxResponseBytes = 8 * 1024 * 1024;
// The limit on one whole exchange, redirects included.
inline constexpr std::chrono::milliseconds kExchangeTimeout = std::chrono::seconds(30);

class Transport {
 public:
  virtual ~Transport() = default;

  // POSTs `body` with `headers` to `url`, follows redirects, and reads the answer. A failure
  // already carries the step it failed in: "build request: ...", "contact gateway: ..." or
  // "read response: ...".
  virtual korvath::Expected<HTTPResponse> post(const Context& ctx, const std::string& url,
                                               const std::vector<Header>& headers,
                                               std::string_view body) = 0;
};

// The libcurl transport. Loads libcurl when the first request goes out, not before; one handle
// lives as long as the transport, so the requests of a run share their connection.
std::unique_ptr<Transport> newCurlTransport(std::chrono::milliseconds timeout = kExchangeTimeout);

}  // namespace korvath::api
