// Incremental dumps: the table of known directories, directory scans and directory listings.
#include "src/incremen.h"

#include <errno.h>
#include <error.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "lib/paxerror.h"
#include "lib/paxnames.h"
#include "src/create.h"
#include "src/misc.h"
#include "src/names.h"
#include "src/settings.h"
#include "src/warning.h"
#include "support/dirname.h"
#include "support/quotearg.h"
#include "support/savedir.h"
#include "support/utimens.h"
#include "support/xalloc.h"

namespace {

directory *dirhead;
directory *dirtail;
hash_table *directory_table;
hash_table *directory_meta_table;

// procdir flag bits: bits 0-1 carry a children mode.
constexpr int PD_FORCE_CHILDREN = 0x10;
constexpr int PD_FORCE_INIT = 0x20;
constexpr int PD_CHILDREN_MASK = 0x3;

constexpr long NFS_SUPER_MAGIC_NUMBER = 0x6969;

size_t hash_directory_canonical_name(void const *entry, size_t n_buckets) {
  return hash_string(static_cast<directory const *>(entry)->caname, n_buckets);
}

bool compare_directory_canonical_names(void const *a, void const *b) {
  return strcmp(static_cast<directory const *>(a)->caname,
                static_cast<directory const *>(b)->caname) == 0;
}

size_t hash_directory_meta(void const *entry, size_t n_buckets) {
  auto const *d = static_cast<directory const *>(entry);
  return (static_cast<uintmax_t>(d->device) + static_cast<uintmax_t>(d->inode)) % n_buckets;
}

bool compare_directory_meta(void const *a, void const *b) {
  auto const *d1 = static_cast<directory const *>(a);
  auto const *d2 = static_cast<directory const *>(b);
  return d1->device == d2->device && d1->inode == d2->inode;
}

bool older_than_reference(struct timespec t) { return timespec_cmp(t, newer_mtime_option) < 0; }

// The status carries no file-system name here, so ask the file system itself.
bool is_nfs(char const *name) {
  struct statfs fs;
  return statfs(name, &fs) == 0 && fs.f_type == NFS_SUPER_MAGIC_NUMBER;
}

// A record with its name copied (one trailing slash dropped) and the canonical name taken over.
directory *make_directory(char const *name, char *caname) {
  size_t namelen = strlen(name);
  auto *dir = static_cast<directory *>(xzalloc(sizeof(directory)));
  if (namelen > 1 && name[namelen - 1] == '/') namelen--;
  dir->name = xcharalloc(namelen + 1);
  memcpy(dir->name, name, namelen);
  dir->name[namelen] = '\0';
  dir->caname = caname;
  return dir;
}

void free_directory(directory *dir) {
  free(dir->caname);
  free(dir->name);
  free(dir);
}

void insert_into(hash_table **table, hash_hasher hasher, hash_comparator comparator,
                 directory *dir) {
  if (!*table) {
    *table = hash_initialize(0, nullptr, hasher, comparator, nullptr);
    if (!*table) xalloc_die();
  }
  // An equal record already stored keeps its place; the new one stays in the list only.
  if (!hash_insert(*table, dir)) xalloc_die();
}

void report_renamed_from(char const *name, char const *old_name) {
  if (warning_enabled(WARN_RENAME_DIRECTORY))
    error(0, 0, "%s: Directory has been renamed from %s", quotearg_colon(name),
          quote_n(1, old_name));
}

// The directory now carries the device and inode recorded for d.
void note_rename(directory *dir, directory *d, char const *name) {
  if (strcmp(d->name, name) != 0) {
    report_renamed_from(name, d->name);
    dir->orig = d;
    dir->flags |= DIRF_RENAMED;
    dirlist_replace_prefix(d->name, name);
  }
  dir->children = CHANGED_CHILDREN;
}

// Decides the record's state for one directory met in this run. *entry is the letter of the
// directory in its parent's listing, which this may turn into 'N'.
directory *procdir(char const *name, struct stat const *st, dev_t device, int flag, char *entry) {
  bool nfs = is_nfs(name);
  directory *dir = find_directory(name);

  if (dir) {
    if (dir->flags & DIRF_INIT) {
      if (!(flag & PD_FORCE_INIT)) {
        // Already processed under this name: listing it twice would dump it twice.
        *entry = 'N';
        return dir;
      }
      assign_string(&dir->name, name);
    }

    if (strcmp(dir->name, name) != 0) {
      *entry = 'N';
      return dir;
    }

    // One NFS directory mounted at several places shows several devices: between NFS
    // directories only the inode tells them apart.
    bool same_device =
        !check_device_option || ((dir->flags & DIRF_NFS) && nfs) || dir->device == st->st_dev;
    if (!(same_device && dir->inode == st->st_ino)) {
      directory *d = find_directory_meta(st->st_dev, st->st_ino);
      if (d) {
        note_rename(dir, d, name);
      } else {
        if (warning_enabled(WARN_RENAME_DIRECTORY))
          error(0, 0, "%s: Directory has been renamed", quotearg_colon(name));
        dir->children = ALL_CHILDREN;
        dir->device = st->st_dev;
        dir->inode = st->st_ino;
      }
      if (nfs) dir->flags |= DIRF_NFS;
    } else {
      dir->children = CHANGED_CHILDREN;
    }
    dir->flags |= DIRF_FOUND;
  } else {
    directory *d = find_directory_meta(st->st_dev, st->st_ino);
    dir = note_directory(name, st->st_mtim, st->st_dev, st->st_ino, nfs, true, nullptr);
    if (d) {
      note_rename(dir, d, name);
    } else {
      dir->flags |= DIRF_NEW;
      if (warning_enabled(WARN_NEW_DIRECTORY))
        error(0, 0, "%s: Directory is new", quotearg_colon(name));
      dir->children = (listed_incremental_option || older_than_reference(st->st_mtim) ||
                       (after_date_option && older_than_reference(st->st_ctim)))
                          ? ALL_CHILDREN
                          : CHANGED_CHILDREN;
    }
  }

  if (one_file_system_option && device != st->st_dev && !is_individual_file(name)) {
    dir->children = NO_CHILDREN;
  } else if (flag & PD_FORCE_CHILDREN) {
    dir->children = flag & PD_CHILDREN_MASK;
    if (dir->children == NO_CHILDREN) *entry = 'N';
  }

  dir->flags |= DIRF_INIT;

  if (dir->children != NO_CHILDREN) {
    char const *tag_file_name;
    switch (check_exclusion_tags(name, &tag_file_name)) {
      case exclusion_tag_all:
        exclusion_tag_warning(name, tag_file_name, "directory not dumped");
        *entry = 'N';
        dir->children = NO_CHILDREN;
        break;
      case exclusion_tag_contents:
        exclusion_tag_warning(name, tag_file_name, "contents not dumped");
        dir->children = NO_CHILDREN;
        break;
      case exclusion_tag_under:
        exclusion_tag_warning(name, tag_file_name, "contents not dumped");
        dir->tagfile = tag_file_name;
        break;
      case exclusion_tag_none:
        break;
    }
  }
  return dir;
}

// The listing the new one is compared with: what the directory held at the last dump.
dumpdir *previous_listing(directory const *dir) {
  if (dir->children == ALL_CHILDREN) return nullptr;
  if (dir->flags & DIRF_RENAMED) return dir->orig->idump ? dir->orig->idump : dir->orig->dump;
  return dir->dump;
}

// Builds the new listing from the names read: ' ' for names listed last time (decided later
// by their times), 'Y' for new names, 'I' for names an exclusion tag leaves out.
void makedumpdir(directory *dir, char const *names) {
  dumpdir const *dump = previous_listing(dir);

  std::vector<char const *> array;
  size_t len = 1;
  for (char const *p = names; *p; p += strlen(p) + 1) {
    array.push_back(p);
    len += strlen(p) + 2;
  }
  std::sort(array.begin(), array.end(),
            [](char const *a, char const *b) { return strcmp(a, b) < 0; });

  std::string new_dump;
  new_dump.reserve(len);
  for (char const *name : array) {
    char letter;
    if (dir->tagfile)
      letter = strcmp(dir->tagfile, name) == 0 ? ' ' : 'I';
    else
      letter = dumpdir_locate(dump, name) ? ' ' : 'Y';
    new_dump += letter;
    new_dump.append(name, strlen(name) + 1);
  }
  new_dump += '\0';

  // Nothing refers to the listing that idump held: readers always go through the record.
  if (dir->idump) dumpdir_free(dir->idump);
  dir->idump = dir->dump;
  dir->dump = dumpdir_create0(new_dump.c_str(), nullptr);
}

// A directory whose listing is not rebuilt in this run (its entries are not to be dumped, or
// it cannot be read) keeps its last listing for the snapshot, but nothing in that old listing
// may be offered for dumping or expanded into the name list.
void withhold_listing(directory *dir) {
  if (!dir->dump) return;
  for (char *p = dir->dump->contents; *p; p += strlen(p) + 1)
    if (*p == 'Y' || *p == 'D') *p = 'N';
}

// The decision for one entry of a scanned listing; the letter is changed in place.
void decide_entry(directory *dir, char *entry, char const *full_name, dev_t device) {
  if (*entry == 'I') {
    *entry = 'N';
    return;
  }
  if (excluded_name(full_name)) {
    *entry = 'N';
    return;
  }
  struct stat st;
  if (deref_stat(dereference_option, full_name, &st) != 0) {
    file_removed_diag(full_name, false, stat_diag);
    *entry = 'N';
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    int pd_flag = 0;
    if (!recursion_option)
      pd_flag = PD_FORCE_CHILDREN | NO_CHILDREN;
    else if (dir->children == ALL_CHILDREN)
      pd_flag = PD_FORCE_CHILDREN | ALL_CHILDREN;
    *entry = 'D';
    procdir(full_name, &st, device, pd_flag, entry);
  } else if (one_file_system_option && device != st.st_dev) {
    *entry = 'N';
  } else if (*entry == 'Y') {
    // A new name: dumped whatever its times.
  } else if (older_than_reference(st.st_mtim) &&
             (!after_date_option || older_than_reference(st.st_ctim))) {
    *entry = 'N';
  } else {
    *entry = 'Y';
  }
}

// The pair of rename records; names pass through the same filter as member names.
void code_rename(std::string &stk, char const *from, char const *to) {
  char const *s = from[0] ? safer_name_suffix(from, false, absolute_names_option) : from;
  stk += 'R';
  stk.append(s, strlen(s) + 1);
  s = to[0] ? safer_name_suffix(to, false, absolute_names_option) : to;
  stk += 'T';
  stk.append(s, strlen(s) + 1);
}

size_t directory_count() {
  size_t n = 0;
  for (directory const *d = dirhead; d; d = d->next) n++;
  return n;
}

void store_rename(directory *dir, std::string &stk) {
  // Follow the chain of origins; it either ends or comes back to dir (directories that swapped
  // names). The step limit keeps a chain that loops without dir from running forever.
  size_t steps = directory_count();
  directory *prev = dir;
  while (prev && prev->orig != dir && steps-- > 0) {
    prev->flags &= ~DIRF_RENAMED;
    prev = prev->orig;
  }
  if (prev && prev->orig != dir) prev = nullptr;

  if (!prev) {
    steps = directory_count();
    for (directory *p = dir; p && p->orig && steps-- > 0; p = p->orig)
      code_rename(stk, p->orig->name, p->name);
  } else {
    prev->flags &= ~DIRF_RENAMED;
    // Break the cycle: one member goes aside into a temporary directory first.
    char *temp_name = dir_name(dir->name);
    stk += 'X';
    stk.append(temp_name, strlen(temp_name) + 1);
    free(temp_name);
    code_rename(stk, dir->name, "");
    for (directory *p = dir; p != prev; p = p->orig) code_rename(stk, p->orig->name, p->name);
    code_rename(stk, "", prev->name);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Listings.

dumpdir *dumpdir_create0(char const *contents, char const *cmask) {
  size_t total = 0;
  size_t selected = 0;
  size_t ctsize = 1;
  for (char const *p = contents; *p; p += strlen(p) + 1) {
    size_t len = strlen(p) + 1;
    ctsize += len;
    total++;
    if (!cmask || strchr(cmask, *p)) selected++;
  }

  auto *dump = static_cast<dumpdir *>(xmalloc(sizeof(dumpdir) + ctsize));
  dump->contents = reinterpret_cast<char *>(dump + 1);
  memcpy(dump->contents, contents, ctsize);
  dump->total = total;
  dump->elc = selected;
  dump->elv = static_cast<char **>(xcalloc(selected + 1, sizeof(char *)));

  size_t i = 0;
  for (char *p = dump->contents; *p; p += strlen(p) + 1)
    if (!cmask || strchr(cmask, *p)) dump->elv[i++] = p + 1;
  dump->elv[i] = nullptr;
  return dump;
}

dumpdir *dumpdir_create(char const *contents) { return dumpdir_create0(contents, "YND"); }

void dumpdir_free(dumpdir *dump) {
  free(dump->elv);
  free(dump);
}

char *dumpdir_locate(dumpdir const *dump, char const *name) {
  if (!dump || dump->elc == 0) return nullptr;
  // The selected entries are in ascending byte order of their names.
  char **end = dump->elv + dump->elc;
  char **p = std::lower_bound(dump->elv, end, name,
                              [](char const *a, char const *b) { return strcmp(a, b) < 0; });
  if (p == end || strcmp(*p, name) != 0) return nullptr;
  return *p - 1;
}

char *dumpdir_first(dumpdir *dump, int all, dumpdir_iter **pitr) {
  auto *itr = static_cast<dumpdir_iter *>(xmalloc(sizeof(dumpdir_iter)));
  itr->dump = dump;
  itr->all = all;
  itr->next = 0;
  *pitr = itr;
  return dumpdir_next(itr);
}

char *dumpdir_next(dumpdir_iter *itr) {
  if (itr->all) {
    char *p = itr->dump->contents + itr->next;
    if (!*p) return nullptr;
    itr->next += strlen(p) + 1;
    return p;
  }
  if (itr->next < itr->dump->elc) return itr->dump->elv[itr->next++] - 1;
  return nullptr;
}

size_t dumpdir_size(char const *p) {
  size_t total = 0;
  while (*p) {
    size_t size = strlen(p) + 1;
    total += size;
    p += size;
  }
  return total + 1;
}

// ---------------------------------------------------------------------------
// The directory table.

directory *note_directory(char const *name, struct timespec mtime, dev_t dev, ino_t ino, bool nfs,
                          bool found, char const *contents) {
  directory *dir = make_directory(name, normalize_filename(name));
  if (dirtail)
    dirtail->next = dir;
  else
    dirhead = dir;
  dirtail = dir;

  dir->mtime = mtime;
  dir->device = dev;
  dir->inode = ino;
  dir->children = CHANGED_CHILDREN;
  if (nfs) dir->flags |= DIRF_NFS;
  if (found) dir->flags |= DIRF_FOUND;
  if (contents) dir->dump = dumpdir_create(contents);

  insert_into(&directory_table, hash_directory_canonical_name, compare_directory_canonical_names,
              dir);
  insert_into(&directory_meta_table, hash_directory_meta, compare_directory_meta, dir);
  return dir;
}

directory *find_directory(char const *name) {
  if (!directory_table) return nullptr;
  directory *tmp = make_directory(name, normalize_filename(name));
  auto *ret = static_cast<directory *>(hash_lookup(directory_table, tmp));
  free_directory(tmp);
  return ret;
}

directory *find_directory_meta(dev_t dev, ino_t ino) {
  if (!directory_meta_table) return nullptr;
  directory tmp{};
  tmp.device = dev;
  tmp.inode = ino;
  return static_cast<directory *>(hash_lookup(directory_meta_table, &tmp));
}

size_t directory_table_do_for_each(hash_processor processor, void *data) {
  if (!directory_table) return 0;
  return hash_do_for_each(directory_table, processor, data);
}

// ---------------------------------------------------------------------------
// Scanning.

directory *scan_directory(char const *dir, dev_t device, bool cmdline) {
  char *dirp = savedir(dir);
  if (!dirp) savedir_error(dir);

  char *tmp = xstrdup(dir);
  zap_slashes(tmp);
  struct stat st;
  if (deref_stat(dereference_option, tmp, &st) != 0) {
    dir_removed_diag(tmp, cmdline, stat_diag);
    free(tmp);
    free(dirp);
    return nullptr;
  }

  char ch = 0;
  directory *directory = procdir(tmp, &st, device, cmdline ? PD_FORCE_INIT : 0, &ch);
  free(tmp);

  if (dirp && directory->children != NO_CHILDREN) {
    makedumpdir(directory, dirp);
    namebuf_t nbuf = namebuf_create(dir);
    for (char *entry = directory->dump->contents; *entry; entry += strlen(entry) + 1)
      decide_entry(directory, entry, namebuf_name(nbuf, entry + 1), device);
    namebuf_free(nbuf);
  } else {
    withhold_listing(directory);
  }

  free(dirp);
  return directory;
}

void name_fill_directory(name_entry *name, dev_t device, bool cmdline) {
  name->directory = scan_directory(name->name, device, cmdline);
}

char const *directory_contents(directory const *dir) {
  if (!dir || !dir->dump) return nullptr;
  return dir->dump->contents;
}

char const *safe_directory_contents(directory const *dir) {
  char const *ret = directory_contents(dir);
  return ret ? ret : "\0\0\0";
}

// ---------------------------------------------------------------------------
// Renames, and names that change in the table.

void append_incremental_renames(directory *dir) {
  if (!dirhead || !dir) return;

  std::string stk;
  char const *dump = directory_contents(dir);
  if (dump) stk.assign(dump, dumpdir_size(dump) - 1);
  size_t size = stk.size();

  // A chain must be coded from its newest end (the record that is no other's origin), so that
  // each directory moves away before another takes its name; starting in the middle would code
  // part of the chain twice, in the wrong order. What is left after that are cycles.
  std::unordered_set<directory const *> origins;
  for (directory const *dp = dirhead; dp; dp = dp->next)
    if ((dp->flags & DIRF_RENAMED) && dp->orig) origins.insert(dp->orig);
  for (directory *dp = dirhead; dp; dp = dp->next)
    if ((dp->flags & DIRF_RENAMED) && !origins.count(dp)) store_rename(dp, stk);
  for (directory *dp = dirhead; dp; dp = dp->next)
    if (dp->flags & DIRF_RENAMED) store_rename(dp, stk);

  if (stk.size() != size) {
    stk += '\0';
    if (dir->dump) dumpdir_free(dir->dump);
    dir->dump = dumpdir_create(stk.c_str());
  }
}

void update_parent_directory(char const *name) {
  // Names arrive directory by directory: the directory part repeats, and its look-up goes
  // through the canonical form, which costs a status call per component. No record is made
  // or dropped once the dump has started, so a remembered answer stays right.
  static std::string last_parent;
  static directory *last_record;
  static bool last_valid;

  char *p = dir_name(name);
  directory *dir;
  if (last_valid && last_parent == p) {
    dir = last_record;
  } else {
    dir = find_directory(p);
    last_parent = p;
    last_record = dir;
    last_valid = true;
  }
  if (dir) {
    struct stat st;
    if (deref_stat(dereference_option, p, &st) != 0) {
      if (errno != ENOENT) stat_diag(dir->name);
    } else {
      dir->mtime = st.st_mtim;
    }
  }
  free(p);
}

void rebase_directory(directory *dir, char const *samp, size_t slen, char const *repl,
                      size_t rlen) {
  if (dir) replace_prefix(&dir->name, samp, slen, repl, rlen);
}

void dirlist_replace_prefix(char const *pref, char const *repl) {
  size_t pref_len = strlen(pref);
  size_t repl_len = strlen(repl);
  for (directory *dp = dirhead; dp; dp = dp->next)
    replace_prefix(&dp->name, pref, pref_len, repl, repl_len);
}
