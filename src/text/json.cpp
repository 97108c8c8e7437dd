#include "text/json.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace korvath::text {

namespace {

// Whether an ASCII byte goes into a JSON string as it is.
constexpr auto kPlain = [] {
  std::array<bool, 128> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = true;
  for (char b : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(b)] = false;
  return plain;
}();

// Whether one of the eight bytes in `w` needs more than itself in a JSON string: a control below
// 0x20 (the subtraction borrows into its top bit), anything from 0x80 on (its top bit is set), a
// quotation mark or ampersand (0x22, 0x26), an angle bracket (0x3C, 0x3E) or the backslash. The
// two bytes of each pair differ in one bit, which the mask clears, so that either of them turns
// into a zero byte. A borrow across bytes only follows a byte that is caught itself.
constexpr bool anyNotPlain(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kTops = 0x8080808080808080ULL;
  auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kTops; };
  const uint64_t quoteAmp = (w ^ (0x22 * kOnes)) & (0xFB * kOnes);
  const uint64_t angles = (w ^ (0x3C * kOnes)) & (0xFD * kOnes);
  const uint64_t backslash = w ^ (0x5C * kOnes);
  return (((w - 0x20 * kOnes) & ~w) | w | hasZero(quoteAmp) | hasZero(angles) |
          hasZero(backslash)) &
         kTops;
}

template <class N>
void appendNumber(std::string& out, N n) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    for (uint64_t w; i + 8 <= n; i += 8) {
      std::memcpy(&w, p + i, 8);
      if (anyNotPlain(w)) break;
    }
    while (i < n) {
      const auto b = static_cast<unsigned char>(p[i]);
      if (b >= 0x80 || !kPlain[b]) break;
      ++i;
    }
    out.append(p + start, i - start);
    if (i == n) break;

    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
          out += "\\u003c";
          break;
        case '>':
          out += "\\u003e";
          break;
        case '&':
          out += "\\u0026";
          break;
        default:
          out += "\\u00";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
      }
      ++i;
      continue;
    }
    size_t len = 0;
    const char32_t c = decodeRune(s, i, len);
    if (c == kReplacement && len == 1) {
      appendRune(out, kReplacement);
    } else if (c == 0x2028) {
      out += "\\u2028";
    } else if (c == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(p + i, len);
    }
    i += len;
  }
  out.push_back('"');
}

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (filled_.empty()) return;  // the top value
  const bool comma = filled_.back() != 0;
  filled_.back() = 1;
  newLine(comma);
}

// Appends a comma if asked, a line feed and the indentation of the current depth: one append
// while the depth is small.
void JsonWriter::newLine(bool comma) {
  static constexpr std::string_view kBreak = ",\n                                                ";
  const size_t skip = comma ? 0 : 1;
  const size_t indent = 2 * filled_.size();
  if (indent <= kBreak.size() - 2) {
    out_.append(kBreak.substr(skip, 2 - skip + indent));
  } else {
    out_.append(kBreak.substr(skip, 2 - skip));
    out_.append(indent, ' ');
  }
}

void JsonWriter::open(char bracket) {
  beforeValue();
  out_.push_back(bracket);
  filled_.push_back(0);
}

void JsonWriter::close(char bracket) {
  const bool filled = filled_.back() != 0;
  filled_.pop_back();
  if (filled) newLine(false);
  out_.push_back(bracket);
}

void JsonWriter::key(std::string_view k) {
  beforeValue();
  appendJsonString(out_, k);
  out_ += ": ";
  afterKey_ = true;
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::boolean(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::value(std::string_view s) {
  beforeValue();
  appendJsonString(out_, s);
}

void JsonWriter::value(int64_t n) {
  beforeValue();
  appendNumber(out_, n);
}

void JsonWriter::value(uint64_t n) {
  beforeValue();
  appendNumber(out_, n);
}

class JsonEncoder {
 public:
  static void encode(JsonWriter& w, const JsonValue& value) {
    const auto& v = value.v_;
    if (std::holds_alternative<std::monostate>(v)) {
      w.null();
    } else if (auto* b = std::get_if<bool>(&v)) {
      w.boolean(*b);
    } else if (auto* s = std::get_if<std::string>(&v)) {
      w.value(*s);
    } else if (auto* n = std::get_if<int64_t>(&v)) {
      w.value(*n);
    } else if (auto* u = std::get_if<uint64_t>(&v)) {
      w.value(*u);
    } else if (auto* a = std::get_if<JsonValue::Array>(&v)) {
      w.beginArray();
      for (const JsonValue& e : *a) encode(w, e);
      w.endArray();
    } else {
      w.beginObject();
      for (const JsonValue::Member& m : std::get<JsonValue::Object>(v)) {
        w.key(m.first);
        encode(w, m.second);
      }
      w.endObject();
    }
  }
};

std::string encodeJson(const JsonValue& value) {
  std::string out;
  JsonWriter w(out);
  JsonEncoder::encode(w, value);
  out.push_back('\n');
  return out;
}

}  // namespace korvath::text
