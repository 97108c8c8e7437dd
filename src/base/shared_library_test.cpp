/*
 * Checks against the real dynamic loader that a failed open carries its reason and that resolve()
 * fills pointers or records missing names.
 */
#include "base/shared_library.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace korvath {
namespace {

TEST(SharedLibrary, AMissingLibraryFailsWithTheLoadersReason) {
  auto lib = SharedLibrary::open("libkorvath-absent.so.9");
  ASSERT_FALSE(lib.ok());
  EXPECT_NE(lib.error().text().find("libkorvath-absent.so.9"), std::string::npos)
      << lib.error().text();
}

TEST(SharedLibrary, ResolvesFunctionsAndListsTheMissingOnes) {
  auto lib = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(lib.ok()) << lib.error().text();
  // Both pointers start null, so the checks below show which of them resolve() set.
  size_t (*length)(const char*) = nullptr;
  int (*absent)() = nullptr;
  lib->resolve("strlen", length);
  EXPECT_EQ(lib->missing(), "");
  // Two misses are needed to see the separator, which is added only when a name is already listed.
  lib->resolve("korvath_absent_one", absent);
  lib->resolve("korvath_absent_two", absent);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(lib->missing(), "korvath_absent_one, korvath_absent_two");
}

}  // namespace
}  // namespace korvath
