#include "text/ascii.h"

#include <gtest/gtest.h>

namespace korvath::text {
namespace {

TEST(ASCIICase, FoldsOnlyASCIILetters) {
  EXPECT_EQ(toLowerASCII("HTTPS://Ex-AMPLE.com:443/\xC3\x89"), "https://ex-ample.com:443/\xC3\x89");
  EXPECT_TRUE(equalFoldASCII("Content-TYPE", "content-type"));
  EXPECT_TRUE(equalFoldASCII("", ""));
  EXPECT_FALSE(equalFoldASCII("utf-8", "utf-16"));
  EXPECT_FALSE(equalFoldASCII("\xC3\x89", "\xC3\xA9"));  // É and é: not ASCII
  EXPECT_FALSE(equalFoldASCII("[", "{"));                // 0x5B and 0x7B differ by 0x20 too
}

}  // namespace
}  // namespace korvath::text
