// Deleting members from an archive in place (--delete), or as a filter from
// standard input to standard output.
#ifndef SRC_DELETE_H
#define SRC_DELETE_H

#include <sys/types.h>

// Records in front of the first rewritten record; the totals read it.
extern off_t records_skipped;

void delete_archive_members();

#endif
