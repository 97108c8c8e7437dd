/*
 * Turns the removed, added and optionally kept records of a change into one JSON object. The value
 * is built first and encoded separately, so a caller can also place several such objects in a
 * list.
 */
#include "cmd/plan_output.h"

#include "api/record.h"
#include "text/json.h"

namespace korvath::cmd {

namespace {

text::JsonValue records(const std::vector<api::Record>& list) {
  text::JsonValue::Array out;
  out.reserve(list.size());
  for (const api::Record& r : list) {
    text::JsonValue::Object members = {
        {"name", api::displayName(r.Name)}, {"type", r.Type}, {"value", r.Value}, {"ttl", r.TTL}};
    // A preference of 0 means the record has none, so the member is left out rather than written
    // as 0.
    if (r.Pref != 0) members.emplace_back("pref", r.Pref);
    out.push_back(text::JsonValue::object(std::move(members)));
  }
  return text::JsonValue::array(std::move(out));
}

}  // namespace

text::JsonValue planJsonValue(std::string_view zone, const std::vector<api::Record>& removed,
                              const std::vector<api::Record>& added,
                              const std::vector<api::Record>* kept) {
  const bool changed = !removed.empty() || !added.empty();
  text::JsonValue::Object members = {{"zone", zone},
                                     {"changed", changed},
                                     {"removed", records(removed)},
                                     {"added", records(added)}};
  // A null pointer omits "kept" altogether, while an empty list still writes it as an empty array.
  // Kept records have no influence on "changed".
  if (kept != nullptr) members.emplace_back("kept", records(*kept));
  return text::JsonValue::object(std::move(members));
}

std::string planJSON(std::string_view zone, const std::vector<api::Record>& removed,
                     const std::vector<api::Record>& added, const std::vector<api::Record>* kept) {
  return text::encodeJson(planJsonValue(zone, removed, added, kept));
}

}  // namespace korvath::cmd
