// Setting file times with nanosecond requests, the status-time accessors and time comparison.
#ifndef SUPPORT_UTIMENS_H
#define SUPPORT_UTIMENS_H

#include <sys/stat.h>

#include <ctime>

// A request is [0] access time, [1] modification time; a null request sets
// both to the current time. The platform's UTIME_NOW and UTIME_OMIT in tv_nsec
// ask for the current time or leave that time alone. Each answers 0, or -1
// with errno.
int fdutimens(char const *file, int fd, struct timespec const timespec[2]);
int gl_futimens(int fd, char const *file, struct timespec const timespec[2]);
int utimens(char const *file, struct timespec const timespec[2]);
// utimens on the name itself, refusing symbolic links with ENOSYS.
int lutimens(char const *file, struct timespec const timespec[2]);

inline struct timespec get_stat_atime(struct stat const *st) { return st->st_atim; }
inline struct timespec get_stat_mtime(struct stat const *st) { return st->st_mtim; }
inline struct timespec get_stat_ctime(struct stat const *st) { return st->st_ctim; }
inline long get_stat_atime_ns(struct stat const *st) { return st->st_atim.tv_nsec; }
inline long get_stat_mtime_ns(struct stat const *st) { return st->st_mtim.tv_nsec; }
inline long get_stat_ctime_ns(struct stat const *st) { return st->st_ctim.tv_nsec; }
// Creation times are not kept: (-1, -1), and 0 nanoseconds.
inline struct timespec get_stat_birthtime(struct stat const *) {
  struct timespec t;
  t.tv_sec = -1;
  t.tv_nsec = -1;
  return t;
}
inline long get_stat_birthtime_ns(struct stat const *) { return 0; }

// -1, 0 or 1: seconds first, then nanoseconds.
inline int timespec_cmp(struct timespec a, struct timespec b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec < b.tv_sec ? -1 : 1;
  if (a.tv_nsec != b.tv_nsec) return a.tv_nsec < b.tv_nsec ? -1 : 1;
  return 0;
}

#endif
