// Incremental dumps: the table of known directories, directory scans and directory listings.
#ifndef SRC_INCREMEN_H
#define SRC_INCREMEN_H

#include <sys/types.h>

#include <cstddef>
#include <ctime>

#include "support/hash.h"

struct name_entry;

// A directory listing: entries of one letter and a name, each ended by a NUL, and an empty
// entry at the end. Head and text share one allocation.
struct dumpdir {
  char *contents;  // the copy of the text, right behind the head
  size_t total;    // entries in the text
  size_t elc;      // entries selected into elv
  char **elv;      // names (past the letter) of the selected entries, NULL-terminated
};

struct dumpdir_iter {
  dumpdir *dump;
  int all;      // walk every entry of the text, not only the selected ones
  size_t next;  // byte offset in the text, or index in elv
};

// How many entries of a directory a scan offers for dumping.
enum children_mode { NO_CHILDREN = 0, CHANGED_CHILDREN = 1, ALL_CHILDREN = 2 };

// Directory flags.
inline constexpr int DIRF_INIT = 0x1;      // processed in this run
inline constexpr int DIRF_NFS = 0x2;       // on a network file system
inline constexpr int DIRF_FOUND = 0x4;     // exists in this run (written to the snapshot)
inline constexpr int DIRF_NEW = 0x8;       // not known before this run
inline constexpr int DIRF_RENAMED = 0x10;  // has the device and inode of another record

// One directory known in this run.
struct directory {
  directory *next;  // every record, in creation order
  struct timespec mtime;
  dev_t device;
  ino_t inode;
  dumpdir *dump;        // the current listing
  dumpdir *idump;       // the listing dump held before the last scan replaced it
  int children;         // enum children_mode
  int flags;            // DIRF_*
  directory *orig;      // the record this directory was renamed from
  char const *tagfile;  // exclusion tag that leaves only itself to dump; not owned
  char *caname;         // canonical name, the key of the name table
  char *name;           // the name as given, one trailing slash removed
  char *oldname;        // where the directory was when this run began, when a rename of a
                        // directory above it moved name elsewhere; null when it is name
};

dumpdir *dumpdir_create0(char const *contents, char const *cmask);
dumpdir *dumpdir_create(char const *contents);
void dumpdir_free(dumpdir *dump);
// The whole entry (letter first) of name among the selected entries, or null.
char *dumpdir_locate(dumpdir const *dump, char const *name);
// The first entry, or null; *itr is allocated here and freed by the caller.
char *dumpdir_first(dumpdir *dump, int all, dumpdir_iter **itr);
char *dumpdir_next(dumpdir_iter *itr);
// Bytes of a listing, its final empty entry included.
size_t dumpdir_size(char const *p);

directory *note_directory(char const *name, struct timespec mtime, dev_t dev, ino_t ino, bool nfs,
                          bool found, char const *contents);
directory *find_directory(char const *name);
directory *find_directory_meta(dev_t dev, ino_t ino);

// Reads a directory and decides the state of each of its entries.
directory *scan_directory(char const *dir, dev_t device, bool cmdline);
void name_fill_directory(name_entry *name, dev_t device, bool cmdline);

// The text of the record's current listing, or null.
char const *directory_contents(directory const *dir);
// The same, or an empty listing.
char const *safe_directory_contents(directory const *dir);

void append_incremental_renames(directory *dir);
// Takes the new modification time of the directory that holds name.
void update_parent_directory(char const *name);
void rebase_directory(directory *dir, char const *samp, size_t slen, char const *repl, size_t rlen);
void dirlist_replace_prefix(char const *pref, char const *repl);

// Calls processor on each record of the name table, in the table's order, until it answers
// false; the number of calls that answered true.
size_t directory_table_do_for_each(hash_processor processor, void *data);

#endif
