// The extraction driver: one extractor per member kind, the overwrite policy and the retry rule.
#ifndef SRC_EXTRACT_H
#define SRC_EXTRACT_H

#include <sys/types.h>

#include "src/member.h"

// Set by extr_init: whether we run as the superuser, the file-creation mask
// found at start, and the mask applied to member modes (0 when permissions
// are restored).
extern bool we_are_root;
extern mode_t newdir_umask;
extern mode_t current_umask;

// The device of the working directory under --one-file-system, recorded at
// the first directory member; 0 until then.
extern dev_t root_device;

// What to do after a creating call failed.
enum recover {
  RECOVER_NO = 0,   // give up; errno tells why
  RECOVER_OK = 1,   // something was removed or created: try the same call again
  RECOVER_SKIP = 2  // keep what exists; the member is not extracted
};

// Makes a member of one kind on disk: 0 on success.
typedef int (*zunk_extractor_t)(char *file_name, int typeflag);

// Once before the read loop: privileges and the umask.
void extr_init();

// The member action of the read loop for -x.
void extract_archive();

// The retry rule for a failed creating call on file_name, reading errno.
// *interdir_made is the caller's flag: set here once missing parent directories
// were created, after which no failure is retried.
enum recover maybe_recoverable(char *file_name, int *interdir_made);

// Creates every missing parent directory of file_name (which is modified
// while it runs and restored); true when at least one was created.
bool make_directories(char *file_name);

// True when the file on disk is not older than the member, or cannot be examined.
bool file_newer_p(char const *file_name, zunk_stat_info const *tar_stat);

// Renames a directory for the incremental purge, creating missing parents of
// dst once; reports the failure and answers false.
bool rename_directory(char *src, char *dst);

#endif
