// The plan of making a zone match a list of records (a master file's): which record sets to
// replace, add and remove. A pure function of the two lists; the gateway is not asked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/ignore.h"
#include "api/wire.h"

namespace korvath::api {

// What changes at one name and type: every current record of the set goes, every wanted one
// comes. A set only in the zone has no additions, one only in the file no removals.
struct RecordSetChange {
  std::string Name;            // relative to the zone; empty for the apex
  std::string Type;            // in capitals
  std::vector<Record> Remove;  // the zone's records, whole, as the gateway has them
  std::vector<Record> Add;     // the wanted records, whole, preference included
  bool operator==(const RecordSetChange&) const = default;
};

// A set that only the zone holds and that an apply without prune leaves as it is.
struct KeptSet {
  std::string Name;  // relative to the zone; empty for the apex
  std::string Type;  // in capitals
  std::vector<Record> Records;
  bool operator==(const KeptSet&) const = default;
};

struct PlanApply {
  std::string Zone;
  std::vector<RecordSetChange> Changes;  // sorted by name, then type
  std::vector<KeptSet> Kept;             // sorted by name, then type; empty with prune
  // The zone's records that the file has a say in: neither the provider's, nor without a
  // master-file form, nor ignored. What a limit on the share of changed records counts against.
  size_t Compared = 0;
  // The file's records that count: neither the provider's (SOA, NS at the apex) nor ignored.
  size_t Wanted = 0;

  bool empty() const { return Changes.empty(); }
  size_t removals() const;
  size_t additions() const;
  // Every removal and addition of the plan in one update, so that it lands whole or not at all.
  Update update() const;
  // The plan for people: per record set a line "zone Z: set N T record(s) at NAME" (or "remove
  // N T record(s) at NAME" for a set that goes), then "  - " and "  + " lines as `records set
  // --dry-run` writes them, a preference before its value; then a line "zone Z: keep N T
  // record(s) at NAME, which the file lacks" for each kept set; then a count line.
  std::string String() const;
};

// A list of records as they read back from a master file, told by where that form differs from the
// one the records are held in: for each such record, its index in the list and its other form, or
// nothing for a record that has no master-file form. Indices ascend. Most records read back as
// they are held, so this stays small beside the list itself.
struct AsRead {
  std::vector<std::pair<size_t, std::optional<Record>>> Differing;

  // The form of record `i`, which is held as `held`: `held` itself, its other form, or nullptr
  // for a record without one.
  const Record* formOf(size_t i, const Record& held) const {
    const auto it = std::lower_bound(Differing.begin(), Differing.end(), i,
                                     [](const std::pair<size_t, std::optional<Record>>& d,
                                        size_t index) { return d.first < index; });
    if (it == Differing.end() || it->first != i) return &held;
    const std::optional<Record>& form = it->second;
    return form ? &*form : nullptr;
  }
  bool operator==(const AsRead&) const = default;
};

// The plan that makes `current` (the zone's records) match `wanted` (a file's), per name (as DNS
// compares names, api/names.h; additions take the zone's spelling of a name) and type (ignoring
// letter case):
// - a set whose records differ (values, TTLs or preferences, as a multiset; a record given twice
//   counts once) is replaced: all its current records removed, all wanted ones added;
// - a set only in `wanted` is added; one only in `current` is kept, unless `prune`, which
//   removes it;
// - SOA records, and NS records at the apex, are never changed, on either side;
// - a set that one of `ignore` matches is never changed nor kept, on either side (the caller
//   refuses a file that holds one).
// `asRead` tells how `current` reads back from a master file: sets are compared in that form,
// while removals carry the records of `current` whole. A record without a read-back form has no
// say in a file and is left alone.
PlanApply planApply(const std::string& zone, const std::vector<Record>& current,
                    const std::vector<Record>& wanted, bool prune, const AsRead& asRead = {},
                    const std::vector<IgnoreRule>& ignore = {});

}  // namespace korvath::api
