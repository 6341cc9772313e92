// Directory dumps of incremental archives on reading: loading, checking, purging and listing.
#ifndef SRC_DUMPDIR_H
#define SRC_DUMPDIR_H

#include <cstddef>

struct zunk_stat_info;

// Reads the member's data as its directory dump.
void get_yax_dumpdir(zunk_stat_info *st);
// Whether the member carries a directory dump, loading it on first use.
bool is_dumpdir(zunk_stat_info *st);
// Checks the order of the rename records of a dump; reports what is wrong.
bool dumpdir_ok(char const *dumpdir);
// Replays the renames of the current member's dump and removes the entries of the directory
// that it does not list; false when nothing was done.
bool try_purge_directory(char const *directory_name);
// Keeps the rename records of the current member, a directory that is not extracted, for the
// directories that are; only in an incremental extraction.
void hold_unextracted_renames();
// try_purge_directory, passing the member's data over when that did nothing.
void purge_directory(char const *directory_name);
// Prints size bytes of a dump on the listing stream, one entry a line.
void list_dumpdir(char const *buffer, size_t size);

#endif
