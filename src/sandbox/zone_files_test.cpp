/*
 * Checks loadZoneFiles with real files in /tmp. One test loads a good file into a list that
 * already holds zones, the other runs a table of faulty arguments and expects an error and an
 * untouched list. Both start from the same zone text, to which some faulty files add a line.
 */
#include "sandbox/zone_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace korvath::sandbox {
namespace {

// A master file in the test's temporary folder, removed afterwards.
class ZoneFile {
 public:
  explicit ZoneFile(std::string_view text) {
    char name[] = "/tmp/korvath-zone-XXXXXX";
    // mkstemp creates the file and fills in the name; the descriptor is closed because the stream
    // below opens the file by name.
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~ZoneFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Has six lines, so a line added after it is number 7 in errors. mx1 has no final dot and is
// completed with the zone's name.
const char kZone[] = R"($TTL 3600
@ IN SOA ns1.korvath.example. host\.master.example.org. 1 7200 900 1209600 300
@ NS ns1.korvath.example.
@ MX 10 mx1
@ MX 20 mx2
www 60 A 192.0.2.10
)";

TEST(LoadZoneFiles, ReplacesAZoneOfTheSameNameAndAddsOthers) {
  ZoneFile file(kZone);
  std::vector<api::Zone> zones = {
      {"example.com", "", "old.example.", std::nullopt, {{"x", "A", "192.0.2.99", 0, 0}}},
      {"keep.example", "", "ns.keep.example.", std::nullopt, {}}};
  // The final dot of "example.com." must not keep it from matching the zone that is there.
  auto loaded = loadZoneFiles(zones, {"example.com.=" + file.path(), "new.example=" + file.path()});
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  ASSERT_EQ(zones.size(), 3u);
  const std::vector<api::Record> records = {{"", "NS", "ns1.korvath.example.", 3600, 0},
                                            {"", "MX", "mx1.example.com.", 3600, 10},
                                            {"", "MX", "mx2.example.com.", 3600, 20},
                                            {"www", "A", "192.0.2.10", 60, 0}};
  // The SOA's last number, 300, becomes the TTL, and its serial 1 is not kept. The escaped dot in
  // host\.master stays in the mailbox name, while the first plain dot becomes the @.
  EXPECT_EQ(zones[0],
            (api::Zone{"example.com", "", "ns1.korvath.example.",
                       api::SOA{300, 7200, 900, 1209600, "host.master@example.org"}, records}));
  EXPECT_EQ(zones[1].Name, "keep.example");
  EXPECT_EQ(zones[2].Name, "new.example");
  EXPECT_EQ(zones[2].RRs.at(1).Value, "mx1.new.example.");
}

TEST(LoadZoneFiles, AFaultLoadsNothing) {
  ZoneFile good(kZone);
  // 2147483648 is 2^31, one above the largest TTL allowed.
  ZoneFile bad(std::string(kZone) + "big 2147483648 A 192.0.2.1\n");
  ZoneFile noSOA("www 60 A 192.0.2.1\n");
  ZoneFile syntax(std::string(kZone) + "www A 192.0.2.\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"example.com=" + good.path(), "example.com=" + bad.path()},
       bad.path() + ":7: TTL 2147483648 is out of range 0 to 2147483647"},
      {{"example.com=" + noSOA.path()}, noSOA.path() + ": no SOA record for zone example.com"},
      {{"example.com=" + syntax.path()}, syntax.path() + ":7: "},
      {{"example.com"},
       "--zone wants zone=file, such as example.com=example.com.zone, not \"example.com\""},
      {{"example.com=/nonexistent/zone"}, "read /nonexistent/zone: no such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<api::Zone> zones;
    auto loaded = loadZoneFiles(zones, c.args);
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().text().starts_with(c.error)) << loaded.error().text();
    // In the first case the good file was read before the bad one, and still nothing may have been
    // added.
    EXPECT_TRUE(zones.empty());
  }
}

}  // namespace
}  // namespace korvath::sandbox
