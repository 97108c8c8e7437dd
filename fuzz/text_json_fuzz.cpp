// The JSON writer on arbitrary texts. The input is cut into records (at 0x1E) and fields (at
// 0x1F), read as key, value, key, value...; a value that starts with 0x1D is a number made of
// its next bytes, one that starts with 0x1C an empty list. The output must be valid UTF-8, end
// with one line feed, and read back (by the project's strict JSON reader) as the same structure
// with every text made valid UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.h"
#include "text/json_reader.h"
#include "text/utf8.h"

namespace {

using korvath::text::JsonValue;

// What the output should read back as.
struct Node {
  enum Kind { Null, String, Number, Array, Object } kind = Null;
  std::string text;  // a string, or a member's key
  int64_t number = 0;
  std::vector<Node> items;  // elements, or members (their key in `text`, their value in items[0])
  bool operator==(const Node&) const = default;

  static Node of(Kind kind, std::string text = {}, int64_t number = 0) {
    Node n;
    n.kind = kind;
    n.text = std::move(text);
    n.number = number;
    return n;
  }
};

[[noreturn]] void fail() { std::abort(); }

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

void build(std::string_view in, JsonValue& value, Node& want) {
  if (in.empty()) return;  // an absent list
  JsonValue::Array records;
  want = Node::of(Node::Array);
  for (std::string_view rec : split(in, '\x1e')) {
    JsonValue::Object members;
    Node obj = Node::of(Node::Object);
    auto fields = split(rec, '\x1f');
    std::set<std::string> keys;
    for (size_t i = 0; i < fields.size(); i += 2) {
      // The tool never writes a key twice in one object, and the reader refuses that.
      if (!keys.insert(korvath::text::toValidUTF8(fields[i])).second) continue;
      Node member = Node::of(Node::Null, korvath::text::toValidUTF8(fields[i]));
      Node v;
      JsonValue jv;
      if (i + 1 < fields.size()) {
        std::string_view f = fields[i + 1];
        if (!f.empty() && f[0] == '\x1d') {
          uint64_t bits = 0;
          std::memcpy(&bits, f.data() + 1, std::min<size_t>(8, f.size() - 1));
          v = Node::of(Node::Number, {}, static_cast<int64_t>(bits));
          jv = static_cast<int64_t>(bits);
        } else if (!f.empty() && f[0] == '\x1c') {
          v = Node::of(Node::Array);
          jv = JsonValue::array();
        } else {
          v = Node::of(Node::String, korvath::text::toValidUTF8(f));
          jv = f;
        }
      }
      member.items.push_back(std::move(v));
      obj.items.push_back(std::move(member));
      members.emplace_back(std::string(fields[i]), std::move(jv));
    }
    want.items.push_back(std::move(obj));
    records.push_back(JsonValue::object(std::move(members)));
  }
  value = JsonValue::array(std::move(records));
}

// The tree that the project's strict reader makes of the output, in the terms of `want`.
bool readBack(const korvath::text::JsonNode& v, Node& out) {
  using Kind = korvath::text::JsonNode::Kind;
  switch (v.kind) {
    case Kind::Null:
      out = Node();
      return true;
    case Kind::String:
      out = Node::of(Node::String, v.string);
      return true;
    case Kind::Integer:
      out = Node::of(Node::Number, {}, v.integer);
      return true;
    case Kind::Array:
      out = Node::of(Node::Array);
      for (const auto& item : v.array) {
        out.items.emplace_back();
        if (!readBack(item, out.items.back())) return false;
      }
      return true;
    case Kind::Object:
      out = Node::of(Node::Object);
      for (const auto& m : v.object) {
        Node member = Node::of(Node::Null, m.key);
        member.items.emplace_back();
        if (!readBack(m.value, member.items.back())) return false;
        out.items.push_back(std::move(member));
      }
      return true;
    case Kind::Bool:
      return false;  // the writer has no booleans
  }
  return false;
}

// Two spaces a level: every line starts with an even number of them.
bool indentedByTwo(std::string_view out) {
  for (size_t at = 0; at < out.size();) {
    const size_t text = out.find_first_not_of(' ', at);
    if (text == std::string_view::npos || (text - at) % 2 != 0) return false;
    const size_t eol = out.find('\n', at);
    if (eol == std::string_view::npos) break;
    at = eol + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  JsonValue value;
  Node want;
  build(in, value, want);
  const std::string out = korvath::text::encodeJson(value);
  if (!korvath::text::validUTF8(out)) fail();
  if (out.empty() || out.back() != '\n' || !indentedByTwo(out)) fail();
  // HTML-safe: <, > and & only ever as escapes, and no raw line or paragraph separator.
  if (out.find_first_of("<>&") != std::string::npos) fail();
  if (out.find("\xE2\x80\xA8") != std::string::npos) fail();
  if (out.find("\xE2\x80\xA9") != std::string::npos) fail();
  auto parsed = korvath::text::parseJson(out);
  if (!parsed) fail();
  Node got;
  if (!readBack(*parsed, got) || !(got == want)) fail();
  return 0;
}
