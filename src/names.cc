// The name list: names of the command line, member selection, and the create-time list.
#include "src/names.h"

#include <errno.h>
#include <error.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "lib/paxnames.h"
#include "src/incremen.h"
#include "src/member.h"
#include "src/misc.h"
#include "src/options.h"
#include "src/settings.h"
#include "src/snapshot.h"
#include "support/dirname.h"
#include "support/exclude.h"
#include "support/hash.h"
#include "support/quotearg.h"
#include "support/xalloc.h"

// Turns the names and -C options of the command line into a linked list, then uses that list to
// select archive members or to drive the creation of an archive. Option decoding appends to an
// array through name_add_name and name_add_dir, and name_gather reads that array once into the
// list. When members are being selected, name_match and name_scan search the list and
// names_notfound reports what is left over. For incremental dumps, collect_and_sort_names expands
// directories, sorts and drops duplicates, after which name_from_list hands out one entry per
// call. The found_count of an entry carries the state between these steps. The user and group
// lookups at the end keep small caches of their own.
name_entry *namelist;
name_entry *nametail;
name_entry *yax_list_name;

namespace {
// The name array, filled while options are decoded and read once.
name_element *name_array;
size_t allocated_names;
size_t names;
size_t name_index;
// Starts at 0, as matching_flags does, so no NELT_FMASK element is recorded until a name arrives
// with flags other than 0.
int last_recorded_flags;

int matching_flags;  // the options in force while reading the array

char *name_buffer;
// The usable length without the NUL; the allocation is two bytes larger.
size_t name_buffer_length;

// The hint about pattern characters is given once a run.
bool regex_usage_warned;

// Same-order mode keeps a single entry and the -C index read last.
name_entry *same_order_entry;
// Outlives one gathering step, because a -C stays in force for the names after it until another -C
// is read.
int same_order_chdir;

// Names that name_next_elt found not to be directories; filled only with incremental_option and
// queried by is_individual_file.
hash_table *individual_file_table;

// The array may move when it grows, so a returned pointer must be filled in before the next call.
name_element *new_element() {
  if (names == allocated_names) {
    if (allocated_names == 0) allocated_names = 10;
    name_array = static_cast<name_element *>(
        x2nrealloc(name_array, &allocated_names, sizeof *name_array));
  }
  return &name_array[names++];
}

// Copies a name into the name buffer, doubling its recorded length as needed.
void copy_into_name_buffer(char const *name) {
  size_t len = strlen(name);
  if (len > name_buffer_length) {
    while (len > name_buffer_length) {
      if (name_buffer_length > SIZE_MAX / 2 - 2) xalloc_die();
      name_buffer_length *= 2;
    }
    free(name_buffer);
    name_buffer = xcharalloc(name_buffer_length + 2);
  }
  memcpy(name_buffer, name, len + 1);
}

// An empty name matches nothing here. Such entries only carry a -C directory, and name_match and
// name_selects test for them separately.
bool namelist_match_entry(name_entry const *p, char const *file_name) {
  return *p->name && exclude_fnmatch(p->name, file_name, p->matching_flags);
}

name_entry *namelist_match_from(name_entry *p, char const *file_name) {
  for (; p; p = p->next)
    if (namelist_match_entry(p, file_name)) return p;
  return nullptr;
}

name_entry *namelist_match(char const *file_name) {
  return namelist_match_from(namelist, file_name);
}

// Drops every entry; the list's records are freed here so nothing outlives the run.
void empty_namelist() {
  name_entry *p = namelist;
  while (p) {
    name_entry *next = p->next;
    // The same-order entry is kept because gather_same_order reuses its memory for the next name.
    if (p != same_order_entry) free_name(p);
    p = next;
  }
  namelist = nametail = nullptr;
}

void regex_usage_warning(char const *name) {
  if (warn_regex_usage && !regex_usage_warned && fnmatch_pattern_has_wildcards(name, 0)) {
    regex_usage_warned = true;
    error(0, 0, "%s", "Pattern matching characters used in file names");
    error(0, 0, "%s",
          "Use --wildcards to enable pattern matching, or --no-wildcards to suppress this "
          "warning");
  }
}

void report_not_found(char const *name, bool required_occurrence) {
  regex_usage_warning(name);
  error(0, 0,
        required_occurrence ? "%s: Required occurrence not found in archive"
                            : "%s: Not found in archive",
        quotearg_colon(name));
  // error with status 0 returns, so the run goes on and the missing name shows in the exit status.
  set_exit_status(2);
}

// Without an occurrence number one match is enough; with number 3, an entry found twice is still
// short.
bool short_of_goal(name_entry const *p) {
  return occurrence_option == 0 ? p->found_count == 0 : p->found_count < occurrence_option;
}

// The -C table keeps a copy of the name only when it adds an entry for it.
int add_chdir(char const *name) {
  // The caller's text lies in name_buffer, which the next element overwrites, while the table
  // keeps the pointer it is given. Comparing pointers afterwards tells whether the table took this
  // copy or already had an entry.
  char *copy = xstrdup(name);
  int i = chdir_arg(copy);
  if (wd[i].name != copy) free(copy);
  return i;
}

// Replaces the single list entry by the next name of the array. Clearing the entry also resets
// found_count to 0, which is how name_match and name_scan recognise that a fresh name was read.
// When the array is used up the old entry stays with its count.
void gather_same_order() {
  name_element const *ep;
  while ((ep = name_next_elt(false)) && ep->type == NELT_CHDIR)
    same_order_chdir = add_chdir(ep->v.name);
  if (ep) {
    if (same_order_entry) {
      free(same_order_entry->name);
      free(same_order_entry->caname);
    } else {
      same_order_entry = static_cast<name_entry *>(xzalloc(sizeof *same_order_entry));
    }
    name_entry *p = same_order_entry;
    size_t len = strlen(ep->v.name);
    *p = name_entry{};
    p->name = xstrdup(ep->v.name);
    p->length = len;
    p->change_dir = same_order_chdir;
    p->matching_flags = matching_flags;
    p->cmdline = true;
    namelist = nametail = p;
  } else if (same_order_chdir) {
    // If the list is still empty, this nameless entry becomes its head, and name_match then
    // accepts every member after changing to the directory.
    addname("", same_order_chdir, false, nullptr);
  }
}

void gather_normal() {
  int change_dir = 0;
  for (;;) {
    int change_dir0 = change_dir;
    name_element const *ep;
    while ((ep = name_next_elt(false)) && ep->type == NELT_CHDIR)
      change_dir = add_chdir(ep->v.name);
    if (ep) {
      addname(ep->v.name, change_dir, true, nullptr);
    } else {
      // A -C with no name after it would otherwise be lost; it is kept as an entry with an empty
      // name.
      if (change_dir != change_dir0) addname(nullptr, change_dir, false, nullptr);
      break;
    }
  }
}
}  // namespace

void name_init() {
  name_buffer = xcharalloc(102);
  name_buffer_length = 100;
}

void name_term() {
  free(name_buffer);
  name_buffer = nullptr;
  // Only the array is freed: its elements point to names that belong to whoever recorded them.
  free(name_array);
  name_array = nullptr;
  names = allocated_names = 0;
}

void name_add_name(char const *name, int flags) {
  // Flags are stored only when they change, and ahead of the name they apply to, since
  // name_next_elt makes them current as it passes them.
  if (flags != last_recorded_flags) {
    name_element *ep = new_element();
    ep->type = NELT_FMASK;
    ep->v.matching_flags = flags;
    last_recorded_flags = flags;
  }
  name_element *ep = new_element();
  ep->type = NELT_NAME;
  // Only the pointer is stored, so the text must stay valid until the array has been read.
  ep->v.name = name;
}

void name_add_dir(char const *name) {
  name_element *ep = new_element();
  ep->type = NELT_CHDIR;
  ep->v.name = name;
}

// Returns the next name or -C element, or null at the end. The result and its text live in static
// storage and in name_buffer, so both are overwritten by the next call and callers copy what they
// keep. With change_dirs, -C elements are carried out here and not returned.
name_element const *name_next_elt(bool change_dirs) {
  static name_element entry;
  while (name_index < names) {
    name_element const *ep = &name_array[name_index++];
    if (ep->type == NELT_FMASK) {
      // addname and gather_same_order copy this value into the entries they make, so the order of
      // reading decides which flags a name gets.
      matching_flags = ep->v.matching_flags;
      continue;
    }
    copy_into_name_buffer(ep->v.name);
    strip_trailing_slashes(name_buffer);
    if (change_dirs && ep->type == NELT_CHDIR) {
      if (chdir(name_buffer) < 0) chdir_fatal(name_buffer);
      continue;
    }
    if (unquote_option) unquote_string(name_buffer);
    if (incremental_option) {
      struct stat st;
      if (deref_stat(dereference_option, name_buffer, &st) == 0 && !S_ISDIR(st.st_mode))
        hash_string_insert(&individual_file_table, name_buffer);
    }
    entry.type = ep->type;
    entry.v.name = name_buffer;
    return &entry;
  }
  return nullptr;
}

char const *name_next(bool change_dirs) {
  name_element const *ep = name_next_elt(change_dirs);
  return ep ? ep->v.name : nullptr;
}

void name_gather() {
  if (same_order_option)
    gather_same_order();
  else
    gather_normal();
}

name_entry *addname(char const *string, int change_dir, bool cmdline, name_entry *parent) {
  name_entry *p = static_cast<name_entry *>(xzalloc(sizeof *p));
  if (string) {
    p->name = xstrdup(string);
    p->length = strlen(string);
  } else {
    // An empty string stands for a missing name, so code walking the list can read name[0] without
    // a null test.
    p->name = xstrdup("");
    p->length = 0;
  }
  p->change_dir = change_dir;
  p->matching_flags = matching_flags;
  p->cmdline = cmdline;
  p->parent = parent;

  p->prev = nametail;
  if (nametail)
    nametail->next = p;
  else
    namelist = p;
  nametail = p;
  return p;
}

void free_name(name_entry *p) {
  free(p->name);
  free(p->caname);
  free(p);
}

// Only unlinks the entry; releasing it is left to free_name.
void remname(name_entry *p) {
  if (p->prev)
    p->prev->next = p->next;
  else
    namelist = p->next;
  if (p->next)
    p->next->prev = p->prev;
  else
    nametail = p->prev;
  p->next = p->prev = nullptr;
}

// Decides whether a member is selected, counts the match and changes to the directory of the
// matching entry. An empty list selects every member.
bool name_match(char const *file_name) {
  size_t length = strlen(file_name);
  for (;;) {
    name_entry *cursor = namelist;
    if (!cursor) return true;

    if (cursor->name[0] == '\0') {
      // The directory must be changed first, because emptying the list releases cursor. With the
      // list gone, later members are accepted at once.
      chdir_do(cursor->change_dir);
      empty_namelist();
      return true;
    }

    cursor = namelist_match(file_name);
    if (cursor) {
      // A second member below an already found directory does not count again.
      if (!(length > cursor->length && file_name[cursor->length] == '/' && recursion_option &&
            cursor->found_count != 0))
        cursor->found_count++;
      if (starting_file_option) {
        // Both values are copied because emptying the list may free the entry. Once the starting
        // member is found, the empty list lets all following members through.
        int change_dir = cursor->change_dir;
        uintmax_t found = cursor->found_count;
        empty_namelist();
        chdir_do(change_dir);
        return occurrence_option == 0 || found == occurrence_option;
      }
      chdir_do(cursor->change_dir);
      // With occurrence_option 1 and the entry "a", the member "a" brings the count to 1 and is
      // taken; "a/x" leaves it at 1 under recursion_option and is taken too. A second "a" makes it
      // 2 and is refused.
      return occurrence_option == 0 || cursor->found_count == occurrence_option;
    }

    // The next name is read only after the current one has been found. If the head still has a
    // non-zero count afterwards, the names have run out, and retrying would loop for ever.
    if (same_order_option && namelist->found_count) {
      name_gather();
      if (namelist && namelist->found_count == 0) continue;
    }
    return false;
  }
}

// Searches as name_match does, reading on in same-order mode, but neither counts the match nor
// changes directory.
name_entry *name_scan(char const *file_name) {
  for (;;) {
    name_entry *cursor = namelist_match(file_name);
    if (cursor) return cursor;
    if (same_order_option && namelist && namelist->found_count) {
      name_gather();
      if (namelist && namelist->found_count == 0) continue;
    }
    return nullptr;
  }
}

name_entry *name_scan_after(name_entry const *entry, char const *file_name) {
  return namelist_match_from(entry->next, file_name);
}

// Without FNM_LEADING_DIR the entry "a" no longer matches "a/b", only "a" itself.
bool name_selects_whole(name_entry const *entry, char const *file_name) {
  return *entry->name &&
         exclude_fnmatch(entry->name, file_name, entry->matching_flags & ~FNM_LEADING_DIR);
}

bool all_names_found(zunk_stat_info *p) {
  // Without an occurrence number a later copy of a member may still be wanted, and a directory
  // member may be followed by its contents, so neither case can end the search.
  if (!p->file_name || occurrence_option == 0 || p->had_trailing_slash) return false;
  size_t len = strlen(p->file_name);
  for (name_entry const *cursor = namelist; cursor; cursor = cursor->next) {
    // The length test keeps the index inside the text. For the entry "dir" and the member "dir/x",
    // the slash at index 3 means that more of the directory may follow.
    if ((cursor->name[0] && cursor->found_count < occurrence_option) ||
        (len >= cursor->length && p->file_name[cursor->length] == '/'))
      return false;
  }
  return true;
}

void names_notfound() {
  for (name_entry const *cursor = namelist; cursor; cursor = cursor->next)
    if (cursor->name[0] && short_of_goal(cursor))
      report_not_found(cursor->name, cursor->found_count != 0);
  empty_namelist();

  if (same_order_option) {
    // In same-order mode the list held one name at a time, so names still unread in the array were
    // never searched for.
    char const *name;
    while ((name = name_next(true))) report_not_found(name, false);
  }
}

// ---------------------------------------------------------------------------
// The create-time list of incremental dumps.

namespace {

typedef int (*name_comparator)(name_entry const *, name_entry const *);

int compare_names(name_entry const *n1, name_entry const *n2) { return strcmp(n1->name, n2->name); }

bool was_found(name_entry const *n) {
  return occurrence_option == 0 ? n->found_count != 0 : n->found_count >= occurrence_option;
}

// Found entries first, then by name.
int compare_names_found(name_entry const *n1, name_entry const *n2) {
  if (occurrence_option == 0 && n1->found_count != n2->found_count)
    return n1->found_count > n2->found_count ? -1 : 1;
  // Gives -1 when only n1 was found and 1 when only n2 was, which puts found entries in front.
  int found = static_cast<int>(was_found(n2)) - static_cast<int>(was_found(n1));
  return found ? found : strcmp(n1->name, n2->name);
}

// Sorts a list of length entries linked through next; on equal keys the second half's entry
// goes first.
name_entry *merge_sort_sll(name_entry *list, size_t length, name_comparator compare) {
  if (length <= 1) return list;
  if (length == 2) {
    if (compare(list, list->next) > 0) {
      name_entry *result = list->next;
      result->next = list;
      list->next = nullptr;
      return result;
    }
    return list;
  }

  size_t first_length = (length + 1) / 2;
  size_t second_length = length / 2;
  name_entry *cursor = list;
  for (size_t counter = first_length - 1; counter; counter--) cursor = cursor->next;
  name_entry *second_list = cursor->next;
  cursor->next = nullptr;

  name_entry *first_list = merge_sort_sll(list, first_length, compare);
  second_list = merge_sort_sll(second_list, second_length, compare);

  name_entry *result;
  // Points to the link that the next chosen entry goes into, so the first entry needs no special
  // case.
  name_entry **merge_point = &result;
  while (first_list && second_list) {
    name_entry **from = compare(first_list, second_list) < 0 ? &first_list : &second_list;
    name_entry *next = (*from)->next;
    *merge_point = *from;
    merge_point = &(*from)->next;
    *from = next;
  }
  *merge_point = first_list ? first_list : second_list;
  return result;
}

// Sorting follows only the next links, so prev is rebuilt here, as remname depends on it. nametail
// is left for the caller to set.
name_entry *merge_sort(name_entry *list, size_t length, name_comparator compare) {
  name_entry *head = merge_sort_sll(list, length, compare);
  name_entry *prev = nullptr;
  for (name_entry *p = head; p; prev = p, p = p->next) p->prev = prev;
  return head;
}

// Hashing and comparing use caname, which must be set before an entry is looked up or inserted.
size_t name_hash(void const *entry, size_t n_buckets) {
  return hash_string(static_cast<name_entry const *>(entry)->caname, n_buckets);
}

bool name_compare(void const *a, void const *b) {
  return strcmp(static_cast<name_entry const *>(a)->caname,
                static_cast<name_entry const *>(b)->caname) == 0;
}

// Moves the children of a dropped entry under the entry that replaces it.
void rebase_child_list(name_entry *child, name_entry *parent) {
  size_t old_prefix_len = child->parent->length;
  char const *old_prefix = child->parent->name;
  size_t new_prefix_len = parent->length;
  char const *new_prefix = parent->name;

  for (; child; child = child->sibling) {
    std::string newp(new_prefix, new_prefix_len);
    newp += child->name + old_prefix_len;
    free(child->name);
    child->name = xstrdup(newp.c_str());
    child->length = newp.size();
    rebase_directory(child->directory, old_prefix, old_prefix_len, new_prefix, new_prefix_len);
  }
}

// Scans the directory of name and appends an entry for each subdirectory it lists, then does
// the same for each of them.
void add_hierarchy_to_namelist(name_entry *name, dev_t device, bool cmdline) {
  name_fill_directory(name, device, cmdline);
  char const *buffer = directory_contents(name->directory);
  if (!buffer) return;

  std::string namebuf = name->name;
  if (namebuf.empty() || namebuf.back() != '/') namebuf += '/';
  size_t name_length = namebuf.size();
  int change_dir = name->change_dir;

  name_entry *child_head = nullptr;
  name_entry *child_tail = nullptr;
  for (char const *string = buffer; *string; string += strlen(string) + 1) {
    // The contents are NUL-terminated strings closed by an empty one, and a leading 'D' marks a
    // subdirectory: for the directory "a", "Dsub" gives the entry "a/sub".
    if (*string != 'D') continue;
    namebuf.resize(name_length);
    namebuf += string + 1;
    name_entry *np = addname(namebuf.c_str(), change_dir, false, name);
    if (!child_head)
      child_head = np;
    else
      child_tail->sibling = np;
    child_tail = np;
    // The recursion appends deeper entries to the main list between two siblings, which is why
    // siblings need a chain of their own.
    add_hierarchy_to_namelist(np, device, false);
  }
  name->child = child_head;
}

// Expands every command-line directory into the entries of its subdirectories; the number of
// entries in the list.
size_t expand_directories() {
  size_t num_names = 0;
  for (name_entry *name = namelist; name; name = name->next, num_names++) {
    // Skipped entries still count: continue runs the loop's increment. Entries appended during the
    // walk are reached and counted too, so the total fits the length merge_sort needs.
    if (name->found_count || name->directory) continue;
    // Patterns name no file of their own.
    if (name->matching_flags & EXCLUDE_WILDCARDS) continue;
    chdir_do(name->change_dir);
    if (name->name[0] == '\0') continue;

    struct stat statbuf;
    if (deref_stat(dereference_option, name->name, &statbuf) != 0) {
      stat_diag(name->name);
      continue;
    }
    if (S_ISDIR(statbuf.st_mode)) {
      name->found_count++;
      add_hierarchy_to_namelist(name, statbuf.st_dev, true);
    }
  }
  return num_names;
}

// Drops the entries whose canonical names repeat an earlier one; a command-line name wins over
// an entry found in a scan. The number of entries kept.
size_t remove_duplicate_names() {
  size_t num_names = 0;
  name_entry *prev_name = nullptr;
  hash_table *nametab = hash_initialize(0, nullptr, name_hash, name_compare, nullptr);
  if (!nametab) xalloc_die();

  name_entry *next_name;
  for (name_entry *name = namelist; name; name = next_name) {
    // Taken now because name itself may be freed below.
    next_name = name->next;
    name->caname = normalize_filename(name->name);
    if (prev_name) {
      auto *p = static_cast<name_entry *>(hash_lookup(nametab, name));
      if (p) {
        if (!name->parent) {
          if (p->child) rebase_child_list(p->child, name);
          // The table holds pointers to the entries, so the old one must leave it before being
          // freed. The decrement below balances the increment that the replacement gets at the end
          // of the loop.
          hash_delete(nametab, name);
          remname(p);
          free_name(p);
          num_names--;
        } else {
          if (name->child) rebase_child_list(name->child, p);
          remname(name);
          free_name(name);
          continue;
        }
      }
    }
    // expand_directories used the count as a mark; name_from_list needs it back at 0 to hand the
    // entry out.
    name->found_count = 0;
    if (!hash_insert(nametab, name)) xalloc_die();
    prev_name = name;
    num_names++;
  }
  nametail = prev_name;
  hash_free(nametab);
  return num_names;
}

}  // namespace

void collect_and_sort_names() {
  name_gather();
  if (!namelist) addname(".", 0, false, nullptr);

  if (listed_incremental_option) {
    switch (chdir_count()) {
      case 0:
        break;
      case 1:
        // Directory 0 on the first name means that it came before the -C option.
        if (namelist->change_dir == 0)
          usage_error("%s",
                      "Using -C option inside file list is not allowed with "
                      "--listed-incremental");
        break;
      default:
        usage_error("%s", "Only one -C option is allowed with --listed-incremental");
    }
    read_directory_file();
  }

  size_t num_names = expand_directories();
  namelist = merge_sort(namelist, num_names, compare_names);
  num_names = remove_duplicate_names();
  namelist = merge_sort(namelist, num_names, compare_names_found);
  for (name_entry *p = namelist; p; p = p->next) nametail = p;

  if (listed_incremental_option) {
    // The rename records ride in the listing of the first directory dumped. When the first
    // name is not a directory, the first one that is carries them.
    name_entry *name = namelist;
    while (name && name->name[0] == '\0') name = name->next;
    while (name && !name->directory) name = name->next;
    if (name) append_incremental_renames(name->directory);
  }
}

name_entry *name_from_list() {
  // After the end of the list the search starts again at the head, but entries already handed out
  // have a non-zero count and are passed over until blank_name_list resets them.
  if (!yax_list_name) yax_list_name = namelist;
  while (yax_list_name && (yax_list_name->found_count || yax_list_name->name[0] == '\0'))
    yax_list_name = yax_list_name->next;
  if (yax_list_name) {
    yax_list_name->found_count++;
    chdir_do(yax_list_name->change_dir);
    return yax_list_name;
  }
  return nullptr;
}

void blank_name_list() {
  yax_list_name = nullptr;
  for (name_entry *name = namelist; name; name = name->next) name->found_count = 0;
}

// Returns a new string that the caller must free. No slash is added after an empty directory or
// one ending in '/'; in those cases the '/' stored at dirlen is overwritten by the name.
char *new_name(char const *dir_name, char const *name) {
  size_t dirlen = strlen(dir_name);
  size_t namesize = strlen(name) + 1;
  bool slash = dirlen && dir_name[dirlen - 1] != '/';
  char *buffer = xcharalloc(dirlen + slash + namesize);
  memcpy(buffer, dir_name, dirlen);
  buffer[dirlen] = '/';
  memcpy(buffer + dirlen + slash, name, namesize);
  return buffer;
}

bool excluded_name(char const *name) { return excluded_file_name(excluded, name); }

bool is_individual_file(char const *name) {
  return individual_file_table && hash_string_lookup(individual_file_table, name);
}

// ---------------------------------------------------------------------------
// One-entry caches between ids and names, shared by both directions.

namespace {
char *cached_uname;
char *cached_gname;
uid_t cached_uid;
gid_t cached_gid;
// Here 0 also means that nothing is cached, so uid_to_uname and gid_to_gname never take id 0 from
// this cache.
uid_t cached_no_such_uid;
gid_t cached_no_such_gid;
char *cached_no_such_uname;
char *cached_no_such_gname;
}  // namespace

// *uname receives a new string in every case, empty when the id has no entry.
void uid_to_uname(uid_t uid, char **uname) {
  if (uid != 0 && uid == cached_no_such_uid) {
    *uname = xstrdup("");
    return;
  }
  if (!cached_uname || uid != cached_uid) {
    struct passwd *passwd = getpwuid(uid);
    if (passwd) {
      cached_uid = uid;
      // getpwuid returns storage that later calls may overwrite, so the name is copied.
      assign_string(&cached_uname, passwd->pw_name);
    } else {
      cached_no_such_uid = uid;
      *uname = xstrdup("");
      return;
    }
  }
  *uname = xstrdup(cached_uname);
}

void gid_to_gname(gid_t gid, char **gname) {
  if (gid != 0 && gid == cached_no_such_gid) {
    *gname = xstrdup("");
    return;
  }
  if (!cached_gname || gid != cached_gid) {
    struct group *group = getgrgid(gid);
    if (group) {
      cached_gid = gid;
      assign_string(&cached_gname, group->gr_name);
    } else {
      cached_no_such_gid = gid;
      *gname = xstrdup("");
      return;
    }
  }
  *gname = xstrdup(cached_gname);
}

// On failure *uidp is left untouched, and the name is remembered so that repeating it costs no
// second lookup.
bool uname_to_uid(char const *uname, uid_t *uidp) {
  if (cached_no_such_uname && strcmp(uname, cached_no_such_uname) == 0) return false;
  if (!cached_uname || uname[0] != cached_uname[0] || strcmp(uname, cached_uname) != 0) {
    struct passwd *passwd = getpwnam(uname);
    if (passwd) {
      cached_uid = passwd->pw_uid;
      assign_string(&cached_uname, passwd->pw_name);
    } else {
      assign_string(&cached_no_such_uname, uname);
      return false;
    }
  }
  *uidp = cached_uid;
  return true;
}

bool gname_to_gid(char const *gname, gid_t *gidp) {
  if (cached_no_such_gname && strcmp(gname, cached_no_such_gname) == 0) return false;
  if (!cached_gname || gname[0] != cached_gname[0] || strcmp(gname, cached_gname) != 0) {
    struct group *group = getgrnam(gname);
    if (group) {
      cached_gid = group->gr_gid;
      assign_string(&cached_gname, group->gr_name);
    } else {
      assign_string(&cached_no_such_gname, gname);
      return false;
    }
  }
  *gidp = cached_gid;
  return true;
}

// Leading slashes are not counted as a component, and a run of slashes between components counts
// once. With num 2, "a/b/c" gives 4, the offset of "c", while "a/b" gives -1 because its last
// component has no slash after it. num must be at least 1.
ptrdiff_t stripped_prefix_len(char const *file_name, size_t num) {
  char const *p = file_name;
  while (*p == '/') p++;
  while (*p) {
    bool slash = *p == '/';
    p++;
    if (slash) {
      if (--num == 0) return p - file_name;
      while (*p == '/') p++;
    }
  }
  return -1;
}

bool contains_dot_dot(char const *name) {
  char const *p = name;
  for (;;) {
    // Tested only at the start of a component and up to its end, so "a/.." is found while "a..b"
    // and "..." are not.
    if (p[0] == '.' && p[1] == '.' && (p[2] == '/' || p[2] == '\0')) return true;
    p = strchr(p, '/');
    if (!p) return false;
    p++;
  }
}

bool name_selects(char const *file_name) {
  // An empty list or a nameless first entry selects everything, in line with name_match.
  if (!namelist || namelist->name[0] == '\0') return true;
  return namelist_match(file_name) != nullptr;
}
