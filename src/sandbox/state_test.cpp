/*
 * Exercises the encoding and reading of the state and the atomic file writing beneath it. Encoding
 * is judged by reading the text back, refusals by the full message with its position, and file
 * operations by what is left on disk as well as by their result. Tests that touch files make a
 * TempFolder of their own, so they share no state and need no order.
 */
#include "sandbox/state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/atomic_file.h"

namespace korvath::sandbox {
namespace {

class TempFolder {
 public:
  TempFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "sandbox-state-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer; path_
    // takes a copy before `t` goes.
    path_ = mkdtemp(t.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads the bytes unchanged; a file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(State, EncodingReadsBackToTheSameZones) {
  auto zones = seedZones();
  api::Zone odd;
  odd.Name = "odd.example";
  odd.SystemNS = "ns2.example.net.";
  // Covers what JSON must escape (quote, backslash, control bytes) and text beyond ASCII.
  // \xEF\xBF\xBD is U+FFFD, a valid character that must not be taken for a decoding failure. The
  // zero TTL and preference are left out of the text and have to come back as 0.
  odd.RRs = {{"q", "TXT", "quote \" backslash \\ tab\t nl\n cr\r bell\x07 é \xEF\xBF\xBD", 0, 0},
             {"", "MX", "mx.odd.example.", -5, 65535}};
  zones.push_back(odd);
  // An empty system_ns is accepted, since just its key is required.
  zones.push_back(api::Zone{"empty.example", "", "", std::nullopt, {}});

  auto back = decodeState(encodeState(zones));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, zones);

  auto none = decodeState(encodeState({}));
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_TRUE(none->empty());
}

TEST(State, SeedIsOneDocumentationZoneWithTheUsualRecords) {
  auto zones = seedZones();
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0].Name, "example.com");
  EXPECT_FALSE(zones[0].SystemNS.empty());
  std::vector<std::string> apexTypes;
  for (const auto& r : zones[0].RRs) {
    // Skips the www and mail addresses, so the order compared below is that of the apex records.
    if (r.Name.empty()) apexTypes.push_back(r.Type);
  }
  EXPECT_EQ(apexTypes, (std::vector<std::string>{"A", "TXT", "MX"}));
}

TEST(State, RefusesFilesThatAreNotAState) {
  // A missing key is reported at the object that lacks it, a wrong kind at the value. In the
  // version 2 case the key ends at column 10 and the 2 stands at column 13.
  const struct {
    std::string in;
    std::string err;
  } cases[] = {
      {"[]", "line 1, column 1: expected an object"},
      {"{\"zones\": []}", "line 1, column 1: state: missing key \"version\""},
      {"{\"version\": 2, \"zones\": []}",
       "line 1, column 13: unsupported version 2; this sandbox reads version 1"},
      {"{\"version\": 1}", "line 1, column 1: state: missing key \"zones\""},
      {"{\"version\": 1, \"zones\": [], \"extra\": 0}",
       "line 1, column 38: state: unknown key \"extra\""},
      {"{\"version\": 1, \"zones\": {}}", "line 1, column 25: state.zones: expected an array"},
      {"{\"version\": 1, \"zones\": [{\"system_ns\": \"\"}]}",
       "line 1, column 26: zones[0]: missing key \"name\""},
      {"{\"version\": 1, \"zones\": [{\"name\": \"\", \"system_ns\": \"\"}]}",
       "line 1, column 26: zones[0].name: must not be empty"},
      {"{\"version\": 1, \"zones\": [{\"name\": \"a\", \"system_ns\": \"\", \"records\": "
       "[{\"name\": "
       "\"\", \"type\": \"A\", \"value\": \"x\", \"ttl\": \"60\"}]}]}",
       "line 1, column 116: zones[0].records[0].ttl: expected a whole number"},
      {"{\"version\": 1, \"zones\": [{\"name\": \"a\", \"system_ns\": \"\", \"records\": "
       "[{\"name\": "
       "\"\", \"value\": \"x\"}]}]}",
       "line 1, column 69: zones[0].records[0]: missing key \"type\""},
      {"{\"version\": 1, \"zones\": [{\"name\": \"a\", \"system_ns\": \"\"}, {\"name\": \"A.\", "
       "\"system_ns\": \"\"}]}",
       "line 1, column 58: zones[1]: zone \"A.\" is listed twice"},
  };
  for (const auto& c : cases) {
    auto zones = decodeState(c.in);
    ASSERT_FALSE(zones.ok()) << c.in;
    EXPECT_EQ(zones.error().text(), c.err) << c.in;
  }
}

TEST(State, LoadSeedsOnlyWhenTheFileIsMissing) {
  TempFolder dir;
  auto fresh = loadState(dir.file("state.json"));
  ASSERT_TRUE(fresh.ok()) << fresh.error().text();
  EXPECT_TRUE(fresh->seeded);
  EXPECT_EQ(fresh->zones, seedZones());

  // A torn or empty file is reported with its name, and left as it is.
  for (std::string bad : {"", "{\"version\": 1, \"zones\": ["}) {
    // The temporary stream is closed at the end of the statement, so loadState finds all of the
    // text in the file.
    std::ofstream(dir.file("state.json"), std::ios::binary) << bad;
    auto loaded = loadState(dir.file("state.json"));
    ASSERT_FALSE(loaded.ok());
    // rfind from position 0 can match just at the start, which makes this a prefix test that
    // leaves the column open.
    EXPECT_EQ(loaded.error().text().rfind("state file " + dir.file("state.json") + ": line 1, ", 0),
              0u)
        << loaded.error().text();
    EXPECT_EQ(slurp(dir.file("state.json")), bad);
  }

  // A saved list without zones must load as empty; taking it for a missing file would bring
  // example.com back.
  ASSERT_TRUE(saveState(dir.file("state.json"), {}).ok());
  auto saved = loadState(dir.file("state.json"));
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_FALSE(saved->seeded);
  EXPECT_TRUE(saved->zones.empty());
}

TEST(WriteFileAtomic, ReplacesTheFileWholeAndKeepsItsMode) {
  TempFolder dir;
  const std::string path = dir.file("f.json");
  ASSERT_TRUE(writeFileAtomic(path, "one").ok());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the mode. A new file is readable and writable by
  // its owner alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // A temporary left by a writer that was killed is simply replaced.
  std::ofstream(path + ".tmp") << "stale partial writ";
  ASSERT_TRUE(writeFileAtomic(path, "two").ok());
  // The stale text is longer than "two", so writing over it without truncating would leave "twole
  // partial writ".
  EXPECT_EQ(slurp(path), "two");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mode is that of the file replaced, not the 0600 of a new one.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(WriteFileAtomic, NeverWritesThroughALinkAtTheTemporaryName) {
  TempFolder dir;
  const std::string path = dir.file("f.json");
  ASSERT_TRUE(writeFileAtomic(path, "old").ok());
  std::ofstream(dir.file("victim")) << "keep";
  ASSERT_EQ(symlink(dir.file("victim").c_str(), (path + ".tmp").c_str()), 0);

  // The link is taken away like any temporary left behind, and the file made anew.
  auto r = writeFileAtomic(path, "new");
  ASSERT_TRUE(r.ok()) << r.error().text();
  // Opening the link for writing would have put "new" into this file.
  EXPECT_EQ(slurp(dir.file("victim")), "keep");
  EXPECT_EQ(slurp(path), "new");
  // Renaming the link itself into place would leave a symlink at `path`.
  EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST(WriteFileAtomic, ReportsAFolderThatIsNotThere) {
  TempFolder dir;
  auto r = writeFileAtomic(dir.file("missing/f.json"), "x");
  ASSERT_FALSE(r.ok());
  // The message names the temporary, because creating it is the step that fails.
  EXPECT_EQ(r.error().text(),
            "create " + dir.file("missing/f.json") + ".tmp: no such file or directory");
}

}  // namespace
}  // namespace korvath::sandbox
