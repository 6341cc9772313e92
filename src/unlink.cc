// Deferred removal of archived files (--remove-files): a file goes only once
// the record holding its last blocks has been written to the archive.
#include "src/unlink.h"

#include <error.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/paxerror.h"
#include "src/buffer.h"
#include "src/compare.h"
#include "src/misc.h"
#include "src/settings.h"
#include "support/xalloc.h"

off_t deferred_unlink_delay = 0;

namespace {

struct dunlink {
  dunlink *next;
  char *file_name;  // canonical absolute name: -C changes may come between queueing and removal
  bool is_dir;
  off_t records_written;  // records_written when the name was queued
};

dunlink *dunlink_head;
dunlink *dunlink_tail;
// Records already used, kept for reuse: a long run queues one name per file.
dunlink *dunlink_avail;

dunlink *dunlink_alloc() {
  dunlink *p = dunlink_avail;
  if (p)
    dunlink_avail = p->next;
  else
    p = static_cast<dunlink *>(xmalloc(sizeof *p));
  p->next = nullptr;
  p->file_name = nullptr;
  return p;
}

void dunlink_reclaim(dunlink *p) {
  free(p->file_name);
  p->file_name = nullptr;
  p->next = dunlink_avail;
  dunlink_avail = p;
}

// The records that held the name's blocks may still be in the buffer.
bool still_pending(dunlink const *p) {
  return records_written <= p->records_written + deferred_unlink_delay;
}

// Records handed to a pipe or a compression child are not written yet when
// they are counted, and a child's failure shows only when it is waited for:
// such an archive keeps every name queued until it was closed cleanly. With
// --verify the archive is read back and checked against the files when it is
// closed: they must all still be there then.
bool removal_waits_for_close() { return verify_option || archive_through_pipe; }

// Directories found not empty. An incremental dump queues a directory before
// the files in it, and an excluded file keeps its directory for good: such a
// directory waits aside (trying it again at every flush would cost a call per
// waiting directory for every name queued) and goes at the end, after
// everything else, deepest first.
std::vector<dunlink *> &waiting_dirs = *new std::vector<dunlink *>;

// Removes one queued name; false when the directory is not empty (yet), unless
// force reported it so.
bool remove_queued(dunlink const *p, bool force) {
  if (p->is_dir) {
    if (rmdir(p->file_name) != 0) {
      switch (errno) {
        case ENOENT:
          break;
        case EEXIST:  // some systems say this for a directory that is not empty
        case ENOTEMPTY:
          if (!force) return false;
          rmdir_error(p->file_name);
          break;
        default:
          rmdir_error(p->file_name);
      }
    }
  } else if (unlink(p->file_name) != 0 && errno != ENOENT) {
    unlink_error(p->file_name);
  }
  return true;
}

// A directory's canonical name is shorter than that of anything below it.
void remove_waiting_dirs() {
  std::stable_sort(waiting_dirs.begin(), waiting_dirs.end(), [](dunlink *a, dunlink *b) {
    return strlen(a->file_name) > strlen(b->file_name);
  });
  for (dunlink *p : waiting_dirs) {
    remove_queued(p, true);
    dunlink_reclaim(p);
  }
  waiting_dirs.clear();
}

}  // namespace

void queue_deferred_unlink(char const *name, bool is_dir) {
  if (!removal_waits_for_close() && dunlink_head &&
      records_written > dunlink_head->records_written + deferred_unlink_delay)
    flush_deferred_unlinks(false);

  dunlink *p = dunlink_alloc();
  p->file_name = normalize_filename(name);
  p->is_dir = is_dir;
  p->records_written = records_written;

  if (dunlink_tail)
    dunlink_tail->next = p;
  else
    dunlink_head = p;
  dunlink_tail = p;
}

void flush_deferred_unlinks(bool force) {
  dunlink *prev = nullptr;
  dunlink *p = dunlink_head;
  while (p) {
    dunlink *next = p->next;
    if (!force && still_pending(p)) {
      prev = p;
    } else {
      if (prev)
        prev->next = next;
      else
        dunlink_head = next;
      if (remove_queued(p, false))
        dunlink_reclaim(p);
      else
        waiting_dirs.push_back(p);
    }
    p = next;
  }
  dunlink_tail = prev;
  if (force) remove_waiting_dirs();
}

void finish_deferred_unlinks() {
  // An archive that did not read back as written is no reason to remove the originals.
  if (verify_option && verify_found_differences) {
    if (dunlink_head) error(0, 0, "%s", "The archive did not verify; no files were removed");
  } else if (archive_through_pipe && !archive_closed_cleanly) {
    // Its close or its child failed: what reached the archive is unknown.
  } else {
    flush_deferred_unlinks(true);
  }
  while (dunlink_avail) {
    dunlink *next = dunlink_avail->next;
    free(dunlink_avail);
    dunlink_avail = next;
  }
}
