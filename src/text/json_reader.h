// A small, strict JSON reader: the grammar of RFC 8259 and nothing more (no comments, no trailing
// commas), valid UTF-8 only, whole numbers only, no duplicate keys. It is meant for documents
// that a program writes for itself, such as the sandbox's state file, where anything unusual is
// a fault to report, not something to guess around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace korvath::text {

struct JsonMember;

struct JsonNode {
  enum class Kind { Null, Bool, Integer, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  std::string string;
  std::vector<JsonNode> array;
  std::vector<JsonMember> object;  // in document order

  // Where the value starts in the document, both counted from 1; for messages about its shape.
  size_t line = 0;
  size_t column = 0;

  // The member named `key` of an object, or nullptr.
  const JsonNode* find(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  JsonNode value;
};

// Deeper documents are refused rather than read with unbounded recursion.
inline constexpr size_t kMaxJsonDepth = 64;

// Reads one JSON document. A failure reads "line L, column C: <reason>".
korvath::Expected<JsonNode> parseJson(std::string_view text);

// "line L, column C: " for a value, to put in front of a message about it.
std::string jsonPosition(const JsonNode& value);

}  // namespace korvath::text
