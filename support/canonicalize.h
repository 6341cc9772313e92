// Canonical file names, link reading of any length, and the set of files seen.
#ifndef SUPPORT_CANONICALIZE_H
#define SUPPORT_CANONICALIZE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct hash_table;  // support/hash.h

// How much of a name must exist for canonicalize_filename_mode.
enum canonicalize_mode_t {
  CAN_EXISTING = 0,      // every component
  CAN_ALL_BUT_LAST = 1,  // every component but the last
  CAN_MISSING = 2        // none: missing components are kept as they are
};

// The absolute name without ".", "..", repeated slashes or symbolic links, as a
// new text; null with errno on failure. A link met again with the same rest of
// the name, or met after 40 links were followed, is a loop: ELOOP, or with
// CAN_MISSING the link's component kept as it is.
char *canonicalize_filename_mode(char const *name, int can_mode);

// The target of the link name, NUL-terminated, as a new text; size is the
// expected length (the link's st_size). Null with errno on failure.
char *areadlink_with_size(char const *name, size_t size);

// A file seen while walking names: the name it was met under and its identity.
struct file_triple {
  char *name;
  ino_t st_ino;
  dev_t st_dev;
};

// Creates the set at *ht on first use; true when (name, inode, device) is
// already in it, otherwise adds it and answers false.
bool seen_triple(struct hash_table **ht, char const *name, struct stat const *st);
// Adds a copy of (file, inode, device) to ht; a null set is ignored.
void record_file(struct hash_table *ht, char const *file, struct stat const *stats);
// Whether (file, inode, device) is in ht; false without a set.
bool seen_file(struct hash_table const *ht, char const *file, struct stat const *stats);

size_t triple_hash(void const *x, size_t table_size);
bool triple_compare_ino_str(void const *x, void const *y);
void triple_free(void *x);

// The classic string hash, bytes taken as signed characters, modulo tablesize.
size_t hash_pjw(char const *s, size_t tablesize);

#endif
