/*
 * Checks that type ids and set numbers treat spellings of one type or name alike, and that adding
 * counts records while looking up does not.
 */
#include "api/record_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvath::api {
namespace {

TEST(SetNumbers, OneNumberPerNameAndTypeAsDNSComparesThem) {
  TypeTable types;
  for (const char* t : {"a", "TXT", "Mx", "A"}) types.note(t);
  types.sort();
  EXPECT_EQ(types.id("a"), types.id("A"));
  EXPECT_NE(types.id("A"), types.id("TXT"));
  // The four notes leave A, MX and TXT, with ids 0, 1 and 2.
  EXPECT_EQ(types.name(types.id("mx")), "MX");

  // Enough sets that the table probes past taken slots.
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("host" + std::to_string(i));
  // The hosts and three www sets make 103 sets; room for 104 gives 256 slots.
  SetNumbers sets(names.size() + 4, names.size());
  for (const std::string& n : names) sets.add(n, types.id("A"));
  const uint32_t www = sets.add("www", types.id("A"));
  EXPECT_EQ(sets.add("WWW", types.id("a")), www);
  EXPECT_EQ(sets.add("w\\119w", types.id("A")), www);  // an escape spells the same name
  EXPECT_NE(sets.add("www", types.id("TXT")), www);
  EXPECT_NE(sets.add("www.", types.id("A")), www);
  EXPECT_EQ(sets.counts()[www], 3u);
  EXPECT_EQ(sets.key(www).name(), "www");  // the first spelling stays

  EXPECT_EQ(sets.find("Www", types.id("A")), www);
  EXPECT_EQ(sets.find("host42", types.id("A")), sets.find("HOST42", types.id("A")));
  EXPECT_EQ(sets.find("host42", types.id("MX")), kNoSet);
  EXPECT_EQ(sets.find("ww", types.id("A")), kNoSet);
  EXPECT_EQ(sets.counts()[www], 3u);  // finding counts nothing
}

}  // namespace
}  // namespace korvath::api
