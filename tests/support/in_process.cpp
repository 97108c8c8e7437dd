/*
 * Turns a client's post into a direct call to the gateway's next(): the arguments become a
 * Received record, and the Reply is fed to the receiver as headers, then status, then body pieces.
 * No server or thread is involved, so the handler runs on the caller's thread.
 */
#include "support/in_process.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace korvath::testgw {
namespace {

class InProcessTransport final : public api::Transport {
 public:
  explicit InProcessTransport(InProcessGateway& gw) : gw_(gw) {}

  korvath::Expected<long> post(const Context&, const std::string& url,
                               const std::vector<api::Header>& headers, std::string_view body,
                               api::Receiver& into, const api::Gate& gate) override {
    // The gate is asked first, before the request is recorded.
    if (gate) KORVATH_TRY(gate());
    Received r;
    r.arrival = Clock::now();
    r.method = "POST";
    r.target = url;
    r.body = std::string(body);
    for (const api::Header& h : headers) r.headers.emplace_back(h.Name, h.Value);
    // Sorting makes the record independent of the order in which the client added its headers.
    std::sort(r.headers.begin(), r.headers.end());
    const Reply reply = gw_.next(r);

    for (const auto& [name, value] : reply.headers) into.header(name, value);
    into.status(reply.status);
    constexpr size_t kPiece = 16 * 1024;  // what libcurl hands over at a time
    std::string_view rest = std::string_view(reply.body).substr(0, api::kMaxResponseBytes);
    // A 40000-byte body under the limit arrives as 16384, 16384 and 7232 bytes. An empty body
    // makes no body() call, and a receiver returning false ends delivery but not the exchange.
    while (!rest.empty()) {
      const std::string_view piece = rest.substr(0, kPiece);
      rest.remove_prefix(piece.size());
      if (!into.body(piece)) break;
    }
    return static_cast<long>(reply.status);
  }

 private:
  InProcessGateway& gw_;
};

}  // namespace

std::shared_ptr<api::Transport> InProcessGateway::transport() {
  return std::make_shared<InProcessTransport>(*this);
}

}  // namespace korvath::testgw
