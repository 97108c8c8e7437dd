#include "cli/output.h"

#include <unistd.h>

#include <cerrno>

#include "base/system.h"

namespace korvath::cli {

korvath::Expected<void> FdOutput::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return korvath::Error("write " + name_ + ": " + errnoText(errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Output& standardOutput() {
  static FdOutput out(STDOUT_FILENO, "standard output");
  return out;
}

Output& standardError() {
  static FdOutput err(STDERR_FILENO, "standard error");
  return err;
}

}  // namespace korvath::cli
