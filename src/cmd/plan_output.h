// The machine-readable form of a change, shared by the commands that write records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/wire.h"
#include "text/json.h"

namespace korvath::cmd {

// One JSON object: "zone"; "changed", true when anything is removed or added and false when the
// write found nothing to change (and sent nothing); then "removed" and "added", each a list of
// records whole as `records list` writes them ("name", "@" for the apex, "type", "value", "ttl",
// and "pref" where one is set), with a line feed at the end. A dry run writes what it would
// change, a real run what it changed. With `kept`, a list "kept" follows:
// the records of the sets that an apply leaves as they are although the file lacks them.
std::string planJSON(std::string_view zone, const std::vector<api::Record>& removed,
                     const std::vector<api::Record>& added,
                     const std::vector<api::Record>* kept = nullptr);
// The same object as a value, for a list of several.
text::JsonValue planJsonValue(std::string_view zone, const std::vector<api::Record>& removed,
                              const std::vector<api::Record>& added,
                              const std::vector<api::Record>* kept = nullptr);

}  // namespace korvath::cmd
