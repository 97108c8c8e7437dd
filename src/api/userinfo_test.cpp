#include "api/userinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace korvath::api {
namespace {

TEST(MaskUserInfo, EverythingBeforeTheLastAtOfTheAuthority) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://u:p@h/", "http://xxxxx@h/"},
      {"http://u:p@w@h:1/x@y", "http://xxxxx@h:1/x@y"},
      {"Post \"https://p@h\": proxy 'socks5://a:b@c:1' refused",
       "Post \"https://xxxxx@h\": proxy 'socks5://xxxxx@c:1' refused"},
      {"http://h/?q=a@b", "http://h/?q=a@b"},
      {"no URL here, mail a@b", "no URL here, mail a@b"},
      // "?" and "#" may stand in a password: they do not end the authority.
      {"two: http://a@h/ and https://b:c@i#f@g", "two: http://xxxxx@h/ and https://xxxxx@g"},
      {"parse \"http://u:pw#1@host/\": bad port", "parse \"http://xxxxx@host/\": bad port"},
      {"http://u:p?w@h", "http://xxxxx@h"},
      {"http://h:1 refused, mail a@b", "http://h:1 refused, mail a@b"},
      {"already http://xxxxx@h/", "already http://xxxxx@h/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(maskUserInfo(in), want) << in;
}

TEST(MaskURL, HidesTheFrontOfAnyURL) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://gateway.example/", "https://gateway.example/"},
      {"https://u:pw@gateway.example/", "https://xxxxx@gateway.example/"},
      {"u:pw123@127.0.0.1:1", "xxxxx@127.0.0.1:1"},
      {"http://u:pw#1@host/", "http://xxxxx@host/"},
      {"http://u:p/w?x y@host:8/p", "http://xxxxx@host:8/p"},
      {"HTTP://u:p\"w@host", "HTTP://xxxxx@host"},
      {"pw@", "xxxxx@"},
      {"@host", "xxxxx@host"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(maskURL(in), want) << in;
    EXPECT_EQ(maskUserInfo(maskURL(in)), maskURL(in)) << "masking twice changes nothing: " << in;
  }
}

}  // namespace
}  // namespace korvath::api
