// Record data in wire form, read field by field: the one reader of the zone-file code's
// conversions (the gateway's values and the presentation of the other types).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zonefile/presentation.h"

namespace korvath::zonefile {

// Every read checks the bounds; a read past the end (or a name that is no name) leaves `ok`
// false and gives nothing.
class WireFields {
 public:
  WireFields(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  bool ok() const { return ok_; }
  bool atEnd() const { return p_ == end_; }

  // A number of `bytes` bytes, in network order.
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
  // A character-string: a length byte and that many bytes.
  std::string_view string() { return bytes(number(1)); }
  // An uncompressed domain name, as absolute presentation text ("." for the root). Labels of
  // more than 63 bytes, or a name of more than 255, are no name.
  std::string name() {
    std::string out;
    size_t length = 0;
    while (true) {
      const uint32_t len = number(1);
      if (!ok_) return {};
      if (len == 0) break;
      length += len + 1;
      if (len > 63 || length > 254) {
        fail();
        return {};
      }
      appendLabel(out, bytes(len));
      if (!ok_) return {};
      out.push_back('.');
    }
    if (out.empty()) out.push_back('.');  // the root
    return out;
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

}  // namespace korvath::zonefile
