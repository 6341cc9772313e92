// Deferred removal of archived files (--remove-files): a file goes only once
// the record holding its last blocks has been written to the archive.
#ifndef SRC_UNLINK_H
#define SRC_UNLINK_H

#include <sys/types.h>

// How many further records must be written before a queued name may go.
extern off_t deferred_unlink_delay;

// Queues a file that was archived completely; directories go with rmdir.
void queue_deferred_unlink(char const *name, bool is_dir);

// Removes the queued names whose records have been written; with force,
// every queued name.
void flush_deferred_unlinks(bool force);

// Removes everything still queued and releases the queue; called once the
// archive has been closed.
void finish_deferred_unlinks();

#endif
