/*
 * Runs child processes and manages scratch directories for tests, reporting system failures as
 * exceptions that carry errno. A run sets up two pipes, spawns the child on them, drains both
 * streams in one poll loop until they end or time runs out, then reaps the child and translates
 * its wait status. The pipe ends are held by scoped owners, so an exception on the way still
 * closes them.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace korvath::testgw {
namespace {

// Reads errno as the failed call left it, so call it before anything else can overwrite that
// value.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Setting -1 makes a second reset harmless, so a descriptor closed early is not closed again by
  // the destructor.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/korvath-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, which is why it gets the string's writable
  // buffer and why path_ is taken from templ only afterwards.
  if (::mkdtemp(templ.data()) == nullptr) fail("mkdtemp " + templ);
  path_ = templ;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::write(std::string_view name, std::string_view content, mode_t mode) const {
  const std::string p = file(name);
  {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) fail("open " + p);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!f) fail("write " + p);
  }
  // The inner scope has closed the stream by now. Setting the mode explicitly makes it exact
  // whatever the umask, and doing it last allows a mode without write permission, such as 0400.
  if (::chmod(p.c_str(), mode) != 0) fail("chmod " + p);
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& cwd,
                         std::chrono::milliseconds timeout) {
  int outFds[2], errFds[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 below do
  // not inherit the flag, so descriptors 1 and 2 stay open there.
  if (::pipe2(outFds, O_CLOEXEC) != 0) fail("pipe2");
  Fd outRead(outFds[0]), outWrite(outFds[1]);
  if (::pipe2(errFds, O_CLOEXEC) != 0) fail("pipe2");
  Fd errRead(errFds[0]), errWrite(errFds[1]);

  std::vector<std::string> argStore;
  argStore.push_back(program);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argStore is complete, since a later push_back could move the
  // strings and leave them dangling. The same holds for envStore.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  pid_t pid = -1;
  const bool search = program.find('/') == std::string::npos;
  const int rc =
      search ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
             : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno, so it is copied there for
  // fail().
  if (rc != 0) {
    errno = rc;
    fail("spawn " + program);
  }
  // The parent must drop its write ends, or the reads below would never see end of stream after
  // the child exits.
  outWrite.reset();
  errWrite.reset();

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::array<pollfd, 2> fds = {pollfd{outRead.get(), POLLIN, 0}, pollfd{errRead.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks = {&result.out, &result.err};
  int open = 2;
  char buf[65536];
  // Watching both pipes together keeps the child from blocking on a full stderr pipe while the
  // parent waits on stdout, or the reverse. The time left is computed anew each round, so steady
  // output does not extend the deadline.
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      // poll ignores negative descriptors, so a finished stream drops out. A hang-up without data
      // also sets revents, and the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of stream; the Fd still owns and closes it
        --open;
      }
    }
  }

  int status = 0;
  // Also reached after a timeout kill, so the child is reaped and leaves no zombie; it then
  // normally reports 128 + 9 = 137.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace korvath::testgw
