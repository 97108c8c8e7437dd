#include "api/wire_chars.h"

#include "text/utf8.h"

namespace korvath::api {

namespace {

std::string hex(unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kHex[value & 15];
  return out;
}

}  // namespace

std::optional<Uncarried> firstUncarried(std::string_view s) {
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x80) {  // the common case
      len = 1;
      continue;
    }
    const char32_t c = text::decodeRune(s, i, len);
    if (c == text::kReplacement && len == 1) {
      return Uncarried{.offset = i, .what = "the byte 0x" + hex(b, 2) + ", which is not UTF-8"};
    }
    const bool xmlChar =
        c < 0x20 ? (c == '\t' || c == '\n' || c == '\r') : (c != 0xFFFE && c != 0xFFFF);
    if (!xmlChar) {
      return Uncarried{
          .offset = i,
          .what = "U+" + hex(static_cast<unsigned>(c), 4) + ", which XML 1.0 cannot carry"};
    }
  }
  return std::nullopt;
}

std::string uncarriedReason(const Uncarried& u) { return "holds " + u.what; }

}  // namespace korvath::api
