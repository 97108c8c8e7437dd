#include "cli/output.h"

#include <sys/ioctl.h>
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

size_t FdOutput::terminalWidth() const {
  if (::isatty(fd_) == 0) return 0;
  struct winsize size {};
  // A terminal that does not say how wide it is gets the width terminals start with.
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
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
