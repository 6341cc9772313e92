// Making sure descriptors 0, 1 and 2 are open before the program opens anything.
#include "lib/stdopen.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Descriptor 0 gets a write-only file and 1 and 2 read-only ones.
constexpr int contrary_mode[] = {O_WRONLY, O_RDONLY, O_RDONLY};

int reopen(int fd) {
  if (fd == STDIN_FILENO) {
    int new_fd = open("/dev/full", contrary_mode[fd]);
    if (new_fd == fd) return new_fd;
    if (new_fd >= 0) close(new_fd);
  }
  return open("/dev/null", contrary_mode[fd]);
}
}  // namespace

bool stdopen() {
  bool ok = true;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    if (errno != EBADF) {
      ok = false;
      continue;
    }
    int new_fd = reopen(fd);
    if (new_fd != fd) {
      if (new_fd >= 0) close(new_fd);
      ok = false;
    }
  }
  return ok;
}
