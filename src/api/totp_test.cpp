/*
 * Checks the codes in two independent ways, against published vectors and against an installed
 * tool, and the base32 decoder against a table of good and bad secrets. The vectors use a raw key,
 * so they test the code alone; the comparison with the tool starts from a base32 secret and so
 * covers decoding, step counting and the code together.
 */
#include "api/totp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/process.h"

namespace korvath::api {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

system_clock::time_point at(int64_t unixSeconds) {
  return system_clock::time_point(seconds(unixSeconds));
}

// RFC 6238, appendix B: the SHA-1 rows, eight digits, with the key "12345678901234567890".
TEST(Totp, TheRFCsTestVectors) {
  const std::string key = "12345678901234567890";
  const std::pair<int64_t, std::string> cases[] = {
      {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
      {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
  };
  for (const auto& [t, want] : cases) {
    // The step is worked out here rather than by totpCounter, so a failure points at hotpCode
    // itself.
    auto code = hotpCode(key, static_cast<uint64_t>(t) / 30, 8);
    ASSERT_TRUE(code.ok()) << code.error().text();
    EXPECT_EQ(*code, want) << t;
    if (t > 4102444800) continue;  // beyond what the system clock holds in nanoseconds
    auto six = totpCode(key, at(t));
    ASSERT_TRUE(six.ok()) << six.error().text();
    // Both codes are remainders of the same value, by 10^6 and by 10^8, so the six digits are the
    // last six of the eight: 94287082 gives 287082.
    EXPECT_EQ(*six, want.substr(2)) << t;
  }
}

TEST(Totp, Base32AsAuthenticatorAppsWriteIt) {
  struct Case {
    std::string secret;
    std::string key;  // empty: an error
  };
  const Case cases[] = {
      {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", "12345678901234567890"},
      {"gezd gnbv gy3t qojq gezd gnbv gy3t qojq", "12345678901234567890"},
      {"MZXW6===", "foo"},
      {"MZXW6YQ=", "foob"},
      {"MZXW6YQ", "foob"},
      {"MZXW6YTB", "fooba"},
      {"MZXW6YTBOI======", "foobar"},
      {"", ""},
      {"====", ""},
      {"M", ""},  // five bits: not a whole byte
      {"MZXW1YQ=", ""},
      {"MZXW-6YQ=", ""},
      {"MZ=XW6YQ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secret);
    auto key = decodeBase32(c.secret);
    if (c.key.empty()) {
      ASSERT_FALSE(key.ok());
      // The longer refused secrets begin with "MZ", so finding it in the message would mean that
      // the secret was quoted.
      EXPECT_EQ(key.error().text().find("MZ"), std::string::npos) << "no error quotes the secret";
      continue;
    }
    ASSERT_TRUE(key.ok()) << key.error().text();
    EXPECT_EQ(*key, c.key);
  }
}

// Codes agree with oathtool's, a tool that no one here wrote, at times across many steps.
TEST(Totp, AgreesWithOathtool) {
  if (::access("/usr/bin/oathtool", X_OK) != 0)
    GTEST_SKIP() << "oathtool is not installed (make deps)";
  // Sixteen digits of five bits make exactly ten bytes, so no bits are left over.
  const std::string secret = "JBFHX9CSUMMI2IFV";
  auto key = decodeBase32(secret);
  ASSERT_TRUE(key.ok());
  // 0 and 29 share step 0 and 30 opens step 1, which tests both sides of a boundary.
  for (int64_t t : {int64_t{0}, int64_t{29}, int64_t{30}, int64_t{1111111111}, int64_t{1781234567},
                    int64_t{4102444800}}) {
    auto r = testgw::runProcess("/usr/bin/oathtool",
                                {"--totp", "-b", secret, "-N", "@" + std::to_string(t)}, {}, "/");
    // Checked first, so that a failed run shows the tool's own error text instead of a mismatch of
    // codes.
    ASSERT_EQ(r.status, 0) << r.err;
    auto code = totpCode(*key, at(t));
    ASSERT_TRUE(code.ok()) << code.error().text();
    // The tool ends its output with a newline, which the code lacks.
    EXPECT_EQ(*code + "\n", r.out) << t;
  }
}

}  // namespace
}  // namespace korvath::api
