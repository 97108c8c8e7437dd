/*
 * Runs the file-backed pace on real files in throwaway folders, first directly, then beneath two
 * limiters, then with paths it must refuse, and last with the files it places for accounts itself.
 * The direct calls pass made-up times to reserve(), so grants can be compared exactly and nothing
 * sleeps. The limiters read the real clock but only note their waits. The last test changes
 * XDG_RUNTIME_DIR for the whole process and puts it back at its end.
 */
#include "api/shared_pace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/limiter.h"

namespace korvath::api {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = SharedPace::Clock;

// A fresh folder of the test's own, removed afterwards.
struct TempDir {
  TempDir() {
    // mkdtemp writes the final name over the X's, so it needs a buffer of its own that can be
    // changed.
    std::string tmpl = (fs::temp_directory_path() / "korvath-pace-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

TEST(SharedPace, RunsOfOneAccountTakeTurns) {
  TempDir dir;
  const std::string file = dir.path + "/pace";
  // Each open() gets its own descriptor of the same file, so the two lock against each other and
  // share the record as two processes would.
  auto a = SharedPace::open(file);
  auto b = SharedPace::open(file);
  ASSERT_TRUE(a && b);
  const Clock::time_point t0 = Clock::now();
  // The new file holds no grant yet, so the first request goes at once and t0 is recorded.
  EXPECT_EQ(a->reserve(t0, 350ms), t0);
  EXPECT_EQ(b->reserve(t0, 350ms), t0 + 350ms);
  // The last grant is t0 + 350ms, so the next is 350 ms after that, not after the time of asking.
  EXPECT_EQ(a->reserve(t0 + 100ms, 350ms), t0 + 700ms);
  // A grant past the caller's deadline is told but not recorded.
  EXPECT_EQ(b->reserve(t0 + 100ms, 350ms, t0 + 500ms), t0 + 1050ms);
  // The record still says t0 + 700ms; one interval later is t0 + 1050ms, already past at t0 + 2s,
  // so the grant is the time of asking.
  EXPECT_EQ(b->reserve(t0 + 2s, 350ms), t0 + 2s);
  // A grant far ahead of now is from an earlier boot and is forgotten.
  EXPECT_EQ(a->reserve(t0 - 1h, 350ms), t0 - 1h);
}

TEST(SharedPace, TwoLimitersOfOneAccountKeepThePaceTogether) {
  TempDir dir;
  const std::string file = dir.path + "/pace";
  std::vector<Limiter::Clock::duration> waits;
  auto limiter = [&] {
    return std::make_unique<Limiter>([] { return Limiter::Clock::now(); },
                                     [&waits](const Context&, Limiter::Clock::duration d) {
                                       // The wait is noted and not slept, so hardly any time
                                       // passes between the two calls below.
                                       waits.push_back(d);
                                       return std::optional<std::string>();
                                     },
                                     SharedPace::open(file));
  };
  auto first = limiter();
  auto second = limiter();
  ASSERT_TRUE(first->wait(Context::background()));
  ASSERT_TRUE(second->wait(Context::background()));
  ASSERT_EQ(waits.size(), 1u);  // the first goes at once, the second waits for its turn
  // The second grant lies 350 ms after the first, and the wait is that less the time since spent;
  // the lower bound leaves 50 ms for a slow machine.
  EXPECT_GT(waits[0], 300ms);
  EXPECT_LE(waits[0], 350ms);
}

TEST(SharedPace, AFileThatCannotBeUsedIsNoError) {
  TempDir dir;
  // The file is made when missing, but not the folder above it.
  EXPECT_EQ(SharedPace::open(dir.path + "/missing/pace"), nullptr);
  EXPECT_EQ(SharedPace::open(dir.path), nullptr);  // a folder
  // The link's target does not exist: if the link were followed, the file would be made there and
  // the open would succeed.
  fs::create_symlink(dir.path + "/elsewhere", dir.path + "/link");
  EXPECT_EQ(SharedPace::open(dir.path + "/link"), nullptr);

  // A limiter without its file paces on its own.
  std::vector<Limiter::Clock::duration> waits;
  Limiter alone([] { return Limiter::Clock::now(); },
                [&waits](const Context&, Limiter::Clock::duration d) {
                  waits.push_back(d);
                  return std::optional<std::string>();
                },
                nullptr);
  ASSERT_TRUE(alone.wait(Context::background()));
  ASSERT_TRUE(alone.wait(Context::background()));
  EXPECT_EQ(waits.size(), 1u);
}

TEST(SharedPace, TheAccountsFileLivesInAPrivateFolder) {
  TempDir dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied before setenv, which may invalidate the pointer from getenv; nullopt keeps "unset"
  // apart from "set but empty".
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
  auto pace = SharedPace::forAccount("https://gw.test/", "ops");
  EXPECT_FALSE(fs::exists(dir.path + "/korvath-dns")) << "nothing happens before the first grant";
  auto same = SharedPace::forAccount("https://gw.test/", "ops");
  auto other = SharedPace::forAccount("https://gw.test/", "dev");
  ASSERT_TRUE(pace && same && other);
  const Clock::time_point t0 = Clock::now();
  EXPECT_EQ(pace->reserve(t0, 350ms), t0);
  // The same endpoint and user give the same file name, so this separate object finds the grant
  // recorded just before.
  EXPECT_EQ(same->reserve(t0, 350ms), t0 + 350ms);
  EXPECT_EQ(other->reserve(t0, 350ms), t0);  // another account keeps its own pace

  struct stat st {};
  ASSERT_EQ(::stat((dir.path + "/korvath-dns").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Two files are here by now, one for each user.
  for (const auto& entry : fs::directory_iterator(dir.path + "/korvath-dns")) {
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
  }

  // A folder that others may enter is not used; the one in /tmp is taken instead (or none).
  ::chmod((dir.path + "/korvath-dns").c_str(), 0755);
  // Made anew and empty, so that any file found at the end must come from the reserve() below.
  fs::remove_all(dir.path + "/korvath-dns/");
  fs::create_directory(dir.path + "/korvath-dns");
  ::chmod((dir.path + "/korvath-dns").c_str(), 0777);
  (void)SharedPace::forAccount("https://gw.test/", "ops")->reserve(Clock::now(), 350ms);
  EXPECT_TRUE(fs::is_empty(dir.path + "/korvath-dns"));

  // Later tests in this process see the environment as it was.
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace korvath::api
