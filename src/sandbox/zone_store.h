// The sandbox's zones and what the gateway's tasks do to them, in memory. Not synchronised: the
// gateway serialises access. A value type, so that an update can be worked out on a copy and
// only committed once it has been saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/wire.h"

namespace korvath::sandbox {

// Message codes of the refusals that concern zones and records.
inline constexpr std::string_view kNoSuchZone = "EF02020";
inline constexpr std::string_view kSystemNSMismatch = "EF02021";
inline constexpr std::string_view kNoSuchRecord = "EF02022";
inline constexpr std::string_view kBadRecord = "EF02023";

// An error message for a result block: code, type "error", text and the object it concerns.
api::Msg errorMessage(std::string_view code, std::string_view text, std::string_view objectType,
                      std::string_view objectValue);

// Domain names compare ignoring ASCII letter case and one trailing dot, as DNS names do.
bool sameDomain(std::string_view a, std::string_view b);

class ZoneStore {
 public:
  ZoneStore() = default;
  explicit ZoneStore(std::vector<api::Zone> zones) : zones_(std::move(zones)) {}

  const std::vector<api::Zone>& zones() const { return zones_; }

  // The zone of that name, or nullptr.
  const api::Zone* find(std::string_view name) const;

  // One page of the zone list: `summary` counts every zone, and each zone of the page carries
  // its name and system name server only. A limit of 0 means the rest of the list.
  api::Data page(int64_t offset, int64_t limit) const;

  // Removes each record of `update.RRRem`, then adds each of `update.RRAdd`, all or nothing.
  // A removal names one current record: name and value byte for byte, type ignoring case, the
  // preference exactly (0 only for a record without one), and the TTL when it is not 0. Each
  // removal takes away one record, so two equal removals need two equal records. Returns the
  // message that refuses the update, the zone unchanged; nothing when it was applied.
  std::optional<api::Msg> apply(std::string_view zone, std::string_view systemNS,
                                const api::Update& update);

 private:
  api::Zone* findMutable(std::string_view name);

  std::vector<api::Zone> zones_;
};

}  // namespace korvath::sandbox
