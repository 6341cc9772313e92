// Incremental dumps: the table of known directories, directory scans and directory listings.
#include "src/incremen.h"

#include <errno.h>
#include <error.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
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
  free(dir->oldname);
  free(dir);
}

char const *old_name_of(directory const *dir) { return dir->oldname ? dir->oldname : dir->name; }

// Whether name lies inside the directory prefix.
bool is_below(char const *name, std::string const &prefix) {
  return strlen(name) > prefix.size() && memcmp(name, prefix.data(), prefix.size()) == 0 &&
         name[prefix.size()] == '/';
}

// Where each directory that was renamed in this run went: its old name, and its new one.
std::map<std::string, std::string> rename_targets;

// Records that take the device and inode of the directory they were renamed from once the scan
// is over: until then those are what finds the renamed directory's record.
std::vector<std::tuple<directory *, dev_t, ino_t>> pending_identities;

// Takes a record out of the name table while its name changes.
void unkey(directory *dir) {
  if (directory_table && hash_lookup(directory_table, dir) == dir)
    hash_delete(directory_table, dir);
}

// Enters a record under the canonical form of its new name. A record of that name not met in
// this run is stale: the directory there now is this one.
void rekey(directory *dir) {
  free(dir->caname);
  dir->caname = normalize_filename(dir->name);
  auto *stored = static_cast<directory *>(hash_insert(directory_table, dir));
  if (!stored) xalloc_die();
  if (stored != dir && !(stored->flags & DIRF_INIT)) {
    hash_delete(directory_table, stored);
    if (!hash_insert(directory_table, dir)) xalloc_die();
  }
}

// A directory renamed from d to name carries the directories below it along. Records not met
// yet in this run are renamed to where their directory is now: below the nearest directory
// above them that moved, found by where they were when the run began. So a look-up of a new
// name finds the old record of the same directory, and never one of a directory that left.
void move_records_below(directory const *d, char const *name, directory const *self) {
  std::string src = old_name_of(d);
  rename_targets[src] = name;
  std::vector<directory *> moved;
  for (directory *dp = dirhead; dp; dp = dp->next) {
    // The record being decided already has its name, though it is not marked met yet.
    if (dp == self || (dp->flags & DIRF_INIT) || !is_below(old_name_of(dp), src)) continue;
    std::string old = old_name_of(dp);
    std::string now;
    for (size_t pos = old.size(); (pos = old.rfind('/', pos - 1)) != std::string::npos &&
                                  pos >= src.size();) {
      auto it = rename_targets.find(old.substr(0, pos));
      if (it != rename_targets.end()) {
        now = it->second + old.substr(pos);
        break;
      }
      if (pos == 0) break;
    }
    if (now.empty() || now == dp->name) continue;
    if (!dp->oldname) dp->oldname = xstrdup(dp->name);
    assign_string(&dp->name, now.c_str());
    unkey(dp);
    moved.push_back(dp);
  }
  for (directory *dp : moved) rekey(dp);
}

// The same directory named another way (another spelling of the same canonical name): the
// records below it are named the same way, so that renames are written in one spelling.
void take_name(directory *dir, char const *name) {
  if (strcmp(dir->name, name) == 0) return;
  std::string old = dir->name;
  size_t old_len = old.size();
  size_t new_len = strlen(name);
  for (directory *dp = dirhead; dp; dp = dp->next) {
    replace_prefix(&dp->name, old.c_str(), old_len, name, new_len);
    if (dp->oldname) replace_prefix(&dp->oldname, old.c_str(), old_len, name, new_len);
  }
  if (dir->oldname && old == dir->oldname) assign_string(&dir->oldname, name);
  assign_string(&dir->name, name);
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
    if (dir != d) pending_identities.emplace_back(dir, d->device, d->inode);
    move_records_below(d, name, dir);
  }
  dir->children = CHANGED_CHILDREN;
}

// Decides the record's state for one directory met in this run. *entry is the letter of the
// directory in its parent's listing, which this may turn into 'N'.
directory *procdir(char const *name, struct stat const *st, dev_t device, int flag, char *entry) {
  bool nfs = is_nfs(name);
  directory *dir = find_directory(name);

  if (dir) {
    if ((dir->flags & DIRF_INIT) && !(flag & PD_FORCE_INIT)) {
      // Already processed in this run: listing it twice would dump it twice.
      *entry = 'N';
      return dir;
    }
    // A record not met yet in this run is this directory whatever the spelling it was known
    // by (./d, d, an absolute name, or another -C): it goes on to be decided as usual.
    take_name(dir, name);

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

// One directory to move when a level is restored: from where it is at that point of the
// replay (at first, where it was at the level before) to where it is now.
struct planned_move {
  std::string cur;
  std::string target;
  enum { PENDING, IN_TEMP, DONE } state = PENDING;
  bool parked = false;  // sent to a spare name once already
};

// Marks the names of directories that sit inside the temporary directory, whose name is only
// known when the records are replayed.
constexpr char IN_TEMP_MARK = '\1';

bool at_or_below(std::string const &name, std::string const &dir) {
  return name == dir || is_below(name.c_str(), dir);
}

// A move can be replayed when nothing still to leave sits at or below its target, and no
// directory above its target is still to arrive; its source must not be in the temporary
// directory.
bool move_ready(std::vector<planned_move> const &moves, planned_move const &m) {
  if (m.state == planned_move::PENDING && m.cur[0] == IN_TEMP_MARK) return false;
  for (planned_move const &o : moves) {
    if (&o == &m || o.state == planned_move::DONE) continue;
    if (o.state == planned_move::PENDING && at_or_below(o.cur, m.target)) return false;
    if (is_below(m.target.c_str(), o.target)) return false;
  }
  return true;
}

// The directories below a moved one go with it.
void carry_below(std::vector<planned_move> &moves, std::string const &from, std::string const &to) {
  for (planned_move &o : moves)
    if (o.state == planned_move::PENDING && is_below(o.cur.c_str(), from)) {
      o.cur = to + o.cur.substr(from.size());
      // Carried to where it belongs: a pair naming one place twice would be no move at all.
      if (o.cur == o.target) o.state = planned_move::DONE;
    }
}

// The name a record is written under.
std::string record_name(char const *name) {
  return name[0] ? safer_name_suffix(name, false, absolute_names_option) : name;
}

// The nearest directory at or above m's source's parent that no move of the list blocks
// (blocks(o, parent) tells whether move o does).
template <class Blocks>
std::string nearest_free_parent(std::vector<planned_move> const &moves, planned_move const &m,
                                Blocks blocks) {
  char *d = dir_name(m.cur.c_str());
  std::string parent = d;
  free(d);
  for (;;) {
    bool free_place = true;
    for (planned_move const &o : moves)
      if (blocks(o, parent)) free_place = false;
    if (free_place || parent == ".") return parent;
    d = dir_name(parent.c_str());
    parent = d;
    free(d);
  }
}

// A directory that may hold a spare name for m: no directory still to arrive is at or above
// it, else that arrival would wait on the spare name forever.
std::string spare_parent(std::vector<planned_move> const &moves, planned_move const &m) {
  return nearest_free_parent(moves, m, [](planned_move const &o, std::string const &parent) {
    return o.state != planned_move::DONE && at_or_below(parent, o.target);
  });
}

// A directory above m's source that no move still to come takes away: the temporary directory
// made there keeps its place until it is renamed.
std::string still_parent(std::vector<planned_move> const &moves, planned_move const &m) {
  return nearest_free_parent(moves, m, [](planned_move const &o, std::string const &parent) {
    return o.state == planned_move::PENDING && o.cur[0] != IN_TEMP_MARK &&
           at_or_below(parent, o.cur);
  });
}

// A name that no directory of either level has, nor any move: where a directory waits when
// the temporary directory is taken (a directory that swaps places with one inside it needs
// two places at once).
std::string spare_name(std::vector<planned_move> const &moves, planned_move const &m) {
  std::string parent = spare_parent(moves, m);
  char const *base = last_component(m.cur.c_str());
  std::string stem = (parent == "." ? std::string() : parent + '/') +
                     std::string(base, base_len(base)) + ".zunk-move";
  auto taken = [&](std::string const &name) {
    for (planned_move const &o : moves)
      if (o.cur == name || o.target == name) return true;
    for (directory const *dp = dirhead; dp; dp = dp->next)
      if (record_name(dp->name) == name || record_name(old_name_of(dp)) == name) return true;
    return false;
  };
  std::string name = stem;
  for (unsigned n = 1; taken(name); n++) name = stem + '.' + std::to_string(n);
  return name;
}

// The move that goes through the temporary directory to break a circle: one with no other
// move's source below its own, so that nothing still to move is carried into a directory
// whose name the records cannot give.
planned_move *detour_candidate(std::vector<planned_move> &moves) {
  planned_move *any = nullptr;
  for (planned_move &m : moves) {
    if (m.state != planned_move::PENDING || m.cur[0] == IN_TEMP_MARK) continue;
    if (!any) any = &m;
    bool leaf = true;
    for (planned_move const &o : moves)
      if (&o != &m && o.state == planned_move::PENDING && is_below(o.cur.c_str(), m.cur))
        leaf = false;
    if (leaf) return &m;
  }
  return any;
}

// The records of a run's renames, in an order in which every source exists when it is
// replayed and every target is free: a directory leaves before another takes its name, a
// parent arrives before its children. Moves that wait on each other in a circle (directories
// that swapped names, whatever the records that found them) go through a temporary directory:
// one leaves for it first and takes its new name last.
void plan_renames(std::string &stk) {
  std::vector<planned_move> moves;
  std::unordered_set<std::string> sources;
  for (directory const *dp = dirhead; dp; dp = dp->next) {
    if (!(dp->flags & DIRF_RENAMED) || !dp->orig) continue;
    // Compared as written: two spellings of one place (an absolute name and the same one
    // relative) are no rename.
    std::string from = record_name(old_name_of(dp->orig));
    std::string to = record_name(dp->name);
    if (from == to || !sources.insert(from).second) continue;
    moves.push_back({from, to});
  }

  bool temp_in_use = false;
  for (;;) {
    planned_move *next = nullptr;
    for (planned_move &m : moves)
      if (m.state != planned_move::DONE && move_ready(moves, m)) {
        next = &m;
        break;
      }
    if (next) {
      if (next->state == planned_move::IN_TEMP) {
        code_rename(stk, "", next->target.c_str());
        for (planned_move &o : moves)
          if (o.state == planned_move::PENDING && o.cur[0] == IN_TEMP_MARK)
            o.cur = next->target + o.cur.substr(1);
        temp_in_use = false;
      } else {
        code_rename(stk, next->cur.c_str(), next->target.c_str());
        carry_below(moves, next->cur, next->target);
      }
      next->state = planned_move::DONE;
      continue;
    }

    planned_move *first = detour_candidate(moves);
    if (!first) break;
    if (temp_in_use) {
      planned_move *park = nullptr;
      for (planned_move &m : moves)
        if (m.state == planned_move::PENDING && m.cur[0] != IN_TEMP_MARK && !m.parked) {
          park = &m;
          break;
        }
      if (park) {
        // The temporary directory holds another: this one waits under a spare name.
        std::string spare = spare_name(moves, *park);
        code_rename(stk, park->cur.c_str(), spare.c_str());
        carry_below(moves, park->cur, spare);
        park->cur = spare;
        park->parked = true;
        continue;
      }
      // A second circle while the temporary directory is taken: write the move as it is.
      code_rename(stk, first->cur.c_str(), first->target.c_str());
      carry_below(moves, first->cur, first->target);
      first->state = planned_move::DONE;
      continue;
    }
    std::string temp_dir = still_parent(moves, *first);
    char const *safe = safer_name_suffix(temp_dir.c_str(), false, absolute_names_option);
    stk += 'X';
    stk.append(safe, strlen(safe) + 1);
    code_rename(stk, first->cur.c_str(), "");
    carry_below(moves, first->cur, std::string(1, IN_TEMP_MARK));
    first->state = planned_move::IN_TEMP;
    temp_in_use = true;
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
  // The scan is over: a renamed directory's record now stands for it under its new name, and
  // the snapshot must give it the directory's own device and inode, or the next run sees the
  // rename again.
  for (auto const &[d, dev, ino] : pending_identities) {
    d->device = dev;
    d->inode = ino;
  }
  pending_identities.clear();

  if (!dirhead || !dir) return;

  std::string stk;
  char const *dump = directory_contents(dir);
  if (dump) stk.assign(dump, dumpdir_size(dump) - 1);
  size_t size = stk.size();

  plan_renames(stk);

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
