// Directory dumps of incremental archives on reading: loading, checking, purging and listing.
#include "src/dumpdir.h"

#include <errno.h>
#include <error.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/paxexit.h"
#include "lib/paxnames.h"
#include "src/buffer.h"
#include "src/extract.h"
#include "src/header.h"
#include "src/incremen.h"
#include "src/list.h"
#include "src/member.h"
#include "src/misc.h"
#include "src/names.h"
#include "src/options.h"
#include "src/settings.h"
#include "src/transform.h"
#include "src/volume.h"
#include "src/warning.h"
#include "support/progname.h"
#include "support/quotearg.h"
#include "support/dirname.h"
#include "support/savedir.h"
#include "support/xalloc.h"

namespace {

constexpr char TEMP_DIR_TEMPLATE[] = "zunk.XXXXXX";

bool malformed(char const *format, ...) __attribute__((format(printf, 1, 2)));

bool malformed(char const *format, ...) {
  va_list args;
  va_start(args, format);
  char *text;
  if (vasprintf(&text, format, args) < 0) xalloc_die();
  va_end(args);
  error(0, 0, "%s", text);
  free(text);
  set_exit_status(2);
  return false;
}

// One record of the rename part of a dump, its names mapped as member names are.
struct rename_op {
  char letter;      // 'X', or 'R' for a pair
  std::string src;  // the directory of 'X'; the source of a pair, empty for the temporary one
  std::string dst;  // the target of a pair, empty for the temporary directory
  bool mapped;      // both names map to names that are extracted
};

// Rename records of dumps that are not extracted themselves (not selected, or their names
// stripped away), kept for the directories that are: groups that replay as a whole (a pair, or
// a detour through a temporary directory).
std::vector<std::vector<rename_op>> held_renames;

// A name of a rename record mapped as member names are (prefix removal, --strip-components,
// --transform); false when it maps to nothing.
bool map_record_name(char const *name, std::string *out) {
  out->clear();
  if (!*name) return true;
  char *copy = xstrdup(name);
  transform_member_name(&copy, XFORM_REGFILE);
  *out = copy;
  free(copy);
  return !out->empty();
}

void report_unmapped(char const *src, char const *dst) {
  error(0, 0, "Cannot rename %s to %s: the name maps to nothing that is extracted",
        quote_n(0, src), quote_n(1, dst));
  set_exit_status(2);
}

// The rename records of a dump that passed dumpdir_ok, in groups; false, after a report, when
// a name cannot be mapped.
bool parse_renames(char const *dump, std::vector<std::vector<rename_op>> *groups) {
  std::vector<rename_op> group;
  bool ok = true;
  bool detour = false;  // between an 'X' and the pair that brings its directory back
  for (char const *arc = dump; *arc; arc += strlen(arc) + 1) {
    if (*arc == 'X') {
      detour = true;
      rename_op op{'X', {}, {}, true};
      // The place of the temporary directory comes from the archive too: it gets the same
      // mapping as every other name there.
      if (!map_record_name(arc + 1, &op.src)) op.src = ".";
      group.push_back(op);
    } else if (*arc == 'R') {
      char const *from = arc + 1;
      arc += strlen(arc) + 1;
      char const *to = arc + 1;
      rename_op op{'R', {}, {}, true};
      op.mapped = map_record_name(from, &op.src) && map_record_name(to, &op.dst);
      if (!op.mapped) {
        report_unmapped(from, to);
        ok = false;
      }
      group.push_back(op);
      if (*from == '\0') detour = false;
      if (!detour) {
        groups->push_back(group);
        group.clear();
      }
    }
  }
  if (!group.empty()) groups->push_back(group);
  return ok;
}

bool at_or_below(std::string const &name, std::string const &dir) {
  return name == dir || (name.size() > dir.size() && name.compare(0, dir.size(), dir) == 0 &&
                         name[dir.size()] == '/');
}

void remove_entry(char const *p);

// Makes room for a directory that a pair moves to dst: a file, a symbolic link or a directory
// left there by the level before goes, unless a later pair still moves it (or something in
// it) away; so does a non-directory where a directory above dst must be. A symbolic link in the
// way is removed, never followed.
void clear_rename_target(std::string const &dst, std::vector<std::string> const &later_sources) {
  struct stat st;
  if (lstat(dst.c_str(), &st) == 0) {
    for (std::string const &src : later_sources)
      if (at_or_below(src, dst)) return;
    remove_entry(dst.c_str());
    return;
  }
  if (errno != ENOTDIR) return;
  for (size_t pos = dst.find('/', 1); pos != std::string::npos; pos = dst.find('/', pos + 1)) {
    std::string above = dst.substr(0, pos);
    if (lstat(above.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
      remove_entry(above.c_str());
      return;
    }
  }
}

// A directory renamed onto a directory that holds it (its parent removed, and the child renamed
// to the parent's name) goes aside first, to a new directory beside the target: clearing the
// target would remove it too. Its name there is put into src.
bool move_out_of_target(std::string *src, std::string const &dst, std::string *aside_dir) {
  char *parent = dir_name(dst.c_str());
  *aside_dir = std::string(parent) + '/' + TEMP_DIR_TEMPLATE;
  free(parent);
  if (!mkdtemp(aside_dir->data())) {
    int e = errno;
    error(0, e, "Cannot create temporary directory using template %s", quote(aside_dir->c_str()));
    set_exit_status(2);
    return false;
  }
  std::string aside = *aside_dir + "/d";
  if (!rename_directory(src->data(), aside.data())) return false;
  *src = aside;
  return true;
}

// Replays rename records in order; false when one of them failed.
bool replay_groups(std::vector<std::vector<rename_op>> const &groups) {
  std::vector<std::string> later_sources;
  for (auto const &group : groups)
    for (rename_op const &op : group)
      if (op.letter == 'R' && !op.src.empty()) later_sources.push_back(op.src);

  std::string temp_stub;
  size_t source_index = 0;
  for (auto const &group : groups) {
    for (rename_op const &op : group) {
      if (op.letter == 'X') {
        temp_stub = op.src + '/' + TEMP_DIR_TEMPLATE;
        if (!mkdtemp(temp_stub.data())) {
          int e = errno;
          error(0, e, "Cannot create temporary directory using template %s",
                quote(temp_stub.c_str()));
          set_exit_status(2);
          return false;
        }
        continue;
      }
      std::string src = op.src;
      std::string dst = op.dst;
      if (!src.empty()) source_index++;
      if (src.empty())
        src = temp_stub;
      else if (dst.empty())
        dst = temp_stub;
      // Only a temporary directory made by an 'X' record may stand for an empty name.
      if (src.empty() || dst.empty()) return false;
      // A directory renamed to its own name stays: it is not a target in the way of itself.
      if (src == dst) continue;
      std::string aside_dir;
      if (!op.dst.empty() && at_or_below(src, dst) && !move_out_of_target(&src, dst, &aside_dir))
        return false;
      if (!op.dst.empty())
        clear_rename_target(dst, std::vector<std::string>(
                                     later_sources.begin() + static_cast<ptrdiff_t>(source_index),
                                     later_sources.end()));
      if (!rename_directory(src.data(), dst.data())) return false;
      if (!aside_dir.empty()) rmdir(aside_dir.c_str());
    }
  }
  return true;
}

// Replays the 'X', 'R' and 'T' records of a dump in order; false when one of them failed.
bool replay_renames(char const *dump) {
  std::vector<std::vector<rename_op>> groups;
  return parse_renames(dump, &groups) && replay_groups(groups);
}

// Whether every name a group moves is one this extraction selects.
bool group_selected(std::vector<rename_op> const &group) {
  for (rename_op const &op : group)
    if (op.letter == 'R' && ((!op.src.empty() && !name_selects(op.src.c_str())) ||
                             (!op.dst.empty() && !name_selects(op.dst.c_str()))))
      return false;
  return true;
}

// Held groups whose names are all extracted are replayed before the next directory is
// brought into line with its dump; false when one of them failed.
bool replay_held_renames() {
  std::vector<std::vector<rename_op>> ready;
  std::vector<std::vector<rename_op>> kept;
  for (auto &group : held_renames) (group_selected(group) ? ready : kept).push_back(group);
  held_renames = kept;
  return ready.empty() || replay_groups(ready);
}

// Whether a held group still moves name away, or a directory that holds it (straight, or
// through the temporary directory): then name is no file that no longer exists.
bool held_source(char const *name) {
  for (auto const &group : held_renames)
    for (rename_op const &op : group)
      if (op.letter == 'R' && !op.src.empty() && at_or_below(name, op.src)) return true;
  return false;
}

// Whether an entry of the directory on disk must go: the dump does not account for it.
bool unlisted(dumpdir const *dump, char const *name, struct stat const &st) {
  char const *entry = dumpdir_locate(dump, name);
  return !entry || (*entry == 'D' && !S_ISDIR(st.st_mode)) ||
         (*entry == 'Y' && S_ISDIR(st.st_mode));
}

void remove_entry(char const *p) {
  if (interactive_option && !confirm("delete", p)) return;
  if (verbose_option) fprintf(stdlis, "%s: Deleting %s\n", program_name, quote(p));
  if (!remove_any_file(p, RECURSIVE_REMOVE_OPTION)) {
    int e = errno;
    error(0, e, "%s: Cannot remove", quotearg_colon(p));
    set_exit_status(2);
  }
}

void remove_unlisted(char const *directory_name, char const *current_dir, char const *text) {
  dumpdir *dump = dumpdir_create(text);
  // Look-ups need the names in order. A dump written by this program has them so, but one
  // out of order must not make listed files look unlisted, and be removed.
  auto by_name = [](char const *a, char const *b) { return strcmp(a, b) < 0; };
  if (!std::is_sorted(dump->elv, dump->elv + dump->elc, by_name))
    std::sort(dump->elv, dump->elv + dump->elc, by_name);
  for (char const *cur = current_dir; *cur; cur += strlen(cur) + 1) {
    char *p = new_name(directory_name, cur);
    struct stat st;
    if (deref_stat(false, p, &st) != 0) {
      if (errno != ENOENT) {
        stat_diag(p);
        error(0, 0, "%s: Not purging directory: unable to stat", quotearg_colon(p));
      }
    } else if (unlisted(dump, cur, st) && !held_source(p)) {
      if (one_file_system_option && st.st_dev != root_device)
        error(0, 0, "%s: directory is on a different device: not purging", quotearg_colon(p));
      else
        remove_entry(p);
    }
    free(p);
  }
  dumpdir_free(dump);
}

}  // namespace

void get_yax_dumpdir(zunk_stat_info *st) {
  off_t member_size = st->stat.st_size < 0 ? 0 : st->stat.st_size;
  if (static_cast<uintmax_t>(member_size) > SIZE_MAX - 2) xalloc_die();
  size_t size = static_cast<size_t>(member_size);
  // The buffer grows with the data that arrives, never to a size field alone; two NULs
  // stay room behind the data, so that a dump cut short or not ended properly still ends.
  size_t allocated = std::min<size_t>(size, 64 * 1024);
  char *archive_dir = xcharalloc(allocated + 2);
  size_t got = 0;

  set_next_block_after(current_header);
  mv_begin(st);
  while (size > 0) {
    mv_size_left(size);
    union block *data_block = find_next_block();
    if (!data_block) {
      error(0, 0, "%s", "Unexpected EOF in archive");
      exit(1);
    }
    size_t copied = available_space_after(data_block);
    if (copied > size) copied = size;
    if (got + copied > allocated) {
      allocated = std::min(std::max(2 * allocated, got + copied), got + size);
      archive_dir = static_cast<char *>(xrealloc(archive_dir, allocated + 2));
    }
    memcpy(archive_dir + got, data_block->buffer, copied);
    got += copied;
    size -= copied;
    set_next_block_after(data_block + (copied - 1) / BLOCKSIZE);
  }
  archive_dir[got] = archive_dir[got + 1] = '\0';
  mv_end();

  free(st->dumpdir);
  st->dumpdir = archive_dir;
  st->skipped = true;
}

bool is_dumpdir(zunk_stat_info *st) {
  if (st->is_dumpdir && !st->dumpdir) get_yax_dumpdir(st);
  return st->is_dumpdir;
}

bool dumpdir_ok(char const *dumpdir) {
  bool has_tempdir = false;
  char expect = 0;

  for (char const *p = dumpdir; *p; p += strlen(p) + 1) {
    if (expect && *p != expect)
      return malformed("Malformed dumpdir: expected '%c' but found %#3o", expect,
                       static_cast<unsigned char>(*p));
    switch (*p) {
      case 'X':
        if (has_tempdir) return malformed("%s", "Malformed dumpdir: 'X' duplicated");
        has_tempdir = true;
        break;
      case 'R':
        if (p[1] == '\0') {
          if (!has_tempdir) return malformed("%s", "Malformed dumpdir: empty name in 'R'");
          has_tempdir = false;
        }
        expect = 'T';
        break;
      case 'T':
        if (expect != 'T') return malformed("%s", "Malformed dumpdir: 'T' not preceeded by 'R'");
        if (p[1] == '\0' && !has_tempdir)
          return malformed("%s", "Malformed dumpdir: empty name in 'T'");
        expect = 0;
        break;
      default:
        break;
    }
  }

  if (expect) return malformed("Malformed dumpdir: expected '%c' but found end of data", expect);
  if (has_tempdir && warning_enabled(WARN_BAD_DUMPDIR))
    error(0, 0, "%s", "Malformed dumpdir: 'X' never used");
  return true;
}

bool try_purge_directory(char const *directory_name) {
  if (!is_dumpdir(&current_stat_info)) return false;
  if (!replay_held_renames()) return false;

  // A directory that does not exist yet holds nothing to remove. Nor does a symbolic link of
  // that name: its target lies outside what this dump describes, and the link is replaced.
  struct stat st;
  if (lstat(directory_name, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  char *current_dir = savedir(directory_name);
  if (!current_dir) return false;

  bool done = dumpdir_ok(current_stat_info.dumpdir) && replay_renames(current_stat_info.dumpdir);
  if (done) remove_unlisted(directory_name, current_dir, current_stat_info.dumpdir);
  free(current_dir);
  return done;
}

void hold_unextracted_renames() {
  if (!incremental_option || subcommand_option != EXTRACT_SUBCOMMAND) return;
  if (!is_dumpdir(&current_stat_info) || !current_stat_info.dumpdir) return;
  char const *dump = current_stat_info.dumpdir;
  bool any = false;
  for (char const *arc = dump; *arc && !any; arc += strlen(arc) + 1) any = *arc == 'R';
  if (!any || !dumpdir_ok(dump)) return;
  std::vector<std::vector<rename_op>> groups;
  parse_renames(dump, &groups);
  for (auto &group : groups) {
    bool mapped = true;
    for (rename_op const &op : group) mapped = mapped && op.mapped;
    if (mapped) held_renames.push_back(group);
  }
}

void purge_directory(char const *directory_name) {
  if (!try_purge_directory(directory_name)) skip_member();
}

void list_dumpdir(char const *buffer, size_t size) {
  bool letter_seen = false;
  for (; size; buffer++, size--) {
    switch (*buffer) {
      case 'Y':
      case 'N':
      case 'D':
      case 'R':
      case 'T':
      case 'X':
        fputc(*buffer, stdlis);
        if (!letter_seen) {
          fputc(' ', stdlis);
          letter_seen = true;
        }
        break;
      case '\0':
        fputc('\n', stdlis);
        letter_seen = false;
        break;
      default:
        fputc(*buffer, stdlis);
        break;
    }
  }
}
