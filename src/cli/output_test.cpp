/*
 * Checks FdOutput on real descriptors: a device that refuses data must yield an error that names
 * the output, and a pipe must receive several writes joined in order.
 */
#include "cli/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace korvath::cli {
namespace {

TEST(FdOutput, ReportsAFailedWrite) {
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FdOutput out(fd, "standard output");
  auto r = out.write("zones\n");
  ::close(fd);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "write standard output: no space left on device");
}

TEST(FdOutput, WritesEverything) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  FdOutput out(pipeFds[1], "pipe");
  ASSERT_TRUE(out.write("hello ").ok());
  ASSERT_TRUE(out.write("").ok());
  ASSERT_TRUE(out.write("world").ok());
  ::close(pipeFds[1]);
  char buf[32] = {};
  // One read() is enough: the eleven bytes already wait in the pipe's buffer, which holds them
  // without a reader.
  ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
  ::close(pipeFds[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "hello world");
}

}  // namespace
}  // namespace korvath::cli
