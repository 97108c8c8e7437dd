/*
 * Looks up, lists and updates zones held in a plain vector. Lookups go through sameDomain, so
 * letter case and a final dot do not matter. An update is worked out on a copy of the zone's
 * records and moved in at the end, so each refusal on the way can simply return its message.
 */
#include "sandbox/zone_store.h"

#include <algorithm>

#include "sandbox/record_check.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace korvath::sandbox {

namespace {

// "name type value", the apex shown as "@" and a preference before the value, for the object of
// a message about a record.
std::string describe(const api::Record& r) {
  std::string s = (r.Name.empty() ? std::string("@") : r.Name) + " " + r.Type + " ";
  // An MX with preference 10 reads "@ MX 10 mail.example.com."; a zero is not shown.
  if (r.Pref != 0) s.append(std::to_string(r.Pref)).append(" ");
  return s.append(r.Value);
}

// A removal with TTL 0 fits a record of TTL 3600, one with TTL 60 does not. Preference 0 is no
// such wildcard: it does not fit an MX of preference 10.
bool removes(const api::Record& removal, const api::Record& current) {
  return removal.Name == current.Name && text::equalFoldASCII(removal.Type, current.Type) &&
         removal.Value == current.Value && (removal.TTL == 0 || removal.TTL == current.TTL) &&
         removal.Pref == current.Pref;
}

}  // namespace

api::Msg errorMessage(std::string_view code, std::string_view text, std::string_view objectType,
                      std::string_view objectValue) {
  api::Msg m{std::string(code), "error", std::string(text), std::nullopt};
  // An empty object type leaves the message without an object.
  if (!objectType.empty())
    m.Object = api::Object{std::string(objectType), std::string(objectValue)};
  return m;
}

bool sameDomain(std::string_view a, std::string_view b) {
  // Drops one dot at most, so "." equals the empty name but "a.." does not equal "a".
  if (!a.empty() && a.back() == '.') a.remove_suffix(1);
  if (!b.empty() && b.back() == '.') b.remove_suffix(1);
  return text::equalFoldASCII(a, b);
}

// The pointer leads into zones_ and holds until that vector changes.
const api::Zone* ZoneStore::find(std::string_view name) const {
  for (const auto& z : zones_) {
    if (sameDomain(z.Name, name)) return &z;
  }
  return nullptr;
}

api::Zone* ZoneStore::findMutable(std::string_view name) {
  // Casting const away is sound because this method is not const, so the zones are not either.
  return const_cast<api::Zone*>(std::as_const(*this).find(name));
}

api::Data ZoneStore::page(int64_t offset, int64_t limit) const {
  api::Data data;
  const auto total = static_cast<int64_t>(zones_.size());
  data.Summary = total;
  const int64_t first = std::clamp<int64_t>(offset, 0, total);
  // Comparing with total - first avoids an overflow in first + limit. With 5 zones, offset 3 and a
  // huge limit end at 5; offset 9 is clamped to 5 and gives an empty page.
  const int64_t last = limit <= 0 || limit > total - first ? total : first + limit;
  for (int64_t i = first; i < last; ++i) {
    const auto& z = zones_[static_cast<size_t>(i)];
    data.Zone.push_back(api::Zone{z.Name, "", z.SystemNS, std::nullopt, {}});
  }
  return data;
}

std::optional<api::Msg> ZoneStore::apply(std::string_view zoneName, std::string_view systemNS,
                                         const api::Update& update) {
  api::Zone* zone = findMutable(zoneName);
  if (zone == nullptr) return errorMessage(kNoSuchZone, "no such zone exists", "zone", zoneName);
  if (!sameDomain(zone->SystemNS, systemNS)) {
    return errorMessage(kSystemNSMismatch, "system_ns does not match the zone's system name server",
                        "system_ns", systemNS);
  }

  std::vector<api::Record> records = zone->RRs;
  for (const auto& removal : update.RRRem) {
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const api::Record& r) { return removes(removal, r); });
    if (it == records.end()) {
      return errorMessage(kNoSuchRecord, "record to remove does not exist", "rr",
                          describe(removal));
    }
    // Erasing from the copy makes an equal second removal look for another record.
    records.erase(it);
  }
  for (const auto& addition : update.RRAdd) {
    // Nothing could be saved or served back for these.
    if (addition.Type.empty() || addition.Value.empty() || !text::validUTF8(addition.Name) ||
        !text::validUTF8(addition.Type) || !text::validUTF8(addition.Value)) {
      return errorMessage(kBadRecord, "record to add needs a type and a value in UTF-8", "rr",
                          describe(addition));
    }
    if (auto why = refusal(addition)) {
      return errorMessage(kBadRecord, *why, "rr", describe(addition));
    }
    // Additions are not compared with what is there, so an equal record is stored a second time.
    records.push_back(addition);
  }
  zone->RRs = std::move(records);
  return std::nullopt;
}

}  // namespace korvath::sandbox
