#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/system.h"

namespace korvath {

namespace {

Error failure(std::string_view what, const std::string& path, int err) {
  return Error::wrap(std::string(what) + " " + path, systemError(err));
}

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The path that a chain of symbolic links at `path` ends in, which may not exist yet; `path`
// itself when it is no link. Links in the folders on the way need no care: renaming works
// through them.
korvath::Expected<std::string> finalTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return failure("look at", path, errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return failure("read link", path, errno);
    target.resize(static_cast<size_t>(n));
    if (target.empty() || target[0] != '/') {
      std::string relative = std::move(target);
      target = folderOf(path);
      if (target != "/") target += '/';
      target += relative;
    }
    path = std::move(target);
  }
  return failure("follow", path, ELOOP);
}

// Closes on every path out of a function.
class FD {
 public:
  explicit FD(int fd) : fd_(fd) {}
  FD(const FD&) = delete;
  FD& operator=(const FD&) = delete;
  ~FD() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error that close may carry for delayed writes.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

korvath::Expected<void> writeFileAtomic(const std::string& link, std::string_view content,
                                        unsigned newMode) {
  // A link is written through: its target is replaced, in the target's folder, and the link
  // stays as it is.
  KORVATH_TRY(const std::string path, finalTarget(link));
  const std::string tmp = path + ".tmp";

  std::optional<mode_t> keep;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) keep = st.st_mode & 07777;

  // A new temporary every time, so that it has the mode it is made with. O_EXCL also never
  // writes through a link planted at the predictable name.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return failure("remove", tmp, errno);
  FD fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               static_cast<mode_t>(keep ? 0600 : newMode & 0777)));
  if (fd.get() < 0) return failure("create", tmp, errno);

  auto abandon = [&](std::string_view what, int err) {
    ::unlink(tmp.c_str());
    return failure(what, tmp, err);
  };
  if (keep && ::fchmod(fd.get(), *keep) != 0) return abandon("chmod", errno);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return abandon("sync", errno);
  if (int err = fd.close(); err != 0) return abandon("close", err);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon("rename", errno);

  // The rename is done; a failure to flush the folder is still reported, since the new file
  // might not survive a power loss, although it is the one that readers now see.
  const std::string folder = folderOf(path);
  FD dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failure("open folder", folder, errno);
  if (::fsync(dir.get()) != 0) return failure("sync folder", folder, errno);
  return {};
}

}  // namespace korvath
