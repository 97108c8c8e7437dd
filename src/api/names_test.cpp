#include "api/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvath::api {
namespace {

TEST(Names, OneNameInEverySpelling) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"www", "WWW", true},
      {"sp\\032ace", "sp ace", true},
      {"sp\\032ace", "SP\\ ACE", true},
      {"\\065", "a", true},     // an escaped capital is still a letter
      {"a\\.b", "a.b", false},  // an escaped dot is no label dot
      {"a\\046b", "a\\.b", true},
      {"a\\\\b", "a\\092b", true},
      {"\\256", "256", true},   // no byte: the backslash escapes the "2" alone
      {"x\\", "x\\092", true},  // a final backslash stands for itself
      {"é", "É", false},        // ASCII letters alone ignore case
      {"www", "www.", false},
      {"", "", true},
      {"ab", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameName(c.a, c.b), c.same) << c.a << " ~ " << c.b;
    EXPECT_EQ(canonicalName(c.a) == canonicalName(c.b), c.same) << c.a << " ~ " << c.b;
    if (c.same) {
      EXPECT_EQ(nameHash(c.a), nameHash(c.b)) << c.a << " ~ " << c.b;
    }
  }
  EXPECT_EQ(canonicalName("Sp\\ Ace.Example"), "sp\\032ace.example");
  EXPECT_EQ(canonicalName("a\\.b\\\\c"), "a\\046b\\092c");
  EXPECT_NE(nameHash("a.b"), nameHash("a\\.b"));
}

TEST(Names, LabelsAndTheFinalDot) {
  using Labels = std::vector<std::string_view>;
  EXPECT_EQ(nameLabels("www.example.com"), (Labels{"www", "example", "com"}));
  EXPECT_EQ(nameLabels("www.example.com."), (Labels{"www", "example", "com"}));
  EXPECT_EQ(nameLabels("a\\.b.c"), (Labels{"a\\.b", "c"}));
  EXPECT_EQ(nameLabels(".a"), (Labels{"", "a"}));
  EXPECT_EQ(nameLabels(""), Labels{});

  EXPECT_TRUE(endsInLabelDot("www."));
  EXPECT_TRUE(endsInLabelDot("www\\\\."));
  EXPECT_FALSE(endsInLabelDot("www\\."));
  EXPECT_FALSE(endsInLabelDot("www"));
}

}  // namespace
}  // namespace korvath::api
