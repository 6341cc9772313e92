// The reporters of failed system calls, the run status and the warning mask.
#include "lib/paxerror.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "lib/paxexit.h"
#include "src/misc.h"
#include "src/warning.h"
#include "support/progname.h"
#include "support/quotearg.h"

namespace {
// Each test sets errno, calls one or more reporters and compares everything they wrote to stderr
// in one piece, so the order and the line ends count too.
class Reporters : public testing::Test {
 protected:
  void SetUp() override {
    set_program_name("zunk");
    set_quoting_style(nullptr, escape_quoting_style);
    // The status is a process-wide variable that never falls by itself, so a value left by an
    // earlier test would hide a missing raise.
    exit_status = 0;
    testing::internal::CaptureStderr();
  }
  // This ends the capture begun in SetUp. A test calls it once, or starts a new capture first.
  std::string captured() { return testing::internal::GetCapturedStderr(); }
};

TEST_F(Reporters, ErrorEscapesTheColonAndRaisesTheStatus) {
  errno = ENOENT;
  open_error("a:b");
  EXPECT_EQ(captured(), "zunk: a\\:b: Cannot open: No such file or directory\n");
  EXPECT_EQ(exit_status, 2);
}

TEST_F(Reporters, WarningLeavesTheStatus) {
  errno = EACCES;
  open_warn("f");
  EXPECT_EQ(captured(), "zunk: f: Warning: Cannot open: Permission denied\n");
  EXPECT_EQ(exit_status, 0);
}

// One errno serves all three calls, so a reporter has to leave it as it found it. The rows 1, 0
// and 2 pin the singular and both plurals.
TEST_F(Reporters, DetailsWithByteCounts) {
  errno = EIO;
  read_error_details("f", 1024, 1);
  read_warn_details("f", 0, 0);
  read_error_details("f", 7, 2);
  EXPECT_EQ(captured(),
            "zunk: f: Read error at byte 1024, while reading 1 byte: Input/output error\n"
            "zunk: f: Warning: Read error at byte 0, while reading 0 bytes: Input/output error\n"
            "zunk: f: Read error at byte 7, while reading 2 bytes: Input/output error\n");
}

// Nothing written counts as a failed call and ends with the errno text. A partial count, 100 of
// 512, is reported as a short write without it, although errno is still ENOSPC.
TEST_F(Reporters, WriteDetails) {
  errno = ENOSPC;
  write_error_details("f", 0, 512);
  write_error_details("f", 100, 512);
  EXPECT_EQ(captured(),
            "zunk: f: Cannot write: No space left on device\n"
            "zunk: f: Wrote only 100 of 512 bytes\n");
  EXPECT_EQ(exit_status, 2);
}

// The second argument heads the message and gets the colon rule, while the first is quoted inside
// the text, where an apostrophe gets the backslash.
TEST_F(Reporters, LinksQuoteTheTargetInside) {
  errno = EPERM;
  link_error("t'x", "n");
  symlink_error("c", "n:m");
  EXPECT_EQ(captured(),
            "zunk: n: Cannot hard link to `t\\'x': Operation not permitted\n"
            "zunk: n\\:m: Cannot create symlink to `c': Operation not permitted\n");
}

// The mode is printed as nine letters with no file type. The all-ones uid is expected as 2^64 - 1,
// not 4294967295, so it has to be widened as -1.
TEST_F(Reporters, ModeAndOwnership) {
  errno = EPERM;
  chmod_error_details("f", 04755);
  chown_error_details("f", static_cast<uid_t>(-1), 5);
  EXPECT_EQ(captured(),
            "zunk: f: Cannot change mode to rwsr-xr-x: Operation not permitted\n"
            "zunk: f: Cannot change ownership to uid 18446744073709551615, gid 5: "
            "Operation not permitted\n");
}

// A name that vanished below the top level is a difference; anything else is the
// reporter's business.
TEST_F(Reporters, RemovedBeforeRead) {
  // The row with WARN_FILE_REMOVED cleared expects no text but still status 1: the mask silences
  // the message, not the difference.
  struct {
    bool dir, top_level;
    int err;
    uint32_t mask;
    char const *message;
    int status;
  } const cases[] = {
      {false, false, ENOENT, WARN_ALL, "zunk: a\\:b: File removed before we read it\n", 1},
      {true, false, ENOENT, WARN_ALL, "zunk: a\\:b: Directory removed before we read it\n", 1},
      {false, false, ENOENT, WARN_ALL & ~WARN_FILE_REMOVED, "", 1},
      {false, true, ENOENT, WARN_ALL, "zunk: a\\:b: Cannot stat: No such file or directory\n", 2},
      {true, false, EACCES, WARN_ALL, "zunk: a\\:b: Cannot stat: Permission denied\n", 2},
  };
  // Only one stderr capture can be open at a time, so the one from SetUp ends before the loop
  // opens its own.
  captured();
  for (auto const &c : cases) {
    exit_status = 0;
    warning_option = c.mask;
    testing::internal::CaptureStderr();
    // Set after CaptureStderr, which opens a temporary file and may change errno.
    errno = c.err;
    (c.dir ? dir_removed_diag : file_removed_diag)("a:b", c.top_level, stat_error);
    EXPECT_EQ(captured(), c.message);
    EXPECT_EQ(exit_status, c.status);
  }
  warning_option = WARN_ALL;
  exit_status = 0;
}

// Without the fixture, this test has to zero the status itself, before and after.
TEST(ExitStatus, OnlyRises) {
  exit_status = 0;
  set_exit_status(2);
  set_exit_status(1);
  EXPECT_EQ(exit_status, 2);
  exit_status = 0;
}

// A special bit takes the place of the execute letter: lower case when execute is also set (04755
// gives rws), upper case when it is not (04644 gives rwS).
TEST(PaxDecodeMode, SpecialBits) {
  struct {
    mode_t mode;
    char const *text;
  } const cases[] = {{04755, "rwsr-xr-x"}, {01777, "rwxrwxrwt"}, {02644, "rw-r-Sr--"},
                     {04644, "rwSr--r--"}, {02755, "rwxr-sr-x"}, {01776, "rwxrwxrwT"},
                     {0, "---------"}};
  for (auto const &c : cases) {
    // Nine letters and the terminator.
    char buf[10];
    pax_decode_mode(c.mode, buf);
    EXPECT_STREQ(buf, c.text) << std::oct << c.mode;
  }
}

// Keywords apply from left to right to the current mask, so a leading "none" clears it and the
// next word sets its own bits. The row without keywords shows that WARN_ALL is 0xffffcfff, and
// "all" after "none" gives back just that value.
TEST(WarningOption, Keywords) {
  struct {
    std::vector<char const *> args;
    uint32_t mask;
  } const cases[] = {
      {{}, 0xffffcfff},
      {{"none", "xdev"}, WARN_XDEV},
      {{"no-file-changed"}, 0xffffcfff & ~WARN_FILE_CHANGED},
      {{"no-all"}, 0},
      {{"none", "all"}, 0xffffcfff},
      {{"none", "new-dir"}, WARN_NEW_DIRECTORY},
      {{"none", "alone"}, WARN_ALONE_ZERO_BLOCK},
  };
  for (auto const &c : cases) {
    warning_option = WARN_ALL;
    for (char const *a : c.args) set_warning_option(a);
    EXPECT_EQ(warning_option, c.mask);
  }
  warning_option = WARN_ALL;
}
}  // namespace
