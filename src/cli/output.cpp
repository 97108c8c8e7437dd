#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvath::cli {

korvath::Expected<void> FdOutput::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string reason = std::strerror(errno);
      // Messages are lowercase; the C library capitalises its reasons.
      if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
      return korvath::Error("write " + name_ + ": " + reason);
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
