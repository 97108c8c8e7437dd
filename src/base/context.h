// The request context handed to every gateway operation: a cancellation signal with an optional
// deadline. The command line passes Context::background(), which never ends.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace korvath {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Never cancelled, no deadline.
  static Context background() { return Context(); }

  // A child that also ends at `deadline`.
  Context withDeadline(Clock::time_point deadline) const {
    Context c = *this;
    if (!c.deadline_ || deadline < *c.deadline_) c.deadline_ = deadline;
    return c;
  }

  // A context and the function that cancels it (and every copy of it).
  static Context cancellable() {
    Context c;
    c.cancelled_ = std::make_shared<std::atomic<bool>>(false);
    return c;
  }
  void cancel() const {
    if (cancelled_) cancelled_->store(true);
  }

  const std::optional<Clock::time_point>& deadline() const { return deadline_; }

  // Empty while the context lives; otherwise why it ended.
  std::optional<std::string> err() const {
    if (cancelled_ && cancelled_->load()) return std::string("context canceled");
    if (deadline_ && Clock::now() >= *deadline_) return std::string("context deadline exceeded");
    return std::nullopt;
  }

 private:
  Context() = default;
  std::optional<Clock::time_point> deadline_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace korvath
