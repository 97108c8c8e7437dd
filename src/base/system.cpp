#include "base/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvath {

std::string errnoText(int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return reason;
}

namespace {

std::string sizeText(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

Error readError(const std::string& path, int err) {
  return Error::wrap("read " + path, systemError(err));
}

// Why the file of `st` is not one to read, or nullopt.
std::optional<Error> refusal(const std::string& path, const struct stat& st, std::string_view what,
                             size_t maxBytes) {
  if (S_ISDIR(st.st_mode)) return Error(path + " is a directory, expected " + std::string(what));
  if (!S_ISREG(st.st_mode)) {
    return Error(path + " is not a regular file, expected " + std::string(what));
  }
  if (static_cast<uintmax_t>(st.st_size) > maxBytes) {
    return Error(path + " is larger than " + sizeText(maxBytes) + ", too large for " +
                 std::string(what));
  }
  return std::nullopt;
}

// Appends what `fd` gives, to its end, to `out`, which a known `size` reserves room for. False,
// with the reading stopped, once there would be more than `maxBytes` (a file may grow while it is
// read, and a pipe or a device can give without end).
Expected<bool> readToEnd(int fd, const std::string& path, uintmax_t size, size_t maxBytes,
                         std::string& out) {
  if (size > 0 && size <= maxBytes) out.reserve(static_cast<size_t>(size));
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return readError(path, errno);
    }
    if (n == 0) return true;
    if (static_cast<size_t>(n) > maxBytes - out.size()) return false;
    out.append(buf, static_cast<size_t>(n));
  }
}

struct Closer {
  explicit Closer(int descriptor) : fd(descriptor) {}
  ~Closer() { ::close(fd); }
  int fd;
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
};

}  // namespace

Expected<std::string> readAll(const std::string& path, size_t maxBytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return readError(path, errno);
  const Closer closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return readError(path, errno);
  if (S_ISDIR(st.st_mode)) return readError(path, EISDIR);
  std::string text;
  KORVATH_TRY(const bool whole,
              readToEnd(fd, path, S_ISREG(st.st_mode) ? st.st_size : 0, maxBytes, text));
  if (!whole) return Error("read " + path + ": larger than " + sizeText(maxBytes));
  return text;
}

Expected<std::optional<FileContents>> readRegularFile(const std::string& path,
                                                      std::string_view what, size_t maxBytes) {
  // The status first, so that a FIFO or a device is refused without being opened at all.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<FileContents>();
    return readError(path, err);
  }
  if (auto refused = refusal(path, st, what, maxBytes)) return *refused;

  // The path may have been replaced since: never block on opening it, and look again.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<FileContents>();
    return readError(path, err);
  }
  const Closer closer(fd);
  if (::fstat(fd, &st) != 0) return readError(path, errno);
  if (auto refused = refusal(path, st, what, maxBytes)) return *refused;

  FileContents file;
  file.permissions = st.st_mode & 0777;
  KORVATH_TRY(const bool whole, readToEnd(fd, path, st.st_size, maxBytes, file.bytes));
  if (!whole) {
    return Error(path + " is larger than " + sizeText(maxBytes) + ", too large for " +
                 std::string(what));
  }
  return std::optional<FileContents>(std::move(file));
}

void openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free number, which is `fd`: the ones below it are open.
    const int got = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    if (got >= 0 && got != fd) ::close(got);
  }
}

}  // namespace korvath
