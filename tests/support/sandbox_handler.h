// A test-gateway handler that answers as korvath-sandbox does: the same gateway engine over zones
// held in memory, so that tests and users exercise one implementation.
#pragma once

#include <vector>

#include "api/wire.h"
#include "sandbox/gateway.h"
#include "sandbox/login.h"
#include "sandbox/state.h"
#include "support/test_gateway.h"

namespace korvath::testgw {

class SandboxHandler final : public Handler {
 public:
  // Accepts only `login`; starts from `zones` (by default the sandbox's example zone).
  explicit SandboxHandler(sandbox::Login login, std::vector<api::Zone> zones = sandbox::seedZones())
      : gateway_(std::move(login), sandbox::ZoneStore(std::move(zones))) {}

  // Answers the raw body, so that malformed documents get the sandbox's own error results.
  Reply serve(const Received& received, const korvath::Expected<api::Request>& request) override;

  // The zones as the updates so far have left them.
  std::vector<api::Zone> zones() const { return gateway_.zones(); }

 private:
  sandbox::Gateway gateway_;
};

}  // namespace korvath::testgw
