// Tests of the safe read and write wrappers, the safe descriptors and number-to-text.
#include "support/safe_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/inttostr.h"

namespace {

// Any real write to descriptor -1 would set errno to EBADF, so an errno still at 0 shows that a
// zero length makes no failing system call.
TEST(FullWrite, NothingToWriteTouchesNoDescriptor) {
  errno = 0;
  EXPECT_EQ(full_write(-1, "x", 0), 0u);
  EXPECT_EQ(errno, 0);
}

// A failure shows as a short count with errno set, not as -1. /dev/full refuses the very first
// write with ENOSPC, so the count is 0.
TEST(FullWrite, FullDeviceWritesNothingAndSaysWhy) {
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  char buf[4096] = {};
  errno = 0;
  EXPECT_EQ(full_write(fd, buf, sizeof buf), 0u);
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
}

TEST(FullWrite, ClosedPipeFailsWithTheWriteError) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  // The default action of SIGPIPE would end the whole test program before write could return
  // EPIPE. The disposition belongs to the process, so the old one is put back below.
  void (*old)(int) = signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(full_write(p[1], "abc", 3), 0u);
  EXPECT_EQ(errno, EPIPE);
  signal(SIGPIPE, old);
  close(p[1]);
}

// More than a pipe holds, so full_write has to loop over partial writes while a
// child drains the other end.
TEST(FullWrite, LargeBufferReachesTheReaderWhole) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string data(1 << 20, '\0');
  // The factor 7 repeats every 256 bytes, and i / 4096 shifts each block by one more: byte 0 is 0
  // and byte 4096 is 1. A lost or swapped block therefore changes the data.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + i / 4096);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's own copy of the write end would keep its read from ever reporting the end of the
    // data.
    close(p[1]);
    std::string got;
    char buf[8192];
    ssize_t n;
    while ((n = safe_read(p[0], buf, sizeof buf)) > 0) got.append(buf, n);
    _exit(n == 0 && got == data ? 0 : 1);
  }
  close(p[0]);
  EXPECT_EQ(full_write(p[1], data.data(), data.size()), data.size());
  // This close must come before waitpid: the child reads until the end of the pipe, so waiting
  // first would block both processes.
  close(p[1]);
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Empty but needed: by default SIGUSR1 ends the process, and an ignored signal would not interrupt
// the read.
void on_usr1(int) {}

// The child signals only once the parent sleeps in read, so the read is the
// one interrupted.
TEST(SafeRead, InterruptedReadIsRepeated) {
  struct sigaction sa = {}, old;
  sa.sa_handler = on_usr1;  // no SA_RESTART: read fails with EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t parent = getpid();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string stat_path = "/proc/" + std::to_string(parent) + "/stat";
    for (;;) {
      FILE *f = fopen(stat_path.c_str(), "r");
      char state = 0;
      if (f) {
        if (fscanf(f, "%*d (%*[^)]) %c", &state) != 1) state = 0;
        fclose(f);
      }
      if (state == 'S') break;
      sched_yield();
    }
    // Signal first, data second: with the data already there, the read could return 2 without
    // having been interrupted.
    kill(parent, SIGUSR1);
    _exit(write(p[1], "ok", 2) == 2 ? 0 : 1);
  }
  char buf[8];
  EXPECT_EQ(safe_read(p[0], buf, sizeof buf), 2);
  EXPECT_EQ(memcmp(buf, "ok", 2), 0);
  int status;
  waitpid(child, &status, 0);
  sigaction(SIGUSR1, &old, nullptr);
  close(p[0]);
  close(p[1]);
}

TEST(FdSafer, StandardDescriptorIsMovedAndClosed) {
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  int fd = open("/dev/null", O_RDONLY);
  // Puts a known open file on descriptor 0, however the test program was started; saved brings the
  // original back at the end.
  ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
  close(fd);
  int moved = fd_safer(STDIN_FILENO);
  EXPECT_GT(moved, STDERR_FILENO);
  errno = 0;
  EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  close(moved);
  ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
  close(saved);
}

TEST(FdSafer, OtherDescriptorsAreReturnedUnchanged) {
  EXPECT_EQ(fd_safer(-1), -1);
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GT(fd, STDERR_FILENO);
  EXPECT_EQ(fd_safer(fd), fd);
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  close(fd);
}

TEST(OpendirSafer, StreamStaysOffTheStandardDescriptors) {
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  // With 0 free, a plain opendir would get it, since the system hands out the lowest free
  // descriptor.
  close(STDIN_FILENO);
  DIR *dp = opendir_safer(".");
  ASSERT_NE(dp, nullptr);
  EXPECT_GT(dirfd(dp), STDERR_FILENO);
  EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFD), -1);
  EXPECT_NE(readdir(dp), nullptr);
  closedir(dp);
  ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
  close(saved);
}

TEST(IntToStr, TextEndsAtTheLastByteOfTheBuffer) {
  struct {
    intmax_t value;
    char const *text;
  } const signed_cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {1234567890, "1234567890"},
      {INTMAX_MAX, "9223372036854775807"},
      {INTMAX_MIN, "-9223372036854775808"},
  };
  for (auto const &c : signed_cases) {
    char buf[UINTMAX_STRSIZE_BOUND];
    char *p = imaxtostr(c.value, buf);
    EXPECT_STREQ(p, c.text);
    // The digits are stored backwards from the end, so the text starts at p and not at buf: for 7,
    // p is two bytes before the end of the buffer.
    EXPECT_EQ(p + strlen(p), buf + UINTMAX_STRSIZE_BOUND - 1);
    EXPECT_STREQ(offtostr(c.value, buf), c.text);
  }
  struct {
    uintmax_t value;
    char const *text;
  } const unsigned_cases[] = {
      {0, "0"},
      {10, "10"},
      {UINTMAX_MAX, "18446744073709551615"},
  };
  for (auto const &c : unsigned_cases) {
    char buf[UINTMAX_STRSIZE_BOUND];
    char *p = umaxtostr(c.value, buf);
    EXPECT_STREQ(p, c.text);
    EXPECT_EQ(p + strlen(p), buf + UINTMAX_STRSIZE_BOUND - 1);
  }
}

}  // namespace
