/*
 * Exercises the bounded file readers and the errno texts against real files, links, pipes and
 * devices. The fixture gives its tests a fresh temporary directory, where they build what they
 * need before reading it. Successful reads are compared byte for byte and refusals by their whole
 * message, so a change of wording in the readers fails here too.
 */
#include "base/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace korvath {
namespace {

class ReadRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name over the trailing X's, so the template has to be a
    // modifiable string.
    std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                       std::string("/korvath-base-XXXXXX");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
  }

  std::string dir_;
};

TEST_F(ReadRegularFileTest, ReadsRegularFilesThroughLinks) {
  write("plain", "A=1\n");
  ASSERT_EQ(::chmod(file("plain").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("plain", file("link").c_str()), 0);
  for (const char* name : {"plain", "link"}) {
    // The limit equals the four bytes of the file, which shows that the bound itself is still
    // accepted.
    auto got = readRegularFile(file(name), "a test file", 4);
    ASSERT_TRUE(got.ok()) << got.error().text();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->bytes, "A=1\n");
    EXPECT_EQ((*got)->permissions, 0640u);
  }
  // stat() follows the link and fails with ENOENT, so a dangling link gives the same empty
  // optional as a missing file.
  ASSERT_EQ(::symlink("nowhere", file("dangling").c_str()), 0);
  for (const char* name : {"missing", "dangling"}) {
    auto got = readRegularFile(file(name), "a test file");
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_FALSE(got->has_value());
  }
}

// Anything but a regular file of bounded size is refused before it is read: a FIFO would block
// forever and /dev/zero would never end.
TEST_F(ReadRegularFileTest, RefusesWhatIsNotABoundedRegularFile) {
  ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", file("zero").c_str()), 0);
  ASSERT_EQ(::mkdir(file("dir").c_str(), 0700), 0);
  // Two MiB against a limit of 1 << 20, which the message renders as 1 MiB because it divides
  // evenly.
  write("big", std::string(2 << 20, 'x'));
  write("plain", "");
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {file("fifo"), file("fifo") + " is not a regular file, expected a test file"},
      {file("zero"), file("zero") + " is not a regular file, expected a test file"},
      {file("dir"), file("dir") + " is a directory, expected a test file"},
      {file("big"), file("big") + " is larger than 1 MiB, too large for a test file"},
      {file("plain") + "/x", "read " + file("plain") + "/x: not a directory"},
  };
  for (const auto& c : cases) {
    auto got = readRegularFile(c.path, "a test file", 1 << 20);
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.error().text(), c.want);
  }
}

// readAll takes what a path gives, pipes included, and stops past its bound.
TEST_F(ReadRegularFileTest, ReadAllReadsPipesToTheirEndAndStopsPastItsBound) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The write end is closed before reading, because readAll() would otherwise wait for an end that
  // never comes.
  ASSERT_EQ(::write(fds[1], "$TTL 60\n", 8), 8);
  ::close(fds[1]);
  auto piped = readAll("/dev/fd/" + std::to_string(fds[0]), 16);
  ::close(fds[0]);
  ASSERT_TRUE(piped.ok()) << piped.error().text();
  EXPECT_EQ(*piped, "$TTL 60\n");

  write("four", "1234");
  EXPECT_EQ(readAll(file("four"), 4).value(), "1234");
  ASSERT_EQ(::mkdir(file("dir").c_str(), 0700), 0);
  // The file of four bytes fails on its first read, as 4 > 3. From /dev/zero, sixteen full reads
  // of 64 KiB reach 1 MiB and the next one is refused.
  const struct {
    std::string path;
    size_t most;
    std::string want;
  } cases[] = {
      {file("four"), 3, "read " + file("four") + ": larger than 3 bytes"},
      {"/dev/zero", 1 << 20, "read /dev/zero: larger than 1 MiB"},
      {file("dir"), 1 << 20, "read " + file("dir") + ": is a directory"},
      {file("missing"), 1 << 20, "read " + file("missing") + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    auto got = readAll(c.path, c.most);
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.error().text(), c.want);
  }
}

// Only the first letter is lowered: "No such file" becomes "no such file".
TEST(ErrnoTextTest, IsLowerCase) {
  EXPECT_EQ(errnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(systemError(EACCES).text(), "permission denied");
}

}  // namespace
}  // namespace korvath
