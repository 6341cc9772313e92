// Reading all the entry names of a directory into one buffer.
#include "support/savedir.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/safe_io.h"
#include "support/xalloc.h"

namespace {
constexpr size_t initial_size = 512;

bool dot_or_dotdot(char const *name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
}  // namespace

char *savedirstream(DIR *dirp) {
  if (!dirp) return nullptr;

  size_t allocated = initial_size;
  size_t used = 0;
  char *names = static_cast<char *>(xmalloc(allocated));

  for (;;) {
    errno = 0;
    struct dirent const *dp = readdir(dirp);
    if (!dp) break;
    char const *entry = dp->d_name;
    if (dot_or_dotdot(entry)) continue;

    size_t entry_size = strlen(entry) + 1;
    if (used + entry_size < used) xalloc_die();
    // Keep at least one byte free after every name for the final empty name.
    if (allocated <= used + entry_size) {
      while (allocated <= used + entry_size) {
        if (allocated * 2 < allocated) xalloc_die();
        allocated *= 2;
      }
      names = static_cast<char *>(xrealloc(names, allocated));
    }
    memcpy(names + used, entry, entry_size);
    used += entry_size;
  }
  names[used] = '\0';

  int saved_errno = errno;
  if (closedir(dirp) != 0) saved_errno = errno;
  if (saved_errno != 0) {
    free(names);
    errno = saved_errno;
    return nullptr;
  }
  return names;
}

char *savedir(char const *dir) { return savedirstream(opendir_safer(dir)); }

char *fdsavedir(int fd) {
  DIR *dirp = fdopendir(fd);
  if (!dirp) {
    // The caller gave the descriptor away: without a stream to close it with, it
    // is closed here, so that no caller has to find out whether it still exists.
    int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return nullptr;
  }
  return savedirstream(dirp);
}
