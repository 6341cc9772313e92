// Raw descriptor I/O that survives interruptions and huge counts, and descriptors kept off 0-2.
#include "support/safe_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// One transfer with the retries common to reading and writing.
template <typename Buffer, typename Call>
ssize_t safe_rw(int fd, Buffer buf, size_t count, Call call) {
  for (;;) {
    ssize_t result = call(fd, buf, count);
    if (result >= 0) return result;
    if (errno == EINTR) continue;
    if (errno == EINVAL && count > SYS_BUFSIZE_MAX) {
      count = SYS_BUFSIZE_MAX;
      continue;
    }
    return result;
  }
}

}  // namespace

ssize_t safe_read(int fd, void *buf, size_t count) { return safe_rw(fd, buf, count, ::read); }

ssize_t safe_write(int fd, void const *buf, size_t count) {
  return safe_rw(fd, buf, count, ::write);
}

size_t full_write(int fd, void const *buf, size_t count) {
  size_t total = 0;
  char const *ptr = static_cast<char const *>(buf);
  while (count > 0) {
    ssize_t n = safe_write(fd, ptr, count);
    if (n < 0) break;
    if (n == 0) {
      // A write that takes nothing would loop forever; call it a full device.
      errno = ENOSPC;
      break;
    }
    total += n;
    ptr += n;
    count -= n;
  }
  return total;
}

int dup_safer(int fd) { return fcntl(fd, F_DUPFD, STDERR_FILENO + 1); }

int fd_safer(int fd) {
  if (STDIN_FILENO <= fd && fd <= STDERR_FILENO) {
    int f = dup_safer(fd);
    int e = errno;
    close(fd);
    errno = e;
    fd = f;
  }
  return fd;
}

DIR *opendir_safer(char const *name) {
  DIR *dp = opendir(name);
  if (dp) {
    int fd = dirfd(dp);
    if (STDIN_FILENO <= fd && fd <= STDERR_FILENO) {
      DIR *newdp = nullptr;
      int e;
      int f = dup_safer(fd);
      if (f < 0) {
        e = errno;
      } else {
        newdp = fdopendir(f);
        e = errno;
        if (!newdp) close(f);
      }
      closedir(dp);
      errno = e;
      dp = newdp;
    }
  }
  return dp;
}
