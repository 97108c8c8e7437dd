// Owner names as DNS compares them. A name is held in presentation form, relative to its zone or
// absolute with a final dot, and may spell a byte as itself, as "\X" or as "\DDD": "sp ace",
// "sp\ ace" and "sp\032ace" are one name, and so are "WWW" and "www" (RFC 4343: ASCII letters
// compare ignoring case, every other byte as it is). An escaped dot is part of a label, never
// the end of one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvath::api {

// The one spelling of `name` that equal names share: ASCII letters small, every byte other than a
// printable ASCII character, ".", "\" or the blank as itself, and those as \DDD; label dots as
// they are.
std::string canonicalName(std::string_view name);

// Whether two names are the same DNS name (their canonical spellings are equal), without
// spelling either anew.
bool sameName(std::string_view a, std::string_view b);

// A hash of a name that equal names share.
size_t nameHash(std::string_view name);

// The labels of a name, each in its own spelling (escapes kept), split at the dots that are not
// escaped; a final dot ends the last label and gives no empty one.
std::vector<std::string_view> nameLabels(std::string_view name);

// Whether `name` ends in a dot that is not escaped (an absolute name).
bool endsInLabelDot(std::string_view name);

}  // namespace korvath::api
