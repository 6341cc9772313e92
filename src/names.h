// The name list: names of the command line, member selection, and the create-time list.
#ifndef SRC_NAMES_H
#define SRC_NAMES_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct directory;  // incremental directory record

// One element of the name array filled while options are decoded.
enum name_element_type { NELT_NAME = 0, NELT_CHDIR = 1, NELT_FMASK = 2 };
struct name_element {
  char type;  // enum name_element_type
  union {
    char const *name;  // NELT_NAME, NELT_CHDIR
    int matching_flags;  // NELT_FMASK
  } v;
};

// One selecting name of the name list.
struct name_entry {
  name_entry *next, *prev;
  char *name;
  size_t length;
  int matching_flags;
  bool cmdline;
  int change_dir;
  uintmax_t found_count;
  struct directory *directory;
  name_entry *parent, *child, *sibling;
  char *caname;
};

extern name_entry *namelist;
extern name_entry *nametail;
// The entry name_from_list handed out last (the create driver's current name).
extern name_entry *yax_list_name;

void name_init();
void name_term();
void name_add_name(char const *name, int matching_flags);
void name_add_dir(char const *name);
name_element const *name_next_elt(bool change_dirs);
char const *name_next(bool change_dirs);
void name_gather();
name_entry *addname(char const *string, int change_dir, bool cmdline, name_entry *parent);
void remname(name_entry *entry);
// Releases an entry that is no longer in the list.
void free_name(name_entry *entry);
bool name_match(char const *file_name);
name_entry *name_scan(char const *file_name);
// The next entry after this one that selects the member, or none.
name_entry *name_scan_after(name_entry const *entry, char const *file_name);
// Whether the entry names the member itself rather than a directory above it.
bool name_selects_whole(name_entry const *entry, char const *file_name);
// Whether the name list selects file_name, without counting it as found.
bool name_selects(char const *file_name);
struct zunk_stat_info;
bool all_names_found(struct zunk_stat_info *st);
void names_notfound();
void collect_and_sort_names();
name_entry *name_from_list();
void blank_name_list();
char *new_name(char const *dir_name, char const *name);
bool excluded_name(char const *name);
bool is_individual_file(char const *name);

void uid_to_uname(uid_t uid, char **uname);
void gid_to_gname(gid_t gid, char **gname);
bool uname_to_uid(char const *uname, uid_t *uidp);
bool gname_to_gid(char const *gname, gid_t *gidp);

// Offset just past the first count components (each followed by '/'), or -1.
ptrdiff_t stripped_prefix_len(char const *file_name, size_t num);
bool contains_dot_dot(char const *name);

#endif
