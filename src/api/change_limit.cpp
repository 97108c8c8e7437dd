#include "api/change_limit.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

namespace korvath::api {

namespace {

using Fields = std::tuple<std::string_view, int64_t, int64_t>;  // value, TTL, preference

std::vector<Fields> sortedFields(const std::vector<Record>& records) {
  std::vector<Fields> out;
  out.reserve(records.size());
  for (const Record& r : records) out.emplace_back(r.Value, r.TTL, r.Pref);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::string LimitBreach::String() const {
  if (EmptyFile) {
    return "the file holds no records: --prune would remove all " + std::to_string(Affected) +
           " of the zone's records";
  }
  return std::to_string(Affected) + " of the zone's " + std::to_string(Zone) +
         " records would be removed or changed (" + std::to_string(Affected * 100 / Zone) +
         "%), more than --max-change " + std::to_string(MaxPercent) + "%";
}

size_t affectedRecords(const PlanApply& plan) {
  size_t n = 0;
  for (const RecordSetChange& c : plan.Changes) {
    const std::vector<Fields> removed = sortedFields(c.Remove), added = sortedFields(c.Add);
    // Removals without an equal addition, as multisets.
    size_t kept = 0;
    auto a = added.begin();
    for (const Fields& r : removed) {
      a = std::lower_bound(a, added.end(), r);
      if (a != added.end() && *a == r) {
        ++kept;
        ++a;
      }
    }
    n += removed.size() - kept;
  }
  return n;
}

std::optional<LimitBreach> checkChangeLimit(const PlanApply& plan, bool prune, int64_t maxPercent) {
  const size_t affected = affectedRecords(plan);
  if (affected == 0) return std::nullopt;
  if (prune && plan.Wanted == 0) {
    return LimitBreach{
        .Affected = affected, .Zone = plan.Compared, .EmptyFile = true, .MaxPercent = maxPercent};
  }
  if (plan.Compared < kLimitedZoneSize) return std::nullopt;
  // More than the share: affected / Compared > maxPercent / 100, in whole numbers.
  if (static_cast<uint64_t>(affected) * 100 <=
      static_cast<uint64_t>(std::max<int64_t>(maxPercent, 0)) * plan.Compared) {
    return std::nullopt;
  }
  return LimitBreach{
      .Affected = affected, .Zone = plan.Compared, .EmptyFile = false, .MaxPercent = maxPercent};
}

}  // namespace korvath::api
