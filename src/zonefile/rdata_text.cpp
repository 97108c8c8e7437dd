#include "zonefile/rdata_text.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>

#include "zonefile/presentation.h"
#include "zonefile/wire_fields.h"
#include "zonefile/writer.h"

namespace korvath::zonefile {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void appendHex(std::string& out, std::string_view bytes) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 15]);
  }
}

void appendBase64(std::string& out, std::string_view bytes) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = uint32_t{static_cast<unsigned char>(bytes[i])} << 16 |
                       uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[(n >> shift) & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest == 0) return;
  uint32_t n = uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
  if (rest == 2) n |= uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
  out.push_back(kDigits[(n >> 18) & 63]);
  out.push_back(kDigits[(n >> 12) & 63]);
  out.push_back(rest == 2 ? kDigits[(n >> 6) & 63] : '=');
  out.push_back('=');
}

std::string num(uint32_t n) { return std::to_string(n); }

// Numbers of these widths in bytes, read in order, each followed by a blank. (The reads are
// statements of their own: the operands of + are evaluated in no fixed order.)
std::string numbers(WireFields& in, std::initializer_list<int> widths) {
  std::string out;
  for (int w : widths) out.append(num(in.number(w))).push_back(' ');
  return out;
}

void appendString(std::string& out, std::string_view s) { appendQuotedText(out, s, false); }

// "u8 u8 u8 hex" (TLSA, SMIMEA), "u8 u8 hex" (SSHFP): the hex part must not be empty.
std::optional<std::string> numbersThenHex(WireFields& in, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.append(num(in.number(1))).push_back(' ');
  const std::string_view rest = in.rest();
  if (rest.empty()) return std::nullopt;
  appendHex(out, rest);
  return out;
}

// The value of one SvcParam of SVCB and HTTPS (RFC 9460) as "key=value" (or "key" alone), for
// the keys whose values have a plain form; nothing for others.
std::optional<std::string> mandatoryParam(std::string_view v) {
  constexpr std::string_view kNames[] = {"mandatory", "alpn", "no-default-alpn", "port",
                                         "ipv4hint",  "ech",  "ipv6hint"};
  WireFields f(reinterpret_cast<const uint8_t*>(v.data()), v.size());
  std::string text;
  while (f.ok() && !f.atEnd()) {
    const uint32_t k = f.number(2);
    if (k >= std::size(kNames)) return std::nullopt;
    if (!text.empty()) text.push_back(',');
    text.append(kNames[k]);
  }
  if (text.empty() || !f.ok()) return std::nullopt;
  return "mandatory=" + text;
}

// Protocol ids without commas, backslashes, quotes or blanks, which would need escapes within
// escapes.
std::optional<std::string> alpnParam(std::string_view v) {
  WireFields f(reinterpret_cast<const uint8_t*>(v.data()), v.size());
  std::string text;
  while (f.ok() && !f.atEnd()) {
    const std::string_view id = f.string();
    const bool plain = std::all_of(id.begin(), id.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u > 0x20 && u < 0x7f && c != ',' && c != '\\' && c != '"';
    });
    if (id.empty() || !plain) return std::nullopt;
    if (!text.empty()) text.push_back(',');
    text.append(id);
  }
  if (text.empty() || !f.ok()) return std::nullopt;
  return "alpn=" + text;
}

std::optional<std::string> hintParam(std::string_view name, std::string_view v, size_t width) {
  if (v.empty() || v.size() % width != 0) return std::nullopt;
  std::string text = std::string(name) + "=";
  for (size_t i = 0; i < v.size(); i += width) {
    if (i > 0) text.push_back(',');
    text += addressText(reinterpret_cast<const uint8_t*>(v.data() + i), width);
  }
  return text;
}

std::optional<std::string> svcParam(uint32_t key, std::string_view v) {
  switch (key) {
    case 0:
      return mandatoryParam(v);
    case 1:
      return alpnParam(v);
    case 2:
      if (!v.empty()) return std::nullopt;
      return "no-default-alpn";
    case 3:
      if (v.size() != 2) return std::nullopt;
      return "port=" + num(uint32_t{static_cast<unsigned char>(v[0])} << 8 |
                           static_cast<unsigned char>(v[1]));
    case 4:
      return hintParam("ipv4hint", v, 4);
    case 5: {
      if (v.empty()) return std::nullopt;
      std::string text = "ech=";
      appendBase64(text, v);
      return text;
    }
    case 6:
      return hintParam("ipv6hint", v, 16);
    default:
      return std::nullopt;
  }
}

// SVCB and HTTPS: "priority target key=value ...", the keys in ascending order as the wire has
// them; a key without a plain form leaves the whole record to the generic form.
std::optional<std::string> svcb(WireFields& in) {
  std::string out = numbers(in, {2});
  out += in.name();
  int64_t previous = -1;
  while (in.ok() && !in.atEnd()) {
    const uint32_t key = in.number(2);
    const std::string_view v = in.bytes(in.number(2));
    if (!in.ok() || key <= previous) return std::nullopt;
    previous = key;
    std::optional<std::string> param = svcParam(key, v);
    if (!param) return std::nullopt;
    out.append(" ").append(*param);
  }
  return out;
}

std::optional<std::string> known(uint16_t type, WireFields& in) {
  switch (type) {
    case 13: {  // HINFO
      std::string out;
      appendString(out, in.string());
      out.push_back(' ');
      appendString(out, in.string());
      return out;
    }
    case 17: {  // RP
      std::string out = in.name();
      out.push_back(' ');
      return out + in.name();
    }
    case 18:    // AFSDB
    case 21:    // RT
    case 36: {  // KX
      std::string out = numbers(in, {2});
      return out + in.name();
    }
    case 35: {  // NAPTR
      std::string out = numbers(in, {2, 2});
      for (int i = 0; i < 3; ++i) {
        appendString(out, in.string());
        out.push_back(' ');
      }
      return out + in.name();
    }
    case 43:  // DS
    case 59:  // CDS
    {
      std::string out = numbers(in, {2, 1, 1});
      const std::string_view digest = in.rest();
      if (digest.empty()) return std::nullopt;
      appendHex(out, digest);
      return out;
    }
    case 44:  // SSHFP
      return numbersThenHex(in, 2);
    case 52:  // TLSA
    case 53:  // SMIMEA
      return numbersThenHex(in, 3);
    case 25:  // KEY
    case 48:  // DNSKEY
    case 60:  // CDNSKEY
    {
      std::string out = numbers(in, {2, 1, 1});
      const std::string_view key = in.rest();
      if (key.empty()) return std::nullopt;
      appendBase64(out, key);
      return out;
    }
    case 37: {  // CERT
      std::string out = numbers(in, {2, 2, 1});
      const std::string_view cert = in.rest();
      if (cert.empty()) return std::nullopt;
      appendBase64(out, cert);
      return out;
    }
    case 61: {  // OPENPGPKEY
      std::string out;
      const std::string_view key = in.rest();
      if (key.empty()) return std::nullopt;
      appendBase64(out, key);
      return out;
    }
    case 256: {  // URI: the target is the rest of the data, one string of any length
      std::string out = numbers(in, {2, 2});
      const std::string_view target = in.rest();
      if (target.empty()) return std::nullopt;
      appendString(out, target);
      return out;
    }
    case 64:  // SVCB
    case 65:  // HTTPS
      return svcb(in);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string genericRdataText(const uint8_t* data, size_t size) {
  std::string out = "\\# " + std::to_string(size);
  if (size == 0) return out;
  out.push_back(' ');
  appendHex(out, std::string_view(reinterpret_cast<const char*>(data), size));
  return out;
}

std::string rdataText(uint16_t type, const uint8_t* data, size_t size) {
  WireFields in(data, size);
  std::optional<std::string> text = known(type, in);
  // A text that could not stand on a line as it is (an "alpn=h3$x", say) goes in the generic
  // form, so that every record read has a line that reads back as itself.
  if (text && in.ok() && in.atEnd() && presentationForm(*text)) return std::move(*text);
  return genericRdataText(data, size);
}

}  // namespace korvath::zonefile
