// A gateway in the test's own process: a client reaches it through a transport that opens no
// socket and loads no libcurl. It answers like the loopback TestGateway (queued replies, a
// handler such as SandboxHandler, or plain success) and records each request the same way.
#pragma once

#include <memory>

#include "api/transport.h"
#include "support/test_gateway.h"

namespace korvath::testgw {

class InProcessGateway : public Responder {
 public:
  // A transport that hands every request to this gateway, which must outlive it. A reply's
  // status and body come back as they are (no gzip, no delays, no redirects followed), the body
  // in small pieces, as a network hands it over, and cut at the exchange's size limit.
  std::shared_ptr<api::Transport> transport();
};

}  // namespace korvath::testgw
