// Where a body that arrives piece by piece stands: its last bytes and the count of its lines,
// enough to give a failure its line and to quote the markup at its position.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvath::api {

// The line feeds in `s`.
size_t countLines(std::string_view s);

// The last bytes of a body and the count of its lines.
class Window {
 public:
  static constexpr size_t kKeep = size_t{64} * 1024;

  // The next bytes of the body. Keeps the last kKeep to 2 * kKeep of them.
  void add(std::string_view piece);

  size_t size() const { return start_ + kept_.size(); }
  size_t lastLine() const { return 1 + linesBefore_ + countLines(kept_); }

  // The bytes from offset `at` to the end of what arrived; nullopt once they are dropped.
  std::optional<std::string_view> from(size_t at) const {
    if (at < start_ || at > size()) return std::nullopt;
    return std::string_view(kept_).substr(at - start_);
  }

  // The line of offset `at`; nullopt once the bytes before it are dropped. Asked in order of
  // the document, the counting costs each byte once.
  std::optional<size_t> lineAt(size_t at);

 private:
  std::string kept_;
  size_t start_ = 0;        // the offset of kept_[0] in the body
  size_t linesBefore_ = 0;  // line feeds ahead of kept_
  size_t cursor_ = 0;       // an offset whose line is known: cursorLine_
  size_t cursorLine_ = 1;
};

}  // namespace korvath::api
