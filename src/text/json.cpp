#include "text/json.h"

#include <charconv>

#include "text/utf8.h"

namespace korvath::text {

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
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
          if (b < 0x20) {
            out += "\\u00";
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
          } else {
            out.push_back(static_cast<char>(b));
          }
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
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

class JsonEncoder {
 public:
  static void encode(std::string& out, const JsonValue& value, size_t depth) {
    const auto& v = value.v_;
    if (std::holds_alternative<std::monostate>(v)) {
      out += "null";
    } else if (auto* s = std::get_if<std::string>(&v)) {
      appendJsonString(out, *s);
    } else if (auto* n = std::get_if<int64_t>(&v)) {
      appendNumber(out, *n);
    } else if (auto* u = std::get_if<uint64_t>(&v)) {
      appendNumber(out, *u);
    } else if (auto* a = std::get_if<JsonValue::Array>(&v)) {
      encodeList(out, *a, depth, '[', ']', [&](const JsonValue& e) { encode(out, e, depth + 1); });
    } else {
      encodeList(out, std::get<JsonValue::Object>(v), depth, '{', '}',
                 [&](const JsonValue::Member& m) {
                   appendJsonString(out, m.first);
                   out += ": ";
                   encode(out, m.second, depth + 1);
                 });
    }
  }

 private:
  template <class N>
  static void appendNumber(std::string& out, N n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
  }

  template <class List, class Item>
  static void encodeList(std::string& out, const List& items, size_t depth, char open, char close,
                         Item item) {
    out.push_back(open);
    if (!items.empty()) {
      for (size_t i = 0; i < items.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        out.append(2 * (depth + 1), ' ');
        item(items[i]);
      }
      out.push_back('\n');
      out.append(2 * depth, ' ');
    }
    out.push_back(close);
  }
};

std::string encodeJson(const JsonValue& value) {
  std::string out;
  JsonEncoder::encode(out, value, 0);
  out.push_back('\n');
  return out;
}

}  // namespace korvath::text
