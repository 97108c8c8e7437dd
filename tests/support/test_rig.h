// For the gateway client's tests: a client of the test gateway whose limiter never waits, so
// that tests of paging and of two-request writes do not pay 350 ms a request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/limiter.h"
#include "base/context.h"
#include "support/test_gateway.h"

namespace korvath::api {

struct Rig {
  testgw::TestGateway gw;
  Client client = New({.User = "u", .Password = "p", .Context = "c", .Token = "", .Endpoint = ""},
                      {WithEndpoint(gw.url())});
  Context ctx = Context::background();

  Rig() {
    internal::ClientPeer::setLimiter(
        client, std::make_unique<Limiter>([] { return Limiter::Clock::now(); },
                                          [](const Context&, Limiter::Clock::duration) {
                                            return std::optional<std::string>();
                                          }));
  }

  std::vector<testgw::Received> requests() const { return gw.requests(); }
};

}  // namespace korvath::api
