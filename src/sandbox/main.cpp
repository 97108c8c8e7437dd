// korvath-sandbox: a local gateway for trying korvath-dns.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/system.h"
#include "korvath_version.h"
#include "sandbox/gateway.h"
#include "sandbox/login.h"
#include "sandbox/options.h"
#include "sandbox/server.h"
#include "sandbox/state.h"
#include "sandbox/zone_files.h"

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "error: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvath::sandbox;
  // A client's connection must never take the number of a closed standard stream, which the
  // URL and the log are written to.
  korvath::openStandardDescriptors();

  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = parseOptions(args);
  if (!options) {
    fail(options.error().text());
    std::fprintf(stderr, "Run 'korvath-sandbox --help' for usage.\n");
    return 1;
  }
  if (options->help) {
    // A script that asks for the page learns whether it got it.
    if (std::fputs(usage().c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      return fail("write standard output");
    }
    return 0;
  }
  if (options->version) {
    if (std::fputs("korvath-sandbox " KORVATH_VERSION "\n", stdout) < 0 ||
        std::fflush(stdout) != 0) {
      return fail("write standard output");
    }
    return 0;
  }

  auto login = loginFromEnv(options->totpSecret);
  if (!login) return fail(login.error().text());

  auto loaded = loadState(options->state);
  if (!loaded) return fail(loaded.error().text());
  if (auto zones = loadZoneFiles(loaded->zones, options->zoneFiles); !zones) {
    return fail(zones.error().text());
  }
  if (loaded->seeded || !options->zoneFiles.empty()) {
    // Written now so that the file can be looked at, and an unwritable path shows up at once.
    if (auto saved = saveState(options->state, loaded->zones); !saved) {
      return fail("save state file: " + saved.error().text());
    }
  }

  const std::string statePath = options->state;
  Gateway gateway(*login, ZoneStore(std::move(loaded->zones)),
                  [statePath](const std::vector<korvath::api::Zone>& zones) {
                    return saveState(statePath, zones);
                  });

  // Signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that hangs up mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);

  std::mutex logMu;
  Server::Log log;
  if (!options->quiet) {
    log = [&logMu](std::string_view line) {
      std::lock_guard lock(logMu);
      std::fprintf(stderr, "korvath-sandbox: %.*s\n", static_cast<int>(line.size()), line.data());
    };
  }
  auto server = Server::bind(gateway, *options, log);
  if (!server) return fail(server.error().text());

  std::printf("%s\n", (*server)->url().c_str());
  std::fflush(stdout);
  if (log) {
    log("serving " + std::to_string(gateway.zones().size()) + " zone(s) from " + statePath +
        " for user " + login->User);
  }

  korvath::Expected<void> served;
  std::thread serving([&] {
    served = (*server)->serve();
    // Wake the main thread when serving ends on its own.
    if (!served) kill(getpid(), SIGTERM);
  });
  int sig = 0;
  sigwait(&stopSignals, &sig);
  (*server)->stop();
  serving.join();
  if (!served) return fail(served.error().text());
  return 0;
}
