#include "zonefile/rdata_text.h"

#include <initializer_list>
#include <optional>
#include <string_view>

#include "zonefile/presentation.h"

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

// Reads rdata field by field; a read past the end leaves `ok` false and gives nothing.
class Fields {
 public:
  Fields(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return p_ == end_; }

  uint32_t number(int bytes) {
    if (end_ - p_ < bytes) return fail();
    uint32_t n = 0;
    for (int i = 0; i < bytes; ++i) n = n << 8 | *p_++;
    return n;
  }
  std::string_view bytes(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) {
      fail();
      return {};
    }
    std::string_view v(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return v;
  }
  std::string_view rest() { return bytes(static_cast<size_t>(end_ - p_)); }
  std::string_view string() { return bytes(number(1)); }
  // An uncompressed name, absolute.
  std::string name() {
    std::string out;
    size_t length = 0;
    while (ok_) {
      const uint32_t len = number(1);
      if (len == 0 || !ok_) break;
      if (len > 63 || (length += len + 1) > 254) {
        fail();
        break;
      }
      appendLabel(out, bytes(len));
      out.push_back('.');
    }
    return out.empty() ? "." : out;
  }

 private:
  uint32_t fail() {
    ok_ = false;
    return 0;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

std::string num(uint32_t n) { return std::to_string(n); }

// Numbers of these widths in bytes, read in order, each followed by a blank. (The reads are
// statements of their own: the operands of + are evaluated in no fixed order.)
std::string numbers(Fields& in, std::initializer_list<int> widths) {
  std::string out;
  for (int w : widths) out.append(num(in.number(w))).push_back(' ');
  return out;
}

void appendString(std::string& out, std::string_view s) { appendQuotedText(out, s, false); }

// "u8 u8 u8 hex" (TLSA, SMIMEA), "u8 u8 hex" (SSHFP): the hex part must not be empty.
std::optional<std::string> numbersThenHex(Fields& in, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.append(num(in.number(1))).push_back(' ');
  const std::string_view rest = in.rest();
  if (rest.empty()) return std::nullopt;
  appendHex(out, rest);
  return out;
}

// SVCB and HTTPS (RFC 9460): "priority target key=value ...", for the keys whose values are
// plain; anything else (an alpn with a comma or backslash, a key out of order) is left to the
// generic form.
std::optional<std::string> svcb(Fields& in) {
  std::string out = numbers(in, {2});
  out += in.name();
  int previous = -1;
  while (in.ok() && !in.atEnd()) {
    const uint32_t key = in.number(2);
    const std::string_view v = in.bytes(in.number(2));
    if (!in.ok() || static_cast<int>(key) <= previous) return std::nullopt;
    previous = static_cast<int>(key);
    Fields f(reinterpret_cast<const uint8_t*>(v.data()), v.size());
    std::string text;
    switch (key) {
      case 0:  // mandatory: key names
        while (f.ok() && !f.atEnd()) {
          const uint32_t k = f.number(2);
          if (k > 6) return std::nullopt;
          constexpr std::string_view kNames[] = {"mandatory", "alpn", "no-default-alpn", "port",
                                                 "ipv4hint",  "ech",  "ipv6hint"};
          text += (text.empty() ? "" : ",") + std::string(kNames[k]);
        }
        if (text.empty()) return std::nullopt;
        out += " mandatory=" + text;
        break;
      case 1:  // alpn: protocol ids
        while (f.ok() && !f.atEnd()) {
          const std::string_view id = f.string();
          if (id.empty()) return std::nullopt;
          for (char c : id) {
            if (c == ',' || c == '\\' || c == '"' || static_cast<unsigned char>(c) <= 0x20 ||
                static_cast<unsigned char>(c) >= 0x7f) {
              return std::nullopt;
            }
          }
          text += (text.empty() ? "" : ",") + std::string(id);
        }
        if (text.empty()) return std::nullopt;
        out += " alpn=" + text;
        break;
      case 2:
        if (!v.empty()) return std::nullopt;
        out += " no-default-alpn";
        break;
      case 3:
        out += " port=" + num(f.number(2));
        break;
      case 4:
      case 6: {
        const size_t width = key == 4 ? 4 : 16;
        if (v.empty() || v.size() % width != 0) return std::nullopt;
        for (size_t i = 0; i < v.size(); i += width) {
          text += (text.empty() ? "" : ",") +
                  addressText(reinterpret_cast<const uint8_t*>(v.data() + i), width);
        }
        out += (key == 4 ? " ipv4hint=" : " ipv6hint=") + text;
        f.rest();
        break;
      }
      case 5:
        if (v.empty()) return std::nullopt;
        appendBase64(text, v);
        out += " ech=" + text;
        f.rest();
        break;
      default:
        return std::nullopt;
    }
    if (!f.ok() || !f.atEnd()) return std::nullopt;
  }
  return out;
}

std::optional<std::string> known(uint16_t type, Fields& in) {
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
  Fields in(data, size);
  std::optional<std::string> text = known(type, in);
  if (text && in.ok() && in.atEnd()) return std::move(*text);
  return genericRdataText(data, size);
}

}  // namespace korvath::zonefile
