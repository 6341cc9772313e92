// Directory dumps of incremental archives on reading: loading, checking, purging and listing.
#include "src/dumpdir.h"

#include <errno.h>
#include <error.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/paxnames.h"
#include "src/buffer.h"
#include "src/exit.h"
#include "src/extract.h"
#include "src/header.h"
#include "src/incremen.h"
#include "src/list.h"
#include "src/member.h"
#include "src/misc.h"
#include "src/names.h"
#include "src/options.h"
#include "src/settings.h"
#include "src/volume.h"
#include "src/warning.h"
#include "support/progname.h"
#include "support/quotearg.h"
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

// A name of a rename record, filtered like member names.
char const *safe_record_name(char const *name) {
  return *name ? safer_name_suffix(name, false, absolute_names_option) : name;
}

// Replays the 'X', 'R' and 'T' records in order; false when one of them failed.
bool replay_renames(char const *dump) {
  std::string temp_stub;
  for (char const *arc = dump; *arc; arc += strlen(arc) + 1) {
    if (*arc == 'X') {
      // The place of the temporary directory comes from the archive too: it gets the same
      // filter as every other name there.
      temp_stub = safe_record_name(arc + 1);
      temp_stub += '/';
      temp_stub += TEMP_DIR_TEMPLATE;
      if (!mkdtemp(temp_stub.data())) {
        int e = errno;
        error(0, e, "Cannot create temporary directory using template %s",
              quote(temp_stub.c_str()));
        set_exit_status(2);
        return false;
      }
    } else if (*arc == 'R') {
      std::string src = safe_record_name(arc + 1);
      arc += strlen(arc) + 1;
      std::string dst = safe_record_name(arc + 1);
      if (src.empty())
        src = temp_stub;
      else if (dst.empty())
        dst = temp_stub;
      // Only a temporary directory made by an 'X' record may stand for an empty name.
      if (src.empty() || dst.empty()) return false;
      if (!rename_directory(src.data(), dst.data())) return false;
    }
  }
  return true;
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
    } else if (unlisted(dump, cur, st)) {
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
  // Two NULs behind the data: a dump cut short or not ended properly still ends.
  char *archive_dir = xcharalloc(size + 2);
  archive_dir[size] = archive_dir[size + 1] = '\0';

  set_next_block_after(current_header);
  mv_begin(st);
  char *p = archive_dir;
  while (size > 0) {
    mv_size_left(size);
    union block *data_block = find_next_block();
    if (!data_block) {
      error(0, 0, "%s", "Unexpected EOF in archive");
      exit(1);
    }
    size_t copied = available_space_after(data_block);
    if (copied > size) copied = size;
    memcpy(p, data_block->buffer, copied);
    p += copied;
    size -= copied;
    set_next_block_after(data_block + (copied - 1) / BLOCKSIZE);
  }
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

  // A directory that does not exist yet holds nothing to remove.
  char *current_dir = savedir(directory_name);
  if (!current_dir) return false;

  bool done = dumpdir_ok(current_stat_info.dumpdir) && replay_renames(current_stat_info.dumpdir);
  if (done) remove_unlisted(directory_name, current_dir, current_stat_info.dumpdir);
  free(current_dir);
  return done;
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
