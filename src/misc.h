// The archiver's common routines: strings, time stamps, name buffers, removal and backups,
// the -C table, diagnostics chosen by --ignore-failed-read, child processes.
#ifndef SRC_MISC_H
#define SRC_MISC_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

#include "support/save_cwd.h"

// Each calls the warning under --ignore-failed-read, the error otherwise.
void close_diag(char const *name);
void open_diag(char const *name);
void read_diag_details(char const *name, off_t offset, size_t size);
void readlink_diag(char const *name);
void savedir_diag(char const *name);
void seek_diag_details(char const *name, off_t offset);
void stat_diag(char const *name);

// A file or directory that vanished below the top level counts as a difference
// (status 1, with an optional warning); anything else goes to report.
void file_removed_diag(char const *name, bool top_level, void (*report)(char const *));
void dir_removed_diag(char const *name, bool top_level, void (*report)(char const *));

// fork and pipe whose failure is fatal.
pid_t xfork();
void xpipe(int fd[2]);

// ---------------------------------------------------------------------------
// Strings.

// Frees *string and stores a fresh copy of value (or null).
void assign_string(char **string, char const *value);

// Replaces C-style escapes in place; false when an unknown escape was met
// (it is kept as it stands).
bool unquote_string(char *string);

// Removes trailing slashes in place, never the first character.
char *zap_slashes(char *name);

// The canonical absolute form of name, missing components allowed, without
// trailing slashes; a new text. Without -h a last component other than "." or
// ".." is kept as given, so that a link names itself rather than its target.
char *normalize_filename(char const *name);

// Replaces the leading directory samp (slen bytes) of *pname by repl (rlen
// bytes), when *pname continues with a '/' after it.
void replace_prefix(char **pname, char const *samp, size_t slen, char const *repl, size_t rlen);

// ---------------------------------------------------------------------------
// Time stamps.

// A minus sign, 20 digits and a NUL, then '.', 9 digits and a NUL.
inline constexpr size_t TIMESPEC_STRSIZE_BOUND = 32;

// "" for 0, else '.' and the nine-digit fraction without its trailing zeros.
void code_ns_fraction(int ns, char *p);

// The seconds (with a minus sign when negative) and the fraction of t, written
// into sbuf; returns the start of the text. Invalid nanoseconds count as 0.
char const *code_timespec(struct timespec t, char sbuf[TIMESPEC_STRSIZE_BOUND]);

// ---------------------------------------------------------------------------
// Aligned allocation.

// The smallest address not below ptr that is a multiple of alignment.
void *ptr_align(void const *ptr, size_t alignment);

// A block of size bytes starting on a page boundary; the block to free later
// is stored at *ptr.
void *page_aligned_alloc(void **ptr, size_t size);

// ---------------------------------------------------------------------------
// Name buffers: a directory name followed by one entry name after another.

struct namebuf {
  char *buffer;        // the directory part, then the current entry name
  size_t buffer_size;  // bytes allocated
  size_t dir_length;   // length of the directory part, its final '/' included
};
typedef struct namebuf *namebuf_t;

namebuf_t namebuf_create(char const *dir);
// The directory joined with name; valid until the next call.
char *namebuf_name(namebuf_t buf, char const *name);
void namebuf_free(namebuf_t buf);

// ---------------------------------------------------------------------------
// Removing files and making backups.

enum remove_option {
  ORDINARY_REMOVE_OPTION = 0,       // a directory is removed only when empty
  RECURSIVE_REMOVE_OPTION = 1,      // a directory is removed with all it holds
  WANT_DIRECTORY_REMOVE_OPTION = 2  // a non-empty directory is reported as such
};

// Whether name is the root or the current directory however it is written:
// such names are never removed.
bool must_be_dot_or_slash(char const *name);

// rmdir that refuses the names of must_be_dot_or_slash (-1 with errno 0).
int safer_rmdir(char const *name);

// 1 removed; 0 not removed (errno tells why); -1 with WANT_DIRECTORY_REMOVE_OPTION
// when name is a non-empty directory. Nothing is reported here.
int remove_any_file(char const *name, enum remove_option option);

// Renames file_name out of the way before it is replaced, when it exists and
// is not a directory (nor, for the archive, a device or a remote archive).
// True when a backup was made or none was needed.
bool maybe_backup_file(char const *file_name, bool this_is_the_archive);

// Renames the last backup back to the name it was made from.
void undo_last_backup();

// stat when deref is true, lstat otherwise.
int deref_stat(bool deref, char const *name, struct stat *buf);

// Puts back the access time (and modification time) of a file that was read.
int set_file_atime(int fd, char const *file, struct timespec const timespec[2]);

// ---------------------------------------------------------------------------
// The table of -C directories.

struct wd_entry {
  char const *name;  // the -C argument (not owned), or "." for the start directory
  int saved;         // saved_cwd holds the directory
  struct saved_cwd saved_cwd;
};

extern struct wd_entry *wd;  // entry 0 is the start directory
extern size_t wd_count;      // entries in use
extern size_t wd_alloc;      // entries allocated

// The index of the entry standing for dir; the table keeps the pointer.
int chdir_arg(char const *dir);
// The number of -C entries.
size_t chdir_count();
// Makes entry i's directory the working directory; failures end the program.
void chdir_do(int i);
// The entry whose directory is the working directory now.
int chdir_current();

#endif
