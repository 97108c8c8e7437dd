// A one-line progress display for a run over many items, on a terminal only: "zone 3 of 20
// example.com  0:02 elapsed, about 0:06 left". Each new item redraws the line in place with a
// carriage return, and the display erases itself when the run ends, so it leaves nothing behind
// in the terminal's scrollback. On anything that is not a terminal it writes nothing at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "cli/output.h"

namespace korvath::cli {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // `noun` names one item ("zone"); `perItem` is the least time an item takes (a pace that the
  // run cannot beat), from which the time left is estimated. The clock starts now.
  Progress(Output& out, std::string noun, size_t total, Clock::duration perItem,
           Now now = Clock::now);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { clear(); }

  // Shows that item `index` (from 0) of the total, called `label`, is under way.
  void item(size_t index, std::string_view label);
  // Erases the line, so that other output can follow; the next item() draws it again.
  void clear();

 private:
  Output& out_;
  std::string noun_;
  size_t total_;
  Clock::duration perItem_;
  Now now_;
  Clock::time_point start_;
  size_t width_;      // of the terminal; 0: not a terminal, draw nothing
  size_t drawn_ = 0;  // code points of the line now on the terminal
};

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(std::chrono::seconds d);

}  // namespace korvath::cli
