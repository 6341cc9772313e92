// Optional warnings switched off and on by keyword (--warning).
#include "src/warning.h"

#include <cstring>

#include "support/argmatch.h"

// Turns the keywords of --warning into bits of warning_option, the mask that warning_enabled
// tests. Each call changes the mask left by the calls before it, so the order of the options
// matters. A name's place in one table picks its bits from the other.
uint32_t warning_option = WARN_ALL;

namespace {
char const *const warning_args[] = {
    "all",          "alone-zero-block", "bad-dumpdir",      "cachedir",
    "contiguous-cast", "file-changed", "file-ignored",     "file-removed",
    "file-shrank",  "file-unchanged",   "filename-with-nuls", "ignore-archive",
    "ignore-newer", "new-directory",    "rename-directory", "symlink-cast",
    "timestamp",    "unknown-cast",     "unknown-keyword",  "xdev",
    nullptr};

// Must keep the order of warning_args, since a position there selects the entry here.
uint32_t const warning_types[] = {
    WARN_ALL,           WARN_ALONE_ZERO_BLOCK, WARN_BAD_DUMPDIR,        WARN_CACHEDIR,
    WARN_CONTIGUOUS_CAST, WARN_FILE_CHANGED,   WARN_FILE_IGNORED,       WARN_FILE_REMOVED,
    WARN_FILE_SHRANK,   WARN_FILE_UNCHANGED,   WARN_FILENAME_WITH_NULS, WARN_IGNORE_ARCHIVE,
    WARN_IGNORE_NEWER,  WARN_NEW_DIRECTORY,    WARN_RENAME_DIRECTORY,   WARN_SYMLINK_CAST,
    WARN_TIMESTAMP,     WARN_UNKNOWN_CAST,     WARN_UNKNOWN_KEYWORD,    WARN_XDEV};
}  // namespace

void set_warning_option(char const *arg) {
  if (strcmp(arg, "none") == 0) {
    warning_option = 0;
    return;
  }
  // "no-xdev" is looked up as "xdev", and its 0x40000 is then cleared.
  bool negate = strlen(arg) > 2 && memcmp(arg, "no-", 3) == 0;
  if (negate) arg += 3;
  uint32_t bits = XARGMATCH("--warning", arg, warning_args, warning_types);
  if (negate)
    warning_option &= ~bits;
  else
    warning_option |= bits;
}
