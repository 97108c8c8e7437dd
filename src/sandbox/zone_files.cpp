/*
 * Builds zones from master files in two stages. The arguments are first split, read, parsed and
 * checked into a separate list, and the caller's zones change once all of that has succeeded. An
 * SOA record does not stay among the records but fills the zone's own fields.
 */
#include "sandbox/zone_files.h"

#include <algorithm>

#include "base/system.h"
#include "sandbox/record_check.h"
#include "sandbox/zone_store.h"
#include "zonefile/reader.h"

namespace korvath::sandbox {

namespace {

constexpr size_t kMostFileBytes = size_t{256} << 20;

korvath::Expected<api::Zone> loadZoneFile(const std::string& arg) {
  // Splits at the first "=", so "a=b=c" is zone a from the file b=c.
  const size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
    return korvath::Error("--zone wants zone=file, such as example.com=example.com.zone, not \"" +
                          arg + "\"");
  }
  std::string name = arg.substr(0, eq);
  // A lone "." keeps its dot, as dropping it would leave an empty name.
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  const std::string path = arg.substr(eq + 1);
  KORVATH_TRY(const std::string text, korvath::readAll(path, kMostFileBytes));
  KORVATH_TRY(auto records, zonefile::readZoneFile(text, path, name));
  api::Zone zone{.Name = name, .Origin = "", .SystemNS = "", .SOA = std::nullopt, .RRs = {}};
  for (api::Record& r : records) {
    if (auto soa = zonefile::soaInfo(r)) {
      zone.SystemNS = std::move(soa->SystemNS);
      zone.SOA = soa->SOA;
      continue;
    }
    if (auto why = refusal(r)) {
      return korvath::Error(path + ": " + (r.Name.empty() ? "@" : r.Name) + " " + r.Type + " " +
                            r.Value + ": " + *why);
    }
    zone.RRs.push_back(std::move(r));
  }
  // SystemNS is filled from an SOA alone, so an empty one shows that none was read.
  if (zone.SystemNS.empty()) return korvath::Error(path + ": no SOA record for zone " + name);
  return zone;
}

}  // namespace

korvath::Expected<void> loadZoneFiles(std::vector<api::Zone>& zones,
                                      const std::vector<std::string>& args) {
  std::vector<api::Zone> loaded;
  for (const std::string& arg : args) {
    KORVATH_TRY(auto zone, loadZoneFile(arg));
    loaded.push_back(std::move(zone));
  }
  for (api::Zone& z : loaded) {
    // Searches the list as updated so far, so of two arguments for one zone the later wins.
    const auto have = std::find_if(zones.begin(), zones.end(),
                                   [&](const api::Zone& h) { return sameDomain(h.Name, z.Name); });
    if (have != zones.end()) {
      *have = std::move(z);
    } else {
      zones.push_back(std::move(z));
    }
  }
  return {};
}

}  // namespace korvath::sandbox
