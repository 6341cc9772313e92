// Remembering a working directory and coming back to it.
#include "support/save_cwd.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "support/chdir_long.h"
#include "support/safe_io.h"
#include "support/xalloc.h"

// Keeps the working directory as an open descriptor, falling back to its name when that fails;
// restore_cwd returns by whichever was kept, and free_cwd releases it.
int save_cwd(struct saved_cwd *cwd) {
  cwd->name = nullptr;
  cwd->desc = fd_safer(open(".", O_RDONLY));
  if (cwd->desc >= 0) return 0;
  cwd->name = xgetcwd();
  return cwd->name ? 0 : -1;
}

int restore_cwd(struct saved_cwd const *cwd) {
  // A descriptor still leads back after the directory has been renamed, unlike a name.
  if (cwd->desc >= 0) return fchdir(cwd->desc);
  return chdir_long(cwd->name);
}

void free_cwd(struct saved_cwd *cwd) {
  if (cwd->desc >= 0) close(cwd->desc);
  free(cwd->name);
  cwd->name = nullptr;
}

char *xgetcwd() {
  char *cwd = getcwd(nullptr, 0);
  if (!cwd && errno == ENOMEM) xalloc_die();
  return cwd;
}
