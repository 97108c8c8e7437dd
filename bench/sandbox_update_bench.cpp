// Update throughput of the sandbox gateway: clients posting zone updates over HTTP to an
// in-process server, each update applied and saved before it is answered. The baseline, measured
// in the same run on the same folder, is saving the same sequence of states with no server at all,
// so the ratio shows what HTTP, XML and the update itself add on top of the durable write.
//
//   sandbox_update_bench [folder]     (default: a fresh folder under $TMPDIR or /tmp)
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/wire.h"
#include "sandbox/gateway.h"
#include "sandbox/server.h"
#include "sandbox/state.h"

namespace {

using namespace korvath;
using Clock = std::chrono::steady_clock;

constexpr int kUpdatesPerClient = 200;
const sandbox::Login kLogin{"bench", "bench-password", "ctx", ""};

api::Record recordOf(int client, int i) {
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about `"c" + std::to_string(n)`.
  std::string name = "c", value = "client ";
  name += std::to_string(client);
  value += std::to_string(client);
  value += " update ";
  value += std::to_string(i);
  return {name, "TXT", value, 60, 0};
}

std::string updateBody(const api::Record& r) {
  api::Task t{"0202001",           api::ZoneRef{"example.com", "ns1.example.net.", ""}, {}, {}, {},
              api::Update{{r}, {}}};
  auto xml = api::encodeRequest(
      api::Request{{kLogin.User, kLogin.Password, kLogin.Context, ""}, "en", {t}});
  return std::string(api::kXMLDeclaration) + *xml;
}

// Saves the states that `total` one-record updates go through, one after another.
double baselineSavesPerSecond(const std::string& path, int total) {
  auto zones = sandbox::seedZones();
  const auto start = Clock::now();
  for (int i = 0; i < total; ++i) {
    zones[0].RRs.push_back(recordOf(i % 4, i));
    if (auto r = sandbox::saveState(path, zones); !r) {
      std::fprintf(stderr, "save: %s\n", r.error().text().c_str());
      std::exit(1);
    }
  }
  return total / std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `clients` threads of kUpdatesPerClient updates each against a fresh sandbox.
double updatesPerSecond(const std::string& path, int clients) {
  std::filesystem::remove(path);
  sandbox::Gateway gateway(
      kLogin, sandbox::ZoneStore(sandbox::seedZones()),
      [&path](const std::vector<api::Zone>& z) { return sandbox::saveState(path, z); });
  sandbox::Options options;
  auto server = sandbox::Server::bind(gateway, options, nullptr);
  if (!server) {
    std::fprintf(stderr, "bind: %s\n", server.error().text().c_str());
    std::exit(1);
  }
  std::thread serving([&] { (void)(*server)->serve(); });

  std::vector<std::vector<std::string>> bodies(clients);
  for (int k = 0; k < clients; ++k) {
    for (int i = 0; i < kUpdatesPerClient; ++i) bodies[k].push_back(updateBody(recordOf(k, i)));
  }
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  threads.reserve(clients);
  for (int k = 0; k < clients; ++k) {
    threads.emplace_back([&, k] {
      httplib::Client c("127.0.0.1", (*server)->port());
      for (const auto& body : bodies[k]) {
        auto res = c.Post("/", body, "application/xml; charset=utf-8");
        if (!res || res->status != 200 ||
            res->body.find("<type>success</type>") == std::string::npos)
          ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  (*server)->stop();
  serving.join();
  if (failures > 0) {
    std::fprintf(stderr, "%d updates failed\n", failures.load());
    std::exit(1);
  }
  return clients * kUpdatesPerClient / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    std::string t = (std::filesystem::temp_directory_path() / "sandbox-bench-XXXXXX").string();
    if (mkdtemp(t.data()) == nullptr) return 1;
    folder = t;
  }
  const std::string path = folder + "/state.json";

  for (int clients : {1, 4}) {
    const int total = clients * kUpdatesPerClient;
    std::filesystem::remove(path);
    const double baseline = baselineSavesPerSecond(path, total);
    const double rate = updatesPerSecond(path, clients);
    char label[64];
    std::snprintf(label, sizeof label, "baseline: the same %d saves alone", total);
    std::printf("%-40s %9.1f saves/s\n", label, baseline);
    std::snprintf(label, sizeof label, "%d client(s) x %d updates over HTTP", clients,
                  kUpdatesPerClient);
    std::printf("%-40s %9.1f updates/s  %.2fx baseline\n", label, rate, rate / baseline);
  }
  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
