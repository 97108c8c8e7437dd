#include "api/shared_pace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace korvath::api {
namespace {

// The folder exists (made 0700 when it did not), is a real folder, the user's own and shut to
// everyone else.
bool privateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// A short stable name for the account: FNV-1a over endpoint and user, in hexadecimal.
std::string accountKey(const std::string& endpoint, const std::string& user) {
  uint64_t h = 14695981039346656037ULL;
  auto mix = [&h](std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ULL;
    }
  };
  mix(endpoint);
  mix(std::string_view("\n", 1));
  mix(user);
  std::array<char, 17> hex{};
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    hex[static_cast<size_t>(i)] = kDigits[h & 0xF];
    h >>= 4;
  }
  return std::string(hex.data(), 16);
}

// How far ahead of now a recorded grant may lie before it is taken for one of an earlier boot.
constexpr std::chrono::minutes kFarAhead{1};

// Holds the file's lock for as long as it lives.
class Locked {
 public:
  explicit Locked(int fd) : fd_(fd) {
    int rc = 0;
    do {
      rc = ::flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    ok_ = rc == 0;
  }
  ~Locked() {
    if (ok_) ::flock(fd_, LOCK_UN);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

// The user's own regular file at `path`, opened (made 0600 when missing); -1 when there is none.
int openPrivateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::shared_ptr<SharedPace> SharedPace::forAccount(const std::string& endpoint,
                                                   const std::string& user) {
  return std::shared_ptr<SharedPace>(new SharedPace(endpoint, user));
}

std::shared_ptr<SharedPace> SharedPace::open(const std::string& path) {
  const int fd = openPrivateFile(path);
  if (fd < 0) return nullptr;
  return std::shared_ptr<SharedPace>(new SharedPace(fd));
}

SharedPace::~SharedPace() {
  if (fd_ >= 0) ::close(fd_);
}

bool SharedPace::ready() {
  if (fd_ != kUnopened) return fd_ >= 0;
  fd_ = -1;
  std::string folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' &&
      privateFolder(std::string(runtime) + "/korvath-dns")) {
    folder = std::string(runtime) + "/korvath-dns";
  } else {
    folder = "/tmp/korvath-dns-" + std::to_string(::geteuid());
    if (!privateFolder(folder)) return false;
  }
  fd_ = openPrivateFile(folder + "/pace-" + accountKey(endpoint_, user_));
  return fd_ >= 0;
}

std::optional<SharedPace::Clock::time_point> SharedPace::reserve(Clock::time_point now,
                                                                 Clock::duration interval,
                                                                 Clock::time_point notAfter) {
  if (!ready()) return std::nullopt;
  const Locked lock(fd_);
  if (!lock.ok()) return std::nullopt;

  // The last grant as nanoseconds of the monotonic clock, eight bytes in the machine's order.
  int64_t last = 0;
  const ssize_t got = ::pread(fd_, &last, sizeof last, 0);
  if (got < 0) return std::nullopt;
  Clock::time_point grant = now;
  if (got == static_cast<ssize_t>(sizeof last)) {
    const Clock::time_point previous{std::chrono::nanoseconds(last)};
    // Runs waiting side by side book grants ahead of now, a turn each; one more than a minute
    // ahead comes from an earlier boot (the file outlived it) and is forgotten.
    if (previous <= now + kFarAhead && previous + interval > now) grant = previous + interval;
  }
  if (grant > notAfter) return grant;
  const int64_t next =
      std::chrono::duration_cast<std::chrono::nanoseconds>(grant.time_since_epoch()).count();
  if (::pwrite(fd_, &next, sizeof next, 0) != static_cast<ssize_t>(sizeof next)) {
    return std::nullopt;
  }
  return grant;
}

}  // namespace korvath::api
