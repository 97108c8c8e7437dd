// The pace of an account shared by every run of it on this machine: the time of the last grant
// of the limiter lives in a small file, locked with flock while a run reads and moves it, so that
// runs started side by side (xargs -P, two hooks at once) keep their requests apart too.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace korvath::api {

class SharedPace {
 public:
  using Clock = std::chrono::steady_clock;  // the boot's monotonic clock: one for all processes

  // The file of the account `user` at `endpoint`: in $XDG_RUNTIME_DIR/korvath-dns, else in the
  // private folder /tmp/korvath-dns-<uid>. Nothing is looked at before the first reserve(), so
  // making a client stays free of input and output. When no usable file can be had (a folder or
  // file that is not the user's own, or not private) reserve() gives nothing: the pace then holds
  // within the process only, and that is no error.
  static std::shared_ptr<SharedPace> forAccount(const std::string& endpoint,
                                                const std::string& user);
  // The file at `path`, made when missing; nothing when it cannot be used.
  static std::shared_ptr<SharedPace> open(const std::string& path);

  ~SharedPace();
  SharedPace(const SharedPace&) = delete;
  SharedPace& operator=(const SharedPace&) = delete;

  // Under the file's lock: the grant of a request asked at `now`, `interval` after the last grant
  // any run recorded, or `now` when that is later. Records it when it is no later than
  // `notAfter`. Nothing when the file fails: the caller paces on its own.
  std::optional<Clock::time_point> reserve(Clock::time_point now, Clock::duration interval,
                                           Clock::time_point notAfter = Clock::time_point::max());

 private:
  explicit SharedPace(int fd) : fd_(fd) {}
  SharedPace(std::string endpoint, std::string user)
      : fd_(kUnopened), endpoint_(std::move(endpoint)), user_(std::move(user)) {}
  // Opens the account's file the first time; false when it cannot be used.
  bool ready();

  static constexpr int kUnopened = -2;
  int fd_;  // -1 once the file turned out unusable
  std::string endpoint_;
  std::string user_;
};

}  // namespace korvath::api
