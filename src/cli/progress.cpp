#include "cli/progress.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "text/quote.h"
#include "text/utf8.h"

namespace korvath::cli {

namespace {

// The first `n` code points of `s` (which is valid UTF-8, as escapeControls() makes it).
std::string_view firstRunes(std::string_view s, size_t n) {
  size_t at = 0;
  for (size_t count = 0; at < s.size() && count < n; ++count) {
    size_t len = 1;
    (void)text::decodeRune(s, at, len);
    at += len;
  }
  return s.substr(0, at);
}

}  // namespace

std::string clockText(std::chrono::seconds d) {
  const auto total = std::max<int64_t>(d.count(), 0);
  const int64_t h = total / 3600;
  const int64_t m = total / 60 % 60;
  const int64_t s = total % 60;
  auto two = [](int64_t n) {
    std::array<char, 8> digits{};
    std::snprintf(digits.data(), digits.size(), "%02lld", static_cast<long long>(n));
    return std::string(digits.data());
  };
  if (h > 0) return std::to_string(h) + ":" + two(m) + ":" + two(s);
  return std::to_string(m) + ":" + two(s);
}

Progress::Progress(Output& out, std::string noun, size_t total, Clock::duration perItem, Now now)
    : out_(out),
      noun_(std::move(noun)),
      total_(total),
      perItem_(perItem),
      now_(std::move(now)),
      start_(now_()),
      width_(out.terminalWidth()) {}

void Progress::item(size_t index, std::string_view label) {
  if (width_ == 0) return;
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const auto elapsed = now_() - start_;
  const auto left = perItem_ * static_cast<int64_t>(total_ > index ? total_ - index : 0);
  const std::string tail = "  " + clockText(duration_cast<seconds>(elapsed)) + " elapsed, about " +
                           clockText(duration_cast<seconds>(left)) + " left";
  const std::string head =
      noun_ + " " + std::to_string(index + 1) + " of " + std::to_string(total_) + "  ";
  const std::string name = text::escapeControls(label);
  // One column short of the width: a line that fills the last column wraps on some terminals,
  // and a carriage return cannot go back over a wrapped line. The name gives way first.
  const size_t room = width_ - 1;
  const size_t fixed = text::runeCount(head) + text::runeCount(tail);
  std::string line = head;
  line.append(firstRunes(name, room > fixed ? room - fixed : 0)).append(tail);
  line = std::string(firstRunes(line, room));
  const size_t runes = text::runeCount(line);
  // Blanks over what is left of a longer line before.
  std::string draw = "\r" + line + std::string(drawn_ > runes ? drawn_ - runes : 0, ' ');
  drawn_ = runes;
  (void)out_.write(draw);
}

void Progress::clear() {
  if (width_ == 0 || drawn_ == 0) return;
  std::string blank(drawn_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  (void)out_.write(blank);
  drawn_ = 0;
}

}  // namespace korvath::cli
