// The one seam between the gateway client and HTTP: post a body, hand the answer's body on as it
// arrives, return the status.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/userinfo.h"
#include "base/context.h"
#include "base/result.h"

namespace korvath::api {

struct Header {
  std::string Name;
  std::string Value;
};

// The most of an answer that is read, counted after decompression; the rest is dropped unread
// and unreported.
inline constexpr size_t kMaxResponseBytes = size_t{8} * 1024 * 1024;
// The limit on one whole exchange, redirects included.
inline constexpr std::chrono::milliseconds kExchangeTimeout = std::chrono::seconds(30);

// Takes the final answer of an exchange: first its status, then its body piece by piece.
// Redirects and their bodies never reach it.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // The final answer's status code, before any of its body.
  virtual void status(long code) = 0;
  // One header of the final answer, before its status; the name as sent.
  virtual void header(std::string_view /*name*/, std::string_view /*value*/) {}
  // The next piece of the body, decompressed; at most kMaxResponseBytes arrive in all. Returning
  // false ends the transfer early, and not as a failure: the receiver needs nothing more.
  virtual bool body(std::string_view piece) = 0;
};

// Carried by a "contact gateway" failure after which asking again may well succeed: the
// connection was refused or reset, or the time ran out while connecting, before the request went
// out.
struct TransientFailure : korvath::ErrorDetail {};

// Called once per exchange, after all local set-up and once the first request's connection
// stands (TLS included), right before the request goes on the wire; its failure is returned
// unchanged and nothing is sent. The client waits for its rate limiter here, so that the spacing
// of its requests is the spacing at the gateway.
using Gate = std::function<korvath::Expected<void>()>;

class Transport {
 public:
  virtual ~Transport() = default;

  // POSTs `body` with `headers` to `url`, follows same-origin redirects, and hands the answer to
  // `into`; returns the answer's status. A failure already carries the step it failed in:
  // "build request: ...", "contact gateway: ..." or "read response: ...", or is the gate's.
  virtual korvath::Expected<long> post(const Context& ctx, const std::string& url,
                                       const std::vector<Header>& headers, std::string_view body,
                                       Receiver& into, const Gate& gate) = 0;
};

// The network settings of the environment, read once when a transport is made. libcurl alone
// reads only the lower-case http_proxy (a guard for CGI programs); this tool honours both
// spellings of each proxy variable, the upper case first.
struct NetworkSettings {
  std::string HTTPProxy;   // HTTP_PROXY or http_proxy
  std::string HTTPSProxy;  // HTTPS_PROXY or https_proxy
  std::string NoProxy;     // NO_PROXY or no_proxy
  std::string CAFile;      // SSL_CERT_FILE: trusted certificates instead of the system's
  std::string CADir;       // SSL_CERT_DIR

  static NetworkSettings fromEnvironment();
};

// The libcurl transport. Loads libcurl when the first request goes out, not before; one handle
// lives as long as the transport, so the requests of a run share their connection.
std::unique_ptr<Transport> newCurlTransport(
    std::chrono::milliseconds timeout = kExchangeTimeout,
    NetworkSettings settings = NetworkSettings::fromEnvironment());

}  // namespace korvath::api
