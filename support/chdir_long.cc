// Changing into a directory whose name is longer than the platform's path limit.
#include "support/chdir_long.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// The path limit of the platforms the archives come from; every piece handed
// to one system call stays below it.
constexpr size_t path_limit = 1024;

// The directory reached so far, at first the working directory itself.
struct cd_cursor {
  int fd = AT_FDCWD;
};

void cursor_close(cd_cursor &cursor) {
  if (cursor.fd >= 0) {
    int saved_errno = errno;
    close(cursor.fd);
    errno = saved_errno;
  }
}

// Opens piece relative to the cursor and makes it the new cursor.
int cursor_advance(cd_cursor &cursor, char const *piece) {
  int fd = openat(cursor.fd, piece, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  cursor_close(cursor);
  cursor.fd = fd;
  return 0;
}

// Walks name piece by piece from the cursor; the name is a private copy, so
// pieces can be cut with NULs in place.
int walk(cd_cursor &cursor, char *dir) {
  char *end = dir + strlen(dir);
  size_t leading = strspn(dir, "/");
  if (leading == 2) {
    // "//" may mean something of its own to the system: keep it with the
    // component that follows.
    char *slash = static_cast<char *>(memchr(dir + 3, '/', end - (dir + 3)));
    if (!slash) {
      errno = ENAMETOOLONG;
      return -1;
    }
    *slash = '\0';
    int err = cursor_advance(cursor, dir);
    *slash = '/';
    if (err != 0) return -1;
    dir = slash + 1 + strspn(slash + 1, "/");
  } else if (leading != 0) {
    if (cursor_advance(cursor, "/") != 0) return -1;
    dir += leading;
  }
  if (*dir == '/') abort();

  while (static_cast<size_t>(end - dir) >= path_limit) {
    char *slash = static_cast<char *>(memrchr(dir, '/', path_limit));
    if (!slash) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (static_cast<size_t>(slash - dir) >= path_limit) abort();
    *slash = '\0';
    int err = cursor_advance(cursor, dir);
    *slash = '/';
    if (err != 0) return -1;
    dir = slash + 1 + strspn(slash + 1, "/");
  }

  if (dir < end && cursor_advance(cursor, dir) != 0) return -1;
  return fchdir(cursor.fd);
}
}  // namespace

int chdir_long(char const *dir) {
  int e = chdir(dir);
  if (e == 0 || errno != ENAMETOOLONG) return e;

  // A name shorter than the limit is too long only for one of its components,
  // which no walk can split: the answer is chdir's own.
  if (strlen(dir) < path_limit) return e;
  std::string copy = dir;
  cd_cursor cursor;
  int result = walk(cursor, copy.data());
  cursor_close(cursor);
  return result;
}
