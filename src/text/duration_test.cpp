/*
 * Runs parseDuration() over a table of texts it must accept, with the exact milliseconds, and a
 * table of texts it must refuse, with the whole error message, which also pins the check that
 * stops each one.
 */
#include "text/duration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvath::text {
namespace {

using std::chrono::milliseconds;

TEST(Duration, AsPeopleWriteThem) {
  const std::vector<std::pair<std::string, milliseconds>> good = {
      {"30s", milliseconds(30000)},   {"1500ms", milliseconds(1500)},  {"2m", milliseconds(120000)},
      {"1m30s", milliseconds(90000)}, {"1.5s", milliseconds(1500)},    {"10", milliseconds(10000)},
      {"0.5", milliseconds(500)},     {"24h", milliseconds(86400000)},
  };
  for (const auto& [in, want] : good) {
    auto got = parseDuration(in);
    ASSERT_TRUE(got) << in << ": " << got.error().text();
    EXPECT_EQ(*got, want) << in;
  }
  // The ten nines fail on readNumber()'s limit of nine digits, before the 24-hour check is
  // reached. In "1 s" the unit runs up to the next digit or point, so the space belongs to it and
  // " s" is unknown.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "invalid duration \"\": it is empty"},
      {"5x", "invalid duration \"5x\": unknown unit \"x\", use ms, s, m or h"},
      {"s", "invalid duration \"s\": a number must come before each unit"},
      {"1m30", "invalid duration \"1m30\": a unit must follow each number"},
      {"0s", "invalid duration \"0s\": it must be at least 1ms"},
      {"-1s", "invalid duration \"-1s\": a number must come before each unit"},
      {"25h", "invalid duration \"25h\": it is over 24 hours"},
      {"9999999999s", "invalid duration \"9999999999s\": a number must come before each unit"},
      {"1 s", "invalid duration \"1 s\": unknown unit \" s\", use ms, s, m or h"},
  };
  for (const auto& [in, want] : bad) {
    auto got = parseDuration(in);
    EXPECT_EQ(got ? "<no error>" : got.error().text(), want) << in;
  }
}

}  // namespace
}  // namespace korvath::text
