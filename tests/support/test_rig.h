// For the gateway client's tests: a client of an in-process gateway whose limiter never waits,
// so that tests of paging and of two-request writes open no socket and do not pay 350 ms a
// request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/limiter.h"
#include "base/context.h"
#include "support/in_process.h"

namespace korvath::testgw {

struct Rig {
  InProcessGateway gw;
  api::Client client = api::New(
      {.User = "u", .Password = "p", .Context = "c", .Token = "", .Endpoint = ""},
      {api::WithTransport(gw.transport()), api::WithLimiter(std::make_shared<api::Limiter>(
                                               [] { return api::Limiter::Clock::now(); },
                                               [](const Context&, api::Limiter::Clock::duration) {
                                                 return std::optional<std::string>();
                                               }))});
  Context ctx = Context::background();

  std::vector<Received> requests() const { return gw.requests(); }
};

}  // namespace korvath::testgw
