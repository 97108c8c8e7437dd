#include "cli/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace korvath::cli {
namespace {

using namespace std::chrono_literals;

// Collects what is written and says it is a terminal of the given width.
class Terminal final : public Output {
 public:
  explicit Terminal(size_t width) : width_(width) {}
  korvath::Expected<void> write(std::string_view text) override {
    text_.append(text);
    return {};
  }
  size_t terminalWidth() const override { return width_; }
  std::string take() { return std::exchange(text_, {}); }

 private:
  size_t width_;
  std::string text_;
};

struct FakeClock {
  Progress::Clock::time_point t{};
  Progress::Now now() {
    return [this] { return t; };
  }
};

TEST(Progress, RedrawsOneLineInPlaceAndErasesIt) {
  Terminal term(80);
  FakeClock clock;
  {
    Progress p(term, "zone", 200, 350ms, clock.now());
    p.item(0, "example.com");
    EXPECT_EQ(term.take(), "\rzone 1 of 200  example.com  0:00 elapsed, about 1:10 left");
    clock.t += 61s;
    p.item(171, "b.org");
    // Blanks cover the end of the longer line before.
    EXPECT_EQ(term.take(), "\rzone 172 of 200  b.org  1:01 elapsed, about 0:10 left    ");
    p.clear();
    EXPECT_EQ(term.take(), "\r" + std::string(53, ' ') + "\r");
    p.clear();
    EXPECT_EQ(term.take(), "");  // nothing drawn, nothing to erase
    p.item(199, "c.example");
    term.take();
  }
  // Gone when the run ends.
  EXPECT_EQ(term.take(), "\r" + std::string(57, ' ') + "\r");
}

TEST(Progress, FitsTheTerminalAndShowsNoControls) {
  Terminal term(60);
  FakeClock clock;
  Progress p(term, "zone", 3, 350ms, clock.now());
  p.item(0, "a-very-long-zone-name-that-does-not-fit.example");
  // One column short of the width, so that the line never wraps; the name gives way.
  EXPECT_EQ(term.take(), "\rzone 1 of 3  a-very-long-zon  0:00 elapsed, about 0:01 left");
  p.item(1, "bücher-und-zeitschriften.example");
  EXPECT_EQ(term.take(), "\rzone 2 of 3  bücher-und-zeit  0:00 elapsed, about 0:00 left");

  p.item(1, "evil\x1b[2J\r.example");
  EXPECT_EQ(term.take().find('\x1b'), std::string::npos);

  Terminal narrow(10);
  Progress q(narrow, "zone", 3, 350ms, clock.now());
  q.item(0, "bücher.example");
  EXPECT_EQ(narrow.take(), "\rzone 1 of");
}

TEST(Progress, WritesNothingWhereThereIsNoTerminal) {
  StringOutput pipe;
  {
    Progress p(pipe, "zone", 2, 350ms);
    p.item(0, "example.com");
    p.item(1, "example.org");
    p.clear();
  }
  EXPECT_EQ(pipe.text(), "");
}

TEST(Progress, ClockText) {
  const std::pair<std::chrono::seconds, const char*> cases[] = {
      {0s, "0:00"},     {9s, "0:09"},       {70s, "1:10"},
      {3599s, "59:59"}, {3600s, "1:00:00"}, {-5s, "0:00"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(clockText(d), text) << d.count();
}

}  // namespace
}  // namespace korvath::cli
