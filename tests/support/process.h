// Running a program as a child process for end-to-end tests: a clean environment, a working
// directory of its own, the given arguments; its output and exit status captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sandbox/login.h"

namespace korvath::testgw {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(std::string_view name) const;
  // Writes `content` to the file `name` inside the directory with the permission bits `mode`.
  void write(std::string_view name, std::string_view content, mode_t mode = 0600) const;

 private:
  std::string path_;
};

struct ProcessResult {
  int status = -1;  // the exit status; 128 + the signal number when a signal ended it
  std::string out;  // standard output
  std::string err;  // standard error
  bool timedOut = false;
};

// Runs `program` (a path, or a name looked up in this process's PATH) with `args` in `cwd`,
// with exactly the environment `env`, standard input empty. A child still running after
// `timeout` is killed.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& cwd,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The built binary in a sandbox of its own: its own working directory and an environment that
// holds only what the test puts there.
class BinaryRunner {
 public:
  explicit BinaryRunner(std::string binary) : binary_(std::move(binary)) {}

  TempDir& dir() { return dir_; }
  BinaryRunner& setenv(const std::string& name, const std::string& value) {
    env_[name] = value;
    return *this;
  }
  // The settings of an account in the environment: its user, password and context, and the
  // gateway at `endpoint`.
  BinaryRunner& account(const sandbox::Login& login, const std::string& endpoint) {
    return setenv("KORVATH_USER", login.User)
        .setenv("KORVATH_PASSWORD", login.Password)
        .setenv("KORVATH_CONTEXT", login.Context)
        .setenv("KORVATH_ENDPOINT", endpoint);
  }
  BinaryRunner& unsetenv(const std::string& name) {
    env_.erase(name);
    return *this;
  }
  const std::map<std::string, std::string>& env() const { return env_; }

  ProcessResult run(const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    return runProcess(binary_, args, env_, dir_.path(), timeout);
  }

 private:
  std::string binary_;
  TempDir dir_;
  std::map<std::string, std::string> env_;
};

}  // namespace korvath::testgw
