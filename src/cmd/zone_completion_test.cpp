/*
 * Checks zone completion on two levels: the cache functions called directly on a folder, and whole
 * command lines completed against a gateway that the test runs. CacheHome points $XDG_CACHE_HOME
 * at a temporary folder, which keeps the user's own cache out of the tests. The fixture compares
 * the raw output of a completion with the number of requests that reached the gateway, which tells
 * a cached list from a fetched one. Steps within a test build on each other, as the first fetch
 * fills the cache for the next.
 */
#include "cmd/zone_completion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/action_rig.h"
#include "sandbox/state.h"

namespace korvath::cmd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A temporary $XDG_CACHE_HOME for the test, and the environment as it was afterwards.
class CacheHome {
 public:
  CacheHome() {
    std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                       std::string("/korvath-cache-XXXXXX");
    // mkdtemp writes the chosen name over the XXXXXX in place, so the template is a mutable
    // string.
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    // An unset variable leaves old_ without a value, which the destructor tells apart from one set
    // to an empty string.
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
    ::setenv("XDG_CACHE_HOME", path_.c_str(), 1);
  }
  ~CacheHome() {
    if (old_) {
      ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
    fs::remove_all(path_);
  }
  CacheHome(const CacheHome&) = delete;
  CacheHome& operator=(const CacheHome&) = delete;

  const std::string& path() const { return path_; }
  std::string folder() const { return path_ + "/korvath-dns"; }

 private:
  std::string path_;
  std::optional<std::string> old_;
};

// The mode of the path itself, as lstat does not follow a link; 0 when it cannot be read.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ZoneCache, PrivateFilesKeyedWithoutTheSecret) {
  CacheHome home;
  EXPECT_EQ(cacheFolder(), home.folder());
  const std::string account = "https://gw.example/\nme\n10";
  ASSERT_TRUE(
      writeZoneCache(home.folder(), account, {"example.com", "bad\x1b[2J", "b.example"}).ok());
  EXPECT_EQ(modeOf(home.folder()), 0700u);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(home.folder())) {
    files.push_back(e.path().filename());
    EXPECT_EQ(modeOf(e.path()), 0600u);
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with("zones-")) << files[0];
  EXPECT_EQ(files[0].find("gw"), std::string::npos);

  // Names that would move a terminal's cursor are never offered.
  EXPECT_EQ(readZoneCache(home.folder(), account, 60s),
            (std::vector<std::string>{"example.com", "b.example"}));
  // The age must be below the limit, so a limit of zero refuses even a file written just now.
  EXPECT_EQ(readZoneCache(home.folder(), account, 0s), std::nullopt);  // too old
  EXPECT_EQ(readZoneCache(home.folder(), "https://gw.example/\nyou\n10", 60s), std::nullopt);

  // A folder that others may enter is narrowed; one that is a link is not used.
  ASSERT_EQ(::chmod(home.folder().c_str(), 0755), 0);
  // Reading narrows too: 0755 & 077 is 055, not zero, so the folder is set to 0700 and the read
  // goes on.
  EXPECT_TRUE(readZoneCache(home.folder(), account, 60s).has_value());
  EXPECT_EQ(modeOf(home.folder()), 0700u);
  const std::string link = home.path() + "/link";
  ASSERT_EQ(::symlink(home.folder().c_str(), link.c_str()), 0);
  EXPECT_EQ(readZoneCache(link, account, 60s), std::nullopt);
  // mkdir on the link fails with EEXIST, which is let pass; the check for a private folder then
  // refuses it.
  EXPECT_FALSE(writeZoneCache(link, account, {"example.com"}).ok());
}

TEST(ZoneCache, RelativeCacheHomeIsIgnored) {
  CacheHome home;
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
  const char* h = std::getenv("HOME");
  EXPECT_EQ(cacheFolder(),
            h != nullptr && h[0] == '/' ? std::string(h) + "/.cache/korvath-dns" : std::string());
}

class ZoneCompletion : public ::testing::Test {
 protected:
  ZoneCompletion() {
    // The first seeded zone is copied under two more names, so that "ex" matches two zones,
    // "example.o" one and "o" one.
    std::vector<api::Zone> zones = sandbox::seedZones();
    zones.push_back(zones.front());
    zones.back().Name = "example.org";
    zones.push_back(zones.front());
    zones.back().Name = "other.net";
    rig_.sandbox = std::make_shared<testgw::SandboxHandler>(
        sandbox::Login{.User = "u", .Password = "p", .Context = "c", .Token = ""}, zones);
    rig_.gw.setHandler(rig_.sandbox);
    // The endpoint is part of the name, so --endpoint alone leads to another cache file.
    rig_.runtime.account = [](const Settings& s) -> korvath::Expected<std::string> {
      return "test\n" + s.endpoint;
    };
  }

  std::string answer(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"__completeNoDesc"};
    args.insert(args.end(), words.begin(), words.end());
    auto r = rig_.run(args);
    EXPECT_TRUE(r.result.ok());
    return r.out;
  }
  size_t requests() const { return rig_.gw.requests().size(); }

  // Declared before rig_, so the temporary cache is in place before the rig is made and goes after
  // it.
  CacheHome home_;
  ActionRig rig_;
};

TEST_F(ZoneCompletion, ZoneArgumentsFromTheCacheOnceFetched) {
  EXPECT_EQ(answer({"records", "list", ""}), "example.com\nexample.org\nother.net\n:4\n");
  EXPECT_EQ(requests(), 1u);
  // Every command whose first argument is a zone, from the cache: no request.
  EXPECT_EQ(answer({"records", "list", "ex"}), "example.com\nexample.org\n:4\n");
  // "A" is the value of --type, so "o" is still the first argument, the zone.
  EXPECT_EQ(answer({"records", "set", "--type", "A", "o"}), "other.net\n:4\n");
  EXPECT_EQ(answer({"records", "delete", "nosuch"}), ":4\n");
  EXPECT_EQ(answer({"records", "export", "example.o"}), "example.org\n:4\n");
  EXPECT_EQ(answer({"records", "apply", ""}), "example.com\nexample.org\nother.net\n:4\n");
  EXPECT_EQ(requests(), 1u);

  // Not a zone: the file of apply, the folder of export, the commands without a zone.
  EXPECT_EQ(answer({"records", "apply", "example.com", ""}), ":0\n");
  EXPECT_EQ(answer({"records", "export", "--all", "--dir", ""}), ":16\n");
  // With --all the completer returns an empty list, not nullopt, so the answer differs from the
  // ":0" for the file of apply.
  EXPECT_EQ(answer({"records", "export", "--all", ""}), ":4\n");
  EXPECT_EQ(answer({"zones", ""}), ":0\n");
  EXPECT_EQ(requests(), 1u);

  // Another account has a cache of its own.
  EXPECT_EQ(answer({"--endpoint", "http://other.example/", "records", "list", ""}),
            "example.com\nexample.org\nother.net\n:4\n");
  EXPECT_EQ(requests(), 2u);
}

TEST_F(ZoneCompletion, AnOldListWhenTheGatewayFails) {
  ASSERT_TRUE(writeZoneCache(home_.folder(), "test\n", {"cached.example"}).ok());
  // Aged past freshness.
  const auto old = fs::last_write_time(fs::directory_iterator(home_.folder())->path());
  // One hour back is past the five minutes of kZoneCacheFresh, yet young enough for the fallback.
  for (const auto& e : fs::directory_iterator(home_.folder())) {
    fs::last_write_time(e.path(), old - std::chrono::hours(1));
  }
  rig_.gw.setHandler([](const testgw::Received&, const korvath::Expected<api::Request>&) {
    testgw::Reply r;
    r.status = 503;
    r.body = "unavailable";
    return r;
  });
  EXPECT_EQ(answer({"records", "list", ""}), "cached.example\n:4\n");
  const size_t asked = requests();
  EXPECT_GE(asked, 1u);

  // Without an account there is nothing to ask: the shell offers file names, as before.
  rig_.runtime.account = nullptr;
  // Completion gives up before it looks for a cache, so the old list is not offered either.
  EXPECT_EQ(answer({"records", "list", ""}), ":0\n");
  EXPECT_EQ(requests(), asked);
}

}  // namespace
}  // namespace korvath::cmd
