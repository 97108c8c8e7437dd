#include "api/wire_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace korvath::api {
namespace {

// countLines reads eight bytes at a time; bytes next to a line feed in value (0x0B, 0x09, 0x8A)
// and runs of them around the word's edges are where such a count goes wrong.
TEST(CountLines, AgreesWithCountingByteByByte) {
  const char alphabet[] = {'\n', '\x0B', '\x09', '\x8A', '\xFF', '\0', 'a', '\x0A'};
  uint32_t x = 1;
  for (int round = 0; round < 5000; ++round) {
    x = x * 1103515245u + 12345u;
    std::string s(static_cast<size_t>(x >> 16) % 41, '\0');
    for (char& c : s) {
      x = x * 1103515245u + 12345u;
      c = alphabet[(x >> 16) % sizeof alphabet];
    }
    ASSERT_EQ(countLines(s), static_cast<size_t>(std::count(s.begin(), s.end(), '\n')))
        << testing::PrintToString(s);
  }
  EXPECT_EQ(countLines(std::string(1000, '\n')), 1000u);
}

// The lines of offsets ahead of what is kept are not told; those after it are, in any order.
TEST(Window, TellsLinesOfWhatItKeeps) {
  Window w;
  const std::string line(99, 'x');  // 100 bytes with its line feed
  for (int i = 0; i < 3000; ++i) w.add(line + "\n");
  ASSERT_EQ(w.size(), 300000u);
  EXPECT_EQ(w.lastLine(), 3001u);
  EXPECT_EQ(w.lineAt(0), std::nullopt);
  EXPECT_EQ(w.from(0), std::nullopt);
  EXPECT_EQ(w.lineAt(299999), 3000u);
  EXPECT_EQ(w.lineAt(250050), 2501u);  // back again
  EXPECT_EQ(w.lineAt(300000), 3001u);
  EXPECT_EQ(w.lineAt(300001), std::nullopt);
  EXPECT_EQ(w.from(299990)->size(), 10u);
}

}  // namespace
}  // namespace korvath::api
