// Setting file times: whole nanoseconds, the special values, bad requests, comparison.
#include "support/utimens.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/gettime.h"
#include "tests/unit/scratch_dir.h"

namespace {
// Aborts on failure because it returns a value, and the ASSERT macros work only in functions
// returning void. It follows symbolic links, as stat does.
struct stat stat_of(std::string const &name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) abort();
  return st;
}

// Stores the nanoseconds as given, without carrying them into the seconds, so tests can pass
// out-of-range and special values.
timespec ts(time_t s, long ns) {
  timespec t;
  t.tv_sec = s;
  t.tv_nsec = ns;
  return t;
}

TEST(Utimens, NanosecondsAreKept) {
  scratch_dir s;
  s.file("f");
  // Index 0 is the access time and index 1 the modification time. 999999999 is the largest valid
  // fraction, and 123456789 would come back as 123456000 if it were cut to microseconds.
  timespec req[2] = {ts(1000, 999999999), ts(2000, 123456789)};
  ASSERT_EQ(utimens((s / "f").c_str(), req), 0);
  struct stat st = stat_of(s / "f");
  EXPECT_EQ(st.st_atim.tv_sec, 1000);
  EXPECT_EQ(st.st_atim.tv_nsec, 999999999);
  EXPECT_EQ(st.st_mtim.tv_sec, 2000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST(Utimens, OutOfRangeNanosecondsAreRefused) {
  scratch_dir s;
  s.file("f");
  // 1000000000 is the first value above the valid range, and -3 lies below it without being
  // UTIME_NOW or UTIME_OMIT.
  for (long bad : {1000000000L, -3L}) {
    timespec req[2] = {ts(1, 0), ts(1, bad)};
    errno = 0;
    EXPECT_EQ(utimens((s / "f").c_str(), req), -1);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(Utimens, OmitKeepsATimeAndNowTakesTheClock) {
  scratch_dir s;
  s.file("f");
  std::string f = s / "f";
  timespec start[2] = {ts(100, 0), ts(200, 0)};
  ASSERT_EQ(utimens(f.c_str(), start), 0);

  // The 5 seconds beside UTIME_OMIT must be ignored: the access time stays 100 while the
  // modification time becomes 300.
  timespec omit_atime[2] = {ts(5, UTIME_OMIT), ts(300, 0)};
  ASSERT_EQ(utimens(f.c_str(), omit_atime), 0);
  EXPECT_EQ(stat_of(f).st_atim.tv_sec, 100);
  EXPECT_EQ(stat_of(f).st_mtim.tv_sec, 300);

  timespec omit_both[2] = {ts(0, UTIME_OMIT), ts(0, UTIME_OMIT)};
  ASSERT_EQ(utimens(f.c_str(), omit_both), 0);
  EXPECT_EQ(stat_of(f).st_atim.tv_sec, 100);
  EXPECT_EQ(stat_of(f).st_mtim.tv_sec, 300);

  // Read before the call, so it is a lower bound for the new stamps. Only whole seconds are
  // compared, which leaves room for a file system with coarser fractions.
  timespec before;
  gettime(&before);
  timespec now_both[2] = {ts(0, UTIME_NOW), ts(0, UTIME_NOW)};
  ASSERT_EQ(utimens(f.c_str(), now_both), 0);
  EXPECT_GE(stat_of(f).st_atim.tv_sec, before.tv_sec);
  EXPECT_GE(stat_of(f).st_mtim.tv_sec, before.tv_sec);

  // The previous step moved both times to the clock, so the known 100 is put back before testing
  // that it is kept.
  ASSERT_EQ(utimens(f.c_str(), start), 0);
  timespec now_mtime[2] = {ts(0, UTIME_OMIT), ts(0, UTIME_NOW)};
  ASSERT_EQ(utimens(f.c_str(), now_mtime), 0);
  EXPECT_EQ(stat_of(f).st_atim.tv_sec, 100);
  EXPECT_GE(stat_of(f).st_mtim.tv_sec, before.tv_sec);
}

TEST(Utimens, DescriptorsAndNames) {
  scratch_dir s;
  s.file("f");
  std::string f = s / "f";
  timespec req[2] = {ts(10, 0), ts(20, 0)};

  int fd = open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(gl_futimens(fd, f.c_str(), req), 0);
  EXPECT_EQ(stat_of(f).st_mtim.tv_sec, 20);
  // A lone descriptor is enough.
  timespec req2[2] = {ts(30, 5), ts(40, 6)};
  // These times differ from the first request, so a call that did nothing would be noticed.
  ASSERT_EQ(gl_futimens(fd, nullptr, req2), 0);
  EXPECT_EQ(stat_of(f).st_atim.tv_sec, 30);
  EXPECT_EQ(stat_of(f).st_mtim.tv_nsec, 6);
  close(fd);

  errno = 0;
  // With neither a name nor a valid descriptor there is nothing to act on, hence EBADF.
  EXPECT_EQ(fdutimens(nullptr, -1, req), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(fdutimens(nullptr, fd, req), -1);  // closed
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(utimens((s / "missing").c_str(), req), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Utimens, LutimensRefusesLinks) {
  scratch_dir s;
  s.file("f");
  s.link("f", "l");
  timespec req[2] = {ts(10, 0), ts(20, 0)};
  errno = 0;
  // The link itself is refused with ENOSYS; the same request on the plain file below works.
  EXPECT_EQ(lutimens((s / "l").c_str(), req), -1);
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(lutimens((s / "f").c_str(), req), 0);
  EXPECT_EQ(stat_of(s / "f").st_mtim.tv_sec, 20);
}

TEST(Utimens, TimespecCmp) {
  EXPECT_EQ(timespec_cmp(ts(5, 1), ts(5, 2)), -1);
  // Seconds decide first: 6.0 is later than 5.999999999 although its fraction is smaller.
  EXPECT_EQ(timespec_cmp(ts(6, 0), ts(5, 999999999)), 1);
  EXPECT_EQ(timespec_cmp(ts(-1, 5), ts(-1, 5)), 0);
  EXPECT_EQ(timespec_cmp(ts(-2, 0), ts(-1, 0)), -1);
}

TEST(Utimens, StatAccessors) {
  struct stat st {};
  // Six different values, so that an accessor reading the wrong field shows up.
  st.st_atim = ts(1, 2);
  st.st_mtim = ts(3, 4);
  st.st_ctim = ts(5, 6);
  EXPECT_EQ(get_stat_atime(&st).tv_sec, 1);
  EXPECT_EQ(get_stat_atime_ns(&st), 2);
  EXPECT_EQ(get_stat_mtime(&st).tv_sec, 3);
  EXPECT_EQ(get_stat_mtime_ns(&st), 4);
  EXPECT_EQ(get_stat_ctime(&st).tv_sec, 5);
  EXPECT_EQ(get_stat_ctime_ns(&st), 6);
  // The missing birth time is -1 in both fields, while the separate nanosecond accessor gives 0.
  EXPECT_EQ(get_stat_birthtime(&st).tv_sec, -1);
  EXPECT_EQ(get_stat_birthtime(&st).tv_nsec, -1);
  EXPECT_EQ(get_stat_birthtime_ns(&st), 0);
}
}  // namespace
