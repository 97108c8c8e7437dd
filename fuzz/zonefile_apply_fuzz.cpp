// Feeds arbitrary bytes to the master-file reader as a zone file, and plans an apply of what it
// reads against a small zone, with the checks an apply runs on the file and on the zone it would
// leave. Every record the reader gives must have a line in a master file and read back from it
// unchanged: export and apply rely on that round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string_view>
#include <vector>

#include "api/plan.h"
#include "api/zone_check.h"
#include "zonefile/reader.h"
#include "zonefile/writer.h"

namespace {

const std::vector<korvath::api::Record> kZone = {
    {"", "A", "192.0.2.1", 3600, 0},
    {"", "MX", "mail.example.com.", 3600, 10},
    {"www", "AAAA", "2001:DB8::1", 300, 0},
    {"www", "TXT", "v=spf1 -all", 0, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvath;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto wanted = zonefile::readZoneFile(text, "fuzz.zone", "example.com");
  if (!wanted.ok()) return 0;

  std::vector<api::Record> records;
  for (const api::Record& r : *wanted) {
    if (r.Type != "SOA") records.push_back(r);
  }
  auto readBack = zonefile::readBack("example.com", records);
  if (!readBack.ok()) std::abort();
  if (!readBack->Differing.empty()) std::abort();

  auto zoneBack = zonefile::readBack("example.com", kZone);
  if (!zoneBack.ok()) std::abort();
  const api::PlanApply plan = api::planApply("example.com", kZone, *wanted, true, *zoneBack);
  const api::Update update = plan.update();
  if (update.RRAdd.size() != plan.additions() || update.RRRem.size() != plan.removals()) {
    std::abort();
  }
  (void)plan.String();

  // The checks, on the file's records numbered as lines 1 to n: every finding names one of them
  // or none.
  std::vector<api::Record> file = *wanted;
  std::vector<uint64_t> lines(file.size());
  std::iota(lines.begin(), lines.end(), uint64_t{1});
  std::vector<api::Finding> findings = api::takeOneTTLPerSet(file, lines);
  const std::vector<api::Finding> zoneFindings =
      api::checkZone(api::plannedZone(kZone, *zoneBack, file, lines, plan, {}), "example.com");
  findings.insert(findings.end(), zoneFindings.begin(), zoneFindings.end());
  for (const api::Finding& f : findings) {
    if (f.Line > lines.size() || f.Text.empty()) std::abort();
  }
  return 0;
}
