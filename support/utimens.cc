// Setting file times with nanosecond requests, the status-time accessors and time comparison.
#include "support/utimens.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>

#include "support/gettime.h"

namespace {
bool is_special(long ns) { return ns == UTIME_NOW || ns == UTIME_OMIT; }

// 0 no special value, 1 special values but not exactly one UTIME_OMIT, 2
// exactly one UTIME_OMIT; -1 (EINVAL) for nanoseconds out of range.
int validate_timespec(struct timespec timespec[2]) {
  assert(timespec);
  if ((!is_special(timespec[0].tv_nsec) &&
       (timespec[0].tv_nsec < 0 || timespec[0].tv_nsec >= 1000000000)) ||
      (!is_special(timespec[1].tv_nsec) &&
       (timespec[1].tv_nsec < 0 || timespec[1].tv_nsec >= 1000000000))) {
    errno = EINVAL;
    return -1;
  }
  int result = 0;
  int utime_omit_count = 0;
  for (int i = 0; i < 2; i++) {
    if (is_special(timespec[i].tv_nsec)) {
      timespec[i].tv_sec = 0;
      result = 1;
      if (timespec[i].tv_nsec == UTIME_OMIT) utime_omit_count++;
    }
  }
  return result + (utime_omit_count == 1);
}

// Resolves the special values against the file's status; true when nothing is
// left to do. Both UTIME_NOW becomes a null request, which the system reads as
// "now" for both times.
bool update_timespec(struct stat const *statbuf, struct timespec **ts) {
  struct timespec *timespec = *ts;
  if (timespec[0].tv_nsec == UTIME_OMIT && timespec[1].tv_nsec == UTIME_OMIT) return true;
  if (timespec[0].tv_nsec == UTIME_NOW && timespec[1].tv_nsec == UTIME_NOW) {
    *ts = nullptr;
    return false;
  }
  if (timespec[0].tv_nsec == UTIME_OMIT)
    timespec[0] = get_stat_atime(statbuf);
  else if (timespec[0].tv_nsec == UTIME_NOW)
    gettime(&timespec[0]);
  if (timespec[1].tv_nsec == UTIME_OMIT)
    timespec[1] = get_stat_mtime(statbuf);
  else if (timespec[1].tv_nsec == UTIME_NOW)
    gettime(&timespec[1]);
  return false;
}
}  // namespace

int fdutimens(char const *file, int fd, struct timespec const timespec[2]) {
  struct timespec adjusted_timespec[2];
  struct timespec *ts = timespec ? adjusted_timespec : nullptr;
  int adjustment_needed = 0;
  if (ts) {
    adjusted_timespec[0] = timespec[0];
    adjusted_timespec[1] = timespec[1];
    adjustment_needed = validate_timespec(ts);
  }
  if (adjustment_needed < 0) return -1;

  if (!file) {
    if (fd < 0) {
      errno = EBADF;
      return -1;
    }
    if (dup2(fd, fd) != fd) return -1;
  }

  if (adjustment_needed) {
    struct stat st;
    if (fd < 0 ? stat(file, &st) : fstat(fd, &st)) return -1;
    if (update_timespec(&st, &ts)) return 0;
  }

  // Whole nanoseconds: a time rounded to microseconds would no longer compare
  // equal to the one archived. A descriptor is used when there is one.
  if (fd >= 0) return futimens(fd, ts);
  return utimensat(AT_FDCWD, file, ts, 0);
}

int gl_futimens(int fd, char const *file, struct timespec const timespec[2]) {
  return fdutimens(file, fd, timespec);
}

int utimens(char const *file, struct timespec const timespec[2]) {
  return fdutimens(file, -1, timespec);
}

int lutimens(char const *file, struct timespec const timespec[2]) {
  if (timespec) {
    struct timespec copy[2] = {timespec[0], timespec[1]};
    if (validate_timespec(copy) < 0) return -1;
  }
  struct stat st;
  if (lstat(file, &st) != 0) return -1;
  // Without a way to set the times of a link itself, a link is refused
  // rather than having its target changed.
  if (S_ISLNK(st.st_mode)) {
    errno = ENOSYS;
    return -1;
  }
  return fdutimens(file, -1, timespec);
}
