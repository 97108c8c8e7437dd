// The JSON writer on arbitrary texts. The input is cut into records (at 0x1E) and fields (at
// 0x1F), read as key, value, key, value...; a value that starts with 0x1D is a number made of
// its next bytes, one that starts with 0x1C an empty list. The output must be valid UTF-8, end
// with one line feed, and read back (by the small reader below) as the same structure with
// every text made valid UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.h"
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
    for (size_t i = 0; i < fields.size(); i += 2) {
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

// A strict reader of what the writer may produce.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  Node document() {
    Node n = value(0);
    if (s_.substr(pos_) != "\n") fail();
    return n;
  }

 private:
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  void expect(std::string_view t) {
    if (s_.substr(pos_, t.size()) != t) fail();
    pos_ += t.size();
  }
  void newline(size_t depth) {
    expect("\n");
    expect(std::string(2 * depth, ' '));
  }

  Node value(size_t depth) {
    if (depth > 8) fail();
    switch (peek()) {
      case 'n':
        expect("null");
        return {};
      case '"':
        return Node::of(Node::String, string());
      case '[': {
        Node n = Node::of(Node::Array);
        expect("[");
        if (peek() == ']') {
          ++pos_;
          return n;
        }
        do {
          newline(depth + 1);
          n.items.push_back(value(depth + 1));
        } while (peek() == ',' && (++pos_, true));
        newline(depth);
        expect("]");
        return n;
      }
      case '{': {
        Node n = Node::of(Node::Object);
        expect("{");
        if (peek() == '}') {
          ++pos_;
          return n;
        }
        do {
          newline(depth + 1);
          Node member = Node::of(Node::Null, string());
          expect(": ");
          member.items.push_back(value(depth + 1));
          n.items.push_back(std::move(member));
        } while (peek() == ',' && (++pos_, true));
        newline(depth);
        expect("}");
        return n;
      }
      default:
        return Node::of(Node::Number, {}, number());
    }
  }

  int64_t number() {
    size_t start = pos_;
    if (peek() == '-') ++pos_;
    while (peek() >= '0' && peek() <= '9') ++pos_;
    std::string digits(s_.substr(start, pos_ - start));
    if (digits.empty() || digits == "-") fail();
    return static_cast<int64_t>(std::strtoll(digits.c_str(), nullptr, 10));
  }

  std::string string() {
    expect("\"");
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) fail();
      const auto c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '"') return out;
      if (c < 0x20 || c == '<' || c == '>' || c == '&') fail();  // must have been escaped
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (pos_ >= s_.size()) fail();
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::string hex(s_.substr(pos_, 4));
          pos_ += 4;
          if (hex.size() != 4 || hex.find_first_not_of("0123456789abcdef") != std::string::npos)
            fail();
          korvath::text::appendRune(out, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
          break;
        }
        default:
          fail();
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  JsonValue value;
  Node want;
  build(in, value, want);
  const std::string out = korvath::text::encodeJson(value);
  if (!korvath::text::validUTF8(out)) fail();
  if (out.find("\xE2\x80\xA8") != std::string::npos) fail();
  if (out.find("\xE2\x80\xA9") != std::string::npos) fail();
  if (!(Reader(out).document() == want)) fail();
  return 0;
}
