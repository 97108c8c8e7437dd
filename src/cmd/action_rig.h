// For the actions' tests: the tool's tree run in the test's process, over a runtime whose client
// reaches a sandbox gateway in the same process (no socket, no libcurl, no pacing) that holds the
// seed zone (example.com). Records what the client factory was asked for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/limiter.h"
#include "cli/execute.h"
#include "cli/output.h"
#include "cmd/root.h"
#include "cmd/runtime.h"
#include "support/in_process.h"
#include "support/sandbox_handler.h"

namespace korvath::cmd {

struct ActionRig {
  std::shared_ptr<testgw::SandboxHandler> sandbox = std::make_shared<testgw::SandboxHandler>(
      sandbox::Login{.User = "u", .Password = "p", .Context = "c", .Token = ""});
  testgw::InProcessGateway gw;
  // What each call of the client factory was given.
  std::vector<Settings> clientsMade;
  Runtime runtime{
      .settings = {},
      .newClient = [this](const Settings& s, cli::Output&) -> korvath::Expected<api::Client> {
        clientsMade.push_back(s);
        return api::New({.User = "u", .Password = "p", .Context = "c", .Token = "", .Endpoint = ""},
                        {api::WithTransport(gw.transport()),
                         api::WithLimiter(std::make_shared<api::Limiter>(
                             [] { return api::Limiter::Clock::now(); },
                             [](const Context&, api::Limiter::Clock::duration) {
                               return std::optional<std::string>();
                             }))});
      },
  };

  ActionRig() { gw.setHandler(sandbox); }

  struct Run {
    korvath::Expected<void> result;
    std::string out;
    std::string err;
  };

  // One run of a fresh tree over `args`, with this rig's runtime.
  Run run(const std::vector<std::string>& args) {
    auto root = newRootCommand(runtime);
    cli::StringOutput out, err;
    root->setOutputs(out, err);
    auto result = cli::execute(*root, args);
    return {std::move(result), out.text(), err.text()};
  }

  // The records of example.com as the runs have left them.
  std::vector<api::Record> records() const {
    for (const api::Zone& z : sandbox->zones()) {
      if (z.Name == "example.com") return z.RRs;
    }
    return {};
  }
};

}  // namespace korvath::cmd
