// What the gateway client tells the person at the terminal while it works. Nothing below the
// command line prints: the client hands its notices to the reporter the command line gave it.
#pragma once

#include <functional>
#include <string>

namespace korvath::api {

enum class NoticeKind {
  Progress,  // what the client is doing about a passing fault (a retry): for a watching user
  Outcome,   // what a write turned out to do when its answer was in doubt: always worth a line
};

// Takes one line, without its line break.
using Reporter = std::function<void(NoticeKind, const std::string& line)>;

}  // namespace korvath::api
