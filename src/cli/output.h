// Where a command writes: standard output and standard error, or a string in tests. Every write
// is checked, so an action can report output that never arrived (a full disk, a closed pipe).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace korvath::cli {

class Output {
 public:
  virtual ~Output() = default;
  // Writes all of `text` or fails with the reason.
  virtual korvath::Expected<void> write(std::string_view text) = 0;
  // The width in columns of the terminal this output shows on, or 0 when it is not a terminal
  // (a pipe, a file, a string).
  virtual size_t terminalWidth() const { return 0; }
};

// Writes straight to a file descriptor, unbuffered: nothing is left to flush at exit, and a
// failure surfaces at the write that caused it.
class FdOutput final : public Output {
 public:
  // `name` appears in errors: "write <name>: <reason>".
  FdOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  korvath::Expected<void> write(std::string_view text) override;
  size_t terminalWidth() const override;

 private:
  int fd_;
  std::string name_;
};

// Collects everything written; for tests and for callers that want the text.
class StringOutput final : public Output {
 public:
  korvath::Expected<void> write(std::string_view text) override {
    text_.append(text);
    return {};
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The process's streams, named "standard output" and "standard error" in errors.
Output& standardOutput();
Output& standardError();

}  // namespace korvath::cli
