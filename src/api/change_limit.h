// The safety limit of an apply: a plan that would take away a large share of a zone, or a prune
// against a file without records (an empty checkout, a wrong path, a broken generator), is
// refused unless the caller says it is meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "api/plan.h"

namespace korvath::api {

// Zones smaller than this are never held to the share.
inline constexpr size_t kLimitedZoneSize = 10;
// The share of a zone's records, in percent, that one apply may remove or change by default.
inline constexpr int64_t kDefaultMaxChange = 30;

// What a plan does beyond the limit.
struct LimitBreach {
  size_t Affected;  // the zone's records that would go or change
  size_t Zone;      // the zone's records the file has a say in (PlanApply::Compared)
  bool EmptyFile;   // a prune against a file without records
  int64_t MaxPercent;

  // "12 of the zone's 20 records would be removed or changed (60%), more than --max-change 30%",
  // or for an empty file "the file holds no records: --prune would remove all 20 of the zone's
  // records".
  std::string String() const;
};

// The zone's records that `plan` removes or changes: each removal that is not added back the same
// (value, TTL and preference).
size_t affectedRecords(const PlanApply& plan);

// Nothing when `plan` stays within the limit: it removes nothing, or it prunes against a file with
// records and removes or changes at most `maxPercent` percent of a zone of at least
// kLimitedZoneSize records, or of a smaller zone.
std::optional<LimitBreach> checkChangeLimit(const PlanApply& plan, bool prune, int64_t maxPercent);

}  // namespace korvath::api
