// A small, strict JSON reader for the sandbox's state file: the grammar of RFC 8259 and nothing
// more (no comments, no trailing commas), valid UTF-8 only, whole numbers only, no duplicate keys.
// A state file is written by the sandbox itself, so anything unusual in it is a fault to report,
// not something to guess around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace korvath::sandbox {

struct JSONMember;

struct JSONValue {
  enum class Kind { Null, Bool, Integer, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  std::string string;
  std::vector<JSONValue> array;
  std::vector<JSONMember> object;  // in document order

  // Where the value starts in the document, both counted from 1; for messages about its shape.
  size_t line = 0;
  size_t column = 0;

  // The member named `key` of an object, or nullptr.
  const JSONValue* find(std::string_view key) const;
};

struct JSONMember {
  std::string key;
  JSONValue value;
};

// Deeper documents are refused rather than read with unbounded recursion.
inline constexpr size_t kMaxJSONDepth = 64;

// Reads one JSON document. A failure reads "line L, column C: <reason>".
korvath::Expected<JSONValue> parseJSON(std::string_view text);

// "line L, column C: " for a value, to put in front of a message about it.
std::string where(const JSONValue& value);

}  // namespace korvath::sandbox
