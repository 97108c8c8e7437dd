#include "api/wire_window.h"

#include <cstdint>
#include <cstring>

namespace korvath::api {

// The line feeds in `s`, eight bytes at a time: every byte of the body passes here.
size_t countLines(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  size_t n = 0, i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const uint64_t x = w ^ (kOnes * '\n');  // line feeds become zero bytes
    // The high bit of each byte of `zero` is set exactly where x has a zero byte; the multiply
    // sums those bits in the top byte.
    const uint64_t zero = ~(((x & kLow7) + kLow7) | x) & ~kLow7;
    n += static_cast<size_t>(((zero >> 7) * kOnes) >> 56);
  }
  for (; i < s.size(); ++i) n += s[i] == '\n';
  return n;
}

void Window::add(std::string_view piece) {
  kept_.append(piece);
  if (kept_.size() > 2 * kKeep) {  // drop the oldest, a whole window at a time
    const size_t drop = kept_.size() - kKeep;
    linesBefore_ += countLines(std::string_view(kept_).substr(0, drop));
    kept_.erase(0, drop);
    start_ += drop;
  }
}

std::optional<size_t> Window::lineAt(size_t at) {
  if (at < start_ || at > size()) return std::nullopt;
  if (cursor_ < start_ || cursor_ > at) {
    cursor_ = start_;
    cursorLine_ = 1 + linesBefore_;
  }
  const auto* base = kept_.data() - start_;
  cursorLine_ += countLines(std::string_view(base + cursor_, at - cursor_));
  cursor_ = at;
  return cursorLine_;
}

}  // namespace korvath::api
