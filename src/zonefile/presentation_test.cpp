#include "zonefile/presentation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace korvath::zonefile {
namespace {

std::string libcText(const uint8_t* bytes, size_t size) {
  char buf[INET6_ADDRSTRLEN] = {};
  EXPECT_NE(inet_ntop(size == 4 ? AF_INET : AF_INET6, bytes, buf, sizeof buf), nullptr);
  return buf;
}

TEST(AddressText, WritesWhatTheCLibraryWrites) {
  // The cases the rules turn on: runs of zero words (none, one, ties, at either end, all), the
  // dotted quad of mapped and of old compatible addresses, and the words that stay hex.
  const char* const samples[] = {
      "::",
      "::1",
      "::2",
      "1::",
      "1:0:0:2::3",
      "1::2:0:0:3",
      "1:0:2:0:3:0:4:0",
      "0:1:0:0:0:1:0:0",
      "::ffff:192.0.2.1",
      "::192.0.2.1",
      "::ffff:0:1",
      "::fffe:192.0.2.1",
      "::1:ffff:192.0.2.1",
      "64:ff9b::192.0.2.1",
      "2001:db8::1",
      "2001:db8:0:0:1:0:0:1",
      "fe80::1:2:3:4",
      "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
      "::0.0.1.0",
      "::ffff:0.0.0.0",
  };
  std::array<uint8_t, 16> b{};
  for (const char* text : samples) {
    ASSERT_EQ(inet_pton(AF_INET6, text, b.data()), 1) << text;
    EXPECT_EQ(addressText(b.data(), 16), libcText(b.data(), 16)) << text;
  }
  // Random addresses whose words are mostly 0, 1 or ffff, so that every shape of run comes up.
  std::mt19937 random(7);
  const uint16_t likely[] = {0, 0, 0, 1, 0xffff, 0x0a0b};
  for (int n = 0; n < 200000; ++n) {
    for (int i = 0; i < 8; ++i) {
      const uint16_t w = random() % 4 == 0 ? static_cast<uint16_t>(random())
                                           : likely[random() % std::size(likely)];
      b[2 * i] = static_cast<uint8_t>(w >> 8);
      b[2 * i + 1] = static_cast<uint8_t>(w);
    }
    ASSERT_EQ(addressText(b.data(), 16), libcText(b.data(), 16));
    ASSERT_EQ(addressText(b.data(), 4), libcText(b.data(), 4));
  }
}

}  // namespace
}  // namespace korvath::zonefile
