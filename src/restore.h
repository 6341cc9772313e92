// Restoring times, owners and permissions; delayed directory attributes and delayed links.
#ifndef SRC_RESTORE_H
#define SRC_RESTORE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <forward_list>
#include <string>

#include "src/member.h"

// What is known of the permissions of a file when its attributes are restored.
enum permstatus {
  UNKNOWN_PERMSTATUS = 0,   // the file may have existed before; its mode is not known
  ARCHIVED_PERMSTATUS = 1,  // created by this run from the member
  INTERDIR_PERMSTATUS = 2   // a directory created only as a missing parent
};

// The attributes of a directory, applied once extraction has left it.
struct delayed_set_stat {
  delayed_set_stat *next;
  // Only meaningful once after_links is set: the directory as it was when a
  // placeholder was made in it, to notice that it was replaced meanwhile.
  dev_t dev;
  ino_t ino;
  mode_t mode;
  uid_t uid;
  gid_t gid;
  struct timespec atime;
  struct timespec mtime;
  size_t file_name_len;
  mode_t invert_permissions;  // bits set differently at creation, to flip back
  int32_t permstatus;
  bool after_links;  // must wait until the delayed links exist
  int change_dir;    // the -C entry the name is relative to
  std::string file_name;
};

// A name to be linked, and the -C entry it is relative to.
struct delayed_link_source {
  int change_dir;
  std::string name;
};

// A link not made yet: a placeholder file stands at each source name.
struct delayed_link {
  delayed_link *next;
  // The placeholder: a source name is replaced only while it still holds it.
  dev_t dev;
  ino_t ino;
  struct timespec mtime;
  bool is_symlink;
  uid_t uid;  // the member's owner, for symbolic links
  gid_t gid;
  std::forward_list<delayed_link_source> sources;  // names to link, newest first
  int change_dir;  // the -C entry a hard link's target is relative to
  std::string target;
};

extern delayed_set_stat *delayed_set_stat_head;  // newest first
extern delayed_link *delayed_link_head;          // newest first

// Restores times, owner and permissions of file_name from st. cur_info is the
// file's current status when the caller knows it.
void set_stat(char const *file_name, zunk_stat_info const *st, struct stat const *cur_info,
              mode_t invert_permissions, int permstatus, char typeflag);

// The permission step of set_stat.
void set_mode(char const *file_name, struct stat const *stat_info, struct stat const *cur_info,
              mode_t invert_permissions, int permstatus, char typeflag);

// Warns about a time stamp at or before the epoch, or in the future.
void check_time(char const *file_name, struct timespec t);

// Records the attributes of a directory for later.
void delay_set_stat(char const *file_name, zunk_stat_info const *st, mode_t invert_permissions,
                    int permstatus);

// Gives the entry made for a directory created as a missing parent the
// attributes of the directory member met now.
void repair_delayed_set_stat(char const *dir, struct stat const *dir_stat_info);

// Applies the delayed entries, newest first, down to the first ancestor of
// file_name or (unless after_links) the first one waiting for the links.
void apply_nonancestor_delayed_set_stat(char const *file_name, bool after_links);

// Makes an empty placeholder where a link will be made at the end: 0, or -1
// after a reported failure.
int create_placeholder_file(char *file_name, bool is_symlink, int *interdir_made);

// Replaces the placeholders by the links.
void apply_delayed_links();

// Applies everything that is still delayed; a second call does nothing.
void extract_finish();

#endif
