// The state file: the sandbox's zones as a JSON document, written whole after every change.
//
//   {
//     "version": 1,
//     "zones": [
//       {
//         "name": "example.com",
//         "system_ns": "ns1.example.net.",
//         "soa": {"ttl": 86400, "refresh": 43200, "retry": 7200, "expire": 1209600,
//                 "email": "hostmaster@example.com"},
//         "records": [
//           {"name": "", "type": "MX", "value": "mail.example.com.", "ttl": 3600, "pref": 10}
//         ]
//       }
//     ]
//   }
//
// "soa" is optional, and so are "ttl" and "pref" of a record (0 when absent). Record names are
// relative to the zone, empty for the apex. Keys that the format does not know are errors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/wire.h"
#include "base/result.h"

namespace korvath::sandbox {

inline constexpr int kStateVersion = 1;

// The zones a new sandbox starts with: example.com, a name reserved for documentation.
std::vector<api::Zone> seedZones();

std::string encodeState(const std::vector<api::Zone>& zones);
korvath::Expected<std::vector<api::Zone>> decodeState(std::string_view text);

struct LoadedState {
  std::vector<api::Zone> zones;
  bool seeded = false;  // nothing was at the path: these are seedZones()
};

// Reads the state file at `path`; a missing file yields the seed. A file that does not hold a
// valid state is an error ("state file <path>: <reason>"), never replaced by the seed.
korvath::Expected<LoadedState> loadState(const std::string& path);

// Writes the state file atomically (see writeFileAtomic).
korvath::Expected<void> saveState(const std::string& path, const std::vector<api::Zone>& zones);

}  // namespace korvath::sandbox
