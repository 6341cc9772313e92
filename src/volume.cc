// Multi-volume archives, volume labels and the totals of a run.
#include "src/volume.h"

#include <error.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "lib/paxnames.h"
#include "src/buffer.h"
#include "src/checkpoint.h"
#include "src/delete.h"
#include "src/header.h"
#include "src/header_write.h"
#include "src/list.h"
#include "src/member.h"
#include "src/misc.h"
#include "src/pax_options.h"
#include "src/settings.h"
#include "src/system.h"
#include "src/xheader.h"
#include "support/human.h"
#include "support/inttostr.h"
#include "support/quotearg.h"
#include "support/xalloc.h"

int global_volno = 1;
int volno = 1;
char *volume_label;
char *continued_file_name;
uint64_t continued_file_size;
uint64_t continued_file_offset;

char *save_name;
off_t save_totsize;
off_t save_sizeleft;
char *real_s_name;
off_t real_s_totsize;
off_t real_s_sizeleft;

struct timespec start_time;
struct timespec volume_start_time;
struct timespec last_stat_time;
double duration;

namespace {

// Where the answers to the volume prompt come from; chosen on first use.
FILE *prompt_input;
bool prompt_input_chosen;
// The list of archive names was used up once: every further volume is asked for.
bool names_wrapped;
// Chunk headers written by this run.
uintmax_t chunk_count;
// Archive names that the prompt or the script put into the list; the others
// belong to the command line. Kept reachable for the whole run.
std::vector<char *> &given_names = *new std::vector<char *>;

// Where the members' data lie in the record being filled. The data copiers
// announce each piece (mv_begin, mv_size_left, mv_end) just before taking its
// first block; an entry says that from block `at` of the record on, the named
// member has `left` bytes still to go, or (no name) that no member's data
// follows. From this the member at any block of the record is known: a
// continuation header must name the member whose data the volume cut, which
// need not be the one being copied when the record went out (its carry can
// hold the end of one member and the header of the next).
struct data_mark {
  ptrdiff_t at;
  std::shared_ptr<std::string const> name;
  off_t totsize;
  off_t left;
};
std::vector<data_mark> &data_marks = *new std::vector<data_mark>;
std::shared_ptr<std::string const> &copied_name = *new std::shared_ptr<std::string const>;

void add_data_mark(std::shared_ptr<std::string const> const &name, off_t totsize, off_t left) {
  ptrdiff_t at = current_block - record_start;
  if (!data_marks.empty() && data_marks.back().at == at) data_marks.pop_back();
  data_marks.push_back({at, name, totsize, left});
}

// The member whose data is at block `at` of the record, with the bytes of it
// from there on; a mark after `at` (only the first can be) counts from its own
// place.
data_mark member_at(std::vector<data_mark> const &marks, ptrdiff_t at) {
  data_mark m{at, nullptr, 0, 0};
  for (data_mark const &d : marks) {
    if (d.at > at && &d != &marks.front()) break;
    m = d;
  }
  if (!m.name) return {at, nullptr, 0, 0};
  off_t left = m.left - (at > m.at ? static_cast<off_t>(at - m.at) * BLOCKSIZE : 0);
  if (left <= 0) return {at, nullptr, 0, 0};
  return {at, m.name, m.totsize, left};
}

// The snapshot of the continued member taken at block `at` of the record.
void take_snapshot(data_mark const &m) {
  if (m.name) {
    assign_string(&real_s_name, safer_name_suffix(m.name->c_str(), false, absolute_names_option));
    real_s_totsize = m.totsize;
    real_s_sizeleft = m.left;
  } else {
    assign_string(&real_s_name, nullptr);
    real_s_totsize = real_s_sizeleft = 0;
  }
}

struct timespec now() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

bool operation_only_reads() {
  return subcommand_option == EXTRACT_SUBCOMMAND || subcommand_option == LIST_SUBCOMMAND ||
         subcommand_option == DIFF_SUBCOMMAND;
}

bool operation_updates() {
  return subcommand_option == APPEND_SUBCOMMAND || subcommand_option == CAT_SUBCOMMAND ||
         subcommand_option == UPDATE_SUBCOMMAND;
}

// The end of the run at the prompt: an archive being written stays incomplete.
[[noreturn]] void abandon_volume_change(char const *why) {
  error(0, 0, "%s", why);
  if (!operation_only_reads()) error(0, 0, "%s", "WARNING: Archive is incomplete");
  fatal_exit();
}

// ---------------------------------------------------------------------------
// Volume labels and continuation headers.

// Writes a 'V' header holding text.
void write_label_header(char const *text) {
  union block *label = find_next_block();
  memset(label->buffer, 0, BLOCKSIZE);
  // The name field is 100 bytes; the option decoder keeps the label shorter
  // in the formats that depend on it.
  zunk_copy_str(label->header.name, text, sizeof label->header.name);

  assign_string(&current_stat_info.file_name, text);
  size_t len = strlen(current_stat_info.file_name);
  current_stat_info.had_trailing_slash = len > 1 && current_stat_info.file_name[len - 1] == '/';
  zap_slashes(current_stat_info.file_name);
  current_stat_info.mtime = {start_time.tv_sec, 0};

  label->header.typeflag = YAXTYPE_VOLHDR;
  time_to_chars(start_time.tv_sec, label->header.mtime, sizeof label->header.mtime);
  finish_header(&current_stat_info, label, -1);
}

// The posix format carries the label as a keyword of the global header.
void _write_volume_label(char const *text) {
  if (archive_format == POSIX_FORMAT)
    xheader_store("YAX.volume.label", &dummy, text);
  else
    write_label_header(text);
}

void add_volume_label() {
  char *s = xasprintf("%s %s %d", volume_label_option, "Volume", volno);
  _write_volume_label(s);
  free(s);
}

void yax_add_multi_volume_header() {
  union block *block = find_next_block();
  if (strlen(real_s_name) > NAME_FIELD_SIZE)
    error(0, 0, "%s: file name too long to be stored in a YAX multivolume header, truncated",
          quotearg_colon(real_s_name));

  memset(block->buffer, 0, BLOCKSIZE);
  strncpy(block->header.name, real_s_name, sizeof block->header.name);
  block->header.typeflag = YAXTYPE_MULTIVOL;
  off_to_chars(real_s_sizeleft, block->header.size, sizeof block->header.size);
  off_to_chars(real_s_totsize - real_s_sizeleft, block->yax_header.continuation_offset,
               sizeof block->yax_header.continuation_offset);

  // The continuation is no member of its own: it is not listed.
  int saved_verbose = verbose_option;
  verbose_option = 0;
  finish_header(&dummy, block, -1);
  verbose_option = saved_verbose;
}

void add_multi_volume_header() {
  if (archive_format == POSIX_FORMAT) {
    off_t offset = real_s_totsize - real_s_sizeleft;
    xheader_store("YAX.volume.filename", &dummy, real_s_name);
    xheader_store("YAX.volume.size", &dummy, &real_s_sizeleft);
    xheader_store("YAX.volume.offset", &dummy, &offset);
  } else {
    yax_add_multi_volume_header();
  }
}

// In the posix format the rest of a continued file is a member of its own, so
// that readers without multi-volume support still find its bytes.
void add_chunk_header() {
  if (archive_format != POSIX_FORMAT) return;
  chunk_count++;

  zunk_stat_info st;
  zunk_stat_init(&st);
  st.orig_file_name = real_s_name;
  char *name = xheader_format_name(&st, "%d/YAXFileParts.%p/%f.%n", chunk_count);
  st.orig_file_name = name;
  st.file_name = xstrdup(name);
  st.link_name = xstrdup("");
  st.stat.st_mode = S_IFREG | 0644;
  st.stat.st_uid = getuid();
  st.stat.st_gid = getgid();
  st.stat.st_size = st.archived_size = real_s_sizeleft;

  off_t block_ordinal = current_block_ordinal();
  // A header that cannot be made was reported; the rest of the file then
  // follows the global header bare, which readers pass over.
  if (union block *blk = start_header(&st)) finish_header(&st, blk, block_ordinal);
  zunk_stat_destroy(&st);
}

// Reads the label or continuation header that begins a volume; it is used up
// when it is good. Only its checksum is looked at: read_header would hand it
// the long name of a member whose header the volume end split from that name.
bool read_header0(union block **header) {
  *header = find_next_block();
  if (*header && zunk_checksum(*header) == HEADER_SUCCESS) {
    set_next_block_after(*header);
    return true;
  }
  error(0, 0, "%s", "This does not look like a zunk archive");
  set_exit_status(2);
  return false;
}

void forget_volume() {
  assign_string(&volume_label, nullptr);
  assign_string(&continued_file_name, nullptr);
  continued_file_offset = continued_file_size = 0;
}

// ---------------------------------------------------------------------------
// Volume switching.

void choose_prompt_input() {
  if (prompt_input_chosen || info_script_option) return;
  prompt_input_chosen = true;
  // Standard input carries the archive: the answers come from the terminal.
  prompt_input = archive == STDIN_FILENO ? fopen("/dev/tty", "r") : stdin;
}

// The current entry of the archive-name list was replaced by a name of ours.
void adopt_current_name(char const *old) {
  char const *now = *archive_name_cursor;
  if (now == old) return;
  for (char *&name : given_names)
    if (name == old) {
      free(name);
      name = const_cast<char *>(now);
      return;
    }
  given_names.push_back(const_cast<char *>(now));
}

void ask_for_volume() {
  char const *old = *archive_name_cursor;
  if (info_script_option) {
    if (volno_file_option) closeout_volume_number();
    if (sys_exec_info_script(archive_name_cursor, global_volno + 1) != 0) {
      error(0, 0, "%s command failed", quote(info_script_option));
      fatal_exit();
    }
  } else {
    change_tape_menu(prompt_input);
  }
  adopt_current_name(old);
}

// Opens the current archive name as the next volume; a backup made for it is
// undone when the open fails.
bool open_volume(int mode) {
  char const *name = *archive_name_cursor;
  if (strcmp(name, "-") == 0) {
    read_full_records = true;
    archive = mode == ACCESS_WRITE ? STDOUT_FILENO : STDIN_FILENO;
    return true;
  }

  bool backed_up = false;
  if (verify_option) {
    archive = archive_open(name, O_RDWR | O_CREAT, 0666);
  } else {
    switch (mode) {
      case ACCESS_READ:
        archive = archive_open(name, O_RDONLY, 0666);
        if (archive >= 0) guess_seekable_archive();
        break;
      case ACCESS_WRITE:
        if (backup_option) {
          if (!maybe_backup_file(name, true)) fatal_exit();
          backed_up = true;
        }
        archive = archive_open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        break;
      case ACCESS_UPDATE:
        archive = archive_open(name, O_RDWR | O_CREAT, 0666);
        break;
    }
  }
  if (archive >= 0) return true;

  int e = errno;
  open_warn(name);
  if (backed_up) undo_last_backup();
  errno = e;
  return false;
}

void _yax_flush_write(size_t level) {
  off_t records_before = records_written;
  // _flush_write counts what it wrote.
  size_t count = _flush_write();
  if (count != record_size && !multi_volume_option) archive_write_error(count);
  if (count == record_size) {
    data_mark m = member_at(data_marks, static_cast<ptrdiff_t>(blocking_factor));
    take_snapshot(m);
    m.at = 0;
    data_marks.assign(1, m);
    return;
  }
  if (count % BLOCKSIZE != 0) {
    error(0, 0, "%s", "write did not end on a block boundary");
    set_exit_status(2);
    archive_write_error(count);
  }

  // The volume is full: the member cut at this point is continued.
  ptrdiff_t cut = static_cast<ptrdiff_t>(count / BLOCKSIZE);
  take_snapshot(member_at(data_marks, cut));
  if (!new_volume(ACCESS_WRITE)) return;

  zunk_stat_destroy(&dummy);
  increase_volume_number();
  prev_written += bytes_written;
  bytes_written = 0;

  // The part of the old record that the full volume did not take goes first
  // on the new one; the old buffer stays intact while the headers are written
  // into the other one.
  char const *copy_ptr = record_start->buffer + count;
  size_t copy_size = level > count ? level - count : 0;
  record_index = 1 - record_index;
  init_buffer();

  std::vector<data_mark> old_marks = std::move(data_marks);
  data_marks.clear();

  if (volume_label_option) add_volume_label();
  if (real_s_name) add_multi_volume_header();
  write_extended(true, &dummy, find_next_block());
  zunk_stat_destroy(&dummy);
  if (real_s_name) add_chunk_header();

  // The carry begins at this block of the new volume; its marks move with it.
  off_t carry_start = current_block_ordinal();
  bool carried = copy_size != 0;
  write_text_to_blocks(copy_ptr, copy_size);
  // Closing the archive may write this record as it is: what follows the carry is zeros.
  memset(current_block->buffer, 0, available_space_after(current_block));

  // --remove-files removes a file once records_written passes the record that
  // held its last bytes. The interrupted record is out only when the end of
  // its carry is, which sits in the record now being filled; the records of
  // headers written for the new volume hold nobody's data. Counting either
  // would let a file go while its tail is still only in memory.
  records_written = carried ? records_before : records_before + 1;

  // Taking the next block writes the record out when the carry filled it.
  find_next_block();

  // The records written on the new volume went through the plain hook: the
  // marks of the record now being filled, and the snapshot at its start (the
  // last boundary written, or the cut when none was), come from the old
  // record's marks, moved to where the carry landed.
  ptrdiff_t shift = static_cast<ptrdiff_t>(carry_start - current_block_ordinal()) +
                    (current_block - record_start) - cut;
  data_mark first = member_at(old_marks, cut);
  first.at = cut + shift;
  data_marks.push_back(first);
  for (data_mark const &d : old_marks)
    if (d.at > cut) data_marks.push_back({d.at + shift, d.name, d.totsize, d.left});
  take_snapshot(member_at(data_marks, 0));
}

void _yax_flush_read() {
  checkpoint_run(false);
  clear_read_error_count();
  copy_record_to_stdout();
  multi_volume_sync();

  for (;;) {
    ssize_t status = read_archive_record();
    if (status == static_cast<ssize_t>(record_size)) {
      records_read++;
      return;
    }
    if (multi_volume_option && (status == 0 || (status < 0 && errno == ENOSPC))) {
      while (!try_new_volume()) {
      }
      // The headers of the new volume may have used up its first record.
      if (current_block == record_end) flush_archive();
      return;
    }
    if (status < 0) {
      archive_read_error();
      continue;
    }
    short_read(static_cast<size_t>(status));
    return;
  }
}

// Reads the first record of a new volume, whatever an earlier attempt left.
union block *read_volume_start() {
  ssize_t status;
  while ((status = read_archive_record()) < 0) archive_read_error();
  hit_eof = false;
  if (status == static_cast<ssize_t>(record_size)) {
    record_end = record_start + blocking_factor;
    records_read++;
  } else {
    short_read(static_cast<size_t>(status));
  }
  return find_next_block();
}

// Takes the continuation header of the new volume.
bool take_continuation(zunk_stat_info *scratch) {
  union block *header;
  if (!read_header0(&header)) return false;
  zunk_stat_destroy(scratch);
  assign_string(&continued_file_name, nullptr);
  continued_file_name = field_copy(header->header.name, sizeof header->header.name);
  continued_file_size = uintmax_from_header(header->header.size, sizeof header->header.size);
  continued_file_offset = uintmax_from_header(header->yax_header.continuation_offset,
                                              sizeof header->yax_header.continuation_offset);
  return true;
}

// Takes a pax global header and the chunk header after it.
bool take_global_header() {
  union block *header;
  zunk_stat_destroy(&dummy);
  if (read_header(&header, &dummy, read_header_x_global) != HEADER_SUCCESS_EXTENDED) {
    error(0, 0, "%s", "This does not look like a zunk archive");
    set_exit_status(2);
    return false;
  }
  xheader_decode(&dummy);
  zunk_stat_destroy(&dummy);
  // Only a continued member has a chunk header here; otherwise the next header
  // is the next member's own, which the read loop must still see.
  if (!real_s_name) return true;
  enum read_header rc = read_header(&header, &dummy, read_header_auto);
  zunk_stat_destroy(&dummy);
  switch (rc) {
    case HEADER_SUCCESS:
      set_next_block_after(header);
      return true;
    case HEADER_FAILURE:
      // A member header split across the volumes: nothing to take here.
      return true;
    default:
      error(0, 0, "%s", "This does not look like a zunk archive");
      set_exit_status(2);
      return false;
  }
}

// The new volume continues the member being read, where it stopped.
bool continuation_matches() {
  if (!continued_file_name || strcmp(continued_file_name, real_s_name) != 0) {
    bool extension = archive_format == YAX_FORMAT || archive_format == OLDYAX_FORMAT;
    if (extension && continued_file_name && strlen(real_s_name) >= NAME_FIELD_SIZE &&
        strncmp(continued_file_name, real_s_name, NAME_FIELD_SIZE) == 0) {
      error(0, 0, "%s is possibly continued on this volume: header contains truncated name",
            quote(real_s_name));
    } else {
      error(0, 0, "%s is not continued on this volume", quote(real_s_name));
      return false;
    }
  }

  char b1[UINTMAX_STRSIZE_BOUND], b2[UINTMAX_STRSIZE_BOUND], b3[UINTMAX_STRSIZE_BOUND];
  uint64_t s = continued_file_size + continued_file_offset;
  uintmax_t totsize = static_cast<uintmax_t>(real_s_totsize);
  if (totsize != s || s < continued_file_offset) {
    error(0, 0, "%s is the wrong size (%s != %s + %s)", quote(continued_file_name),
          umaxtostr(totsize, b1), umaxtostr(continued_file_size, b2),
          umaxtostr(continued_file_offset, b3));
    return false;
  }
  uintmax_t done = static_cast<uintmax_t>(real_s_totsize - real_s_sizeleft);
  if (done != continued_file_offset) {
    error(0, 0, "This volume is out of sequence (%s - %s != %s)", umaxtostr(totsize, b1),
          umaxtostr(static_cast<uintmax_t>(real_s_sizeleft), b2),
          umaxtostr(continued_file_offset, b3));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Totals. These run from a signal handler too: fixed buffers, no stdio.

struct text_buffer {
  char data[4096];
  size_t len = 0;

  void add(char const *s) {
    size_t n = strlen(s);
    if (n > sizeof data - len) n = sizeof data - len;
    memcpy(data + len, s, n);
    len += n;
  }
};

constexpr double two_to_64 = 18446744073709551616.0;

// The decimal text of a non-negative whole number held in a double, as "%.0f"
// gives it, without the formatted-output machinery.
void add_whole_number(text_buffer *out, double n) {
  char buf[UINTMAX_STRSIZE_BOUND];
  n = std::nearbyint(n);
  if (std::isnan(n) || std::isinf(n)) {
    out->add(std::isnan(n) ? "nan" : n < 0 ? "-inf" : "inf");
    return;
  }
  if (std::signbit(n)) {
    out->add("-");
    n = -n;
  }
  if (n < two_to_64) {
    out->add(umaxtostr(static_cast<uintmax_t>(n), buf));
    return;
  }

  // n = mantissa * 2^exponent exactly; multiply out in base 10^9 limbs.
  int exponent;
  double fraction = std::frexp(n, &exponent);
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  constexpr uint32_t limb_base = 1000000000;
  uint32_t limbs[40] = {static_cast<uint32_t>(mantissa % limb_base),
                        static_cast<uint32_t>(mantissa / limb_base % limb_base),
                        static_cast<uint32_t>(mantissa / limb_base / limb_base)};
  size_t used = 3;
  for (int i = 0; i < exponent; i++) {
    uint32_t carry = 0;
    for (size_t j = 0; j < used; j++) {
      uint64_t v = uint64_t{limbs[j]} * 2 + carry;
      limbs[j] = static_cast<uint32_t>(v % limb_base);
      carry = static_cast<uint32_t>(v / limb_base);
    }
    if (carry && used < std::size(limbs)) limbs[used++] = carry;
  }
  while (used > 1 && limbs[used - 1] == 0) used--;
  out->add(umaxtostr(limbs[used - 1], buf));
  for (size_t j = used - 1; j-- > 0;) {
    char digits[10];
    uint32_t v = limbs[j];
    for (int k = 8; k >= 0; k--) {
      digits[k] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    digits[9] = '\0';
    out->add(digits);
  }
}

void add_human(text_buffer *out, uintmax_t n) {
  char buf[LONGEST_HUMAN_READABLE + 1];
  out->add(human_readable(
      n, buf, HR_ROUND_UP | HR_AUTOSCALE | HR_POWERS_OF_1024 | HR_UNIT_LETTER | HR_BYTE_SUFFIX, 1,
      1));
}

void format_stats(text_buffer *out, char const *text, double n) {
  out->add(text);
  out->add(": ");
  add_whole_number(out, n);
  out->add(" (");
  add_human(out, n < two_to_64 ? static_cast<uintmax_t>(n < 0 ? 0 : n) : UINTMAX_MAX);
  out->add(", ");
  double rate = duration > 0 ? n / duration : 0;
  if (duration > 0 && rate >= 0 && rate < two_to_64)
    add_human(out, static_cast<uintmax_t>(rate));
  else
    out->add("?");
  out->add("/s)\n");
}

// What the delete left out: the records from the first rewritten one on, less
// what was written in their place.
void add_deleted_bytes(text_buffer *out) {
  char buf[UINTMAX_STRSIZE_BOUND];
  uintmax_t rewritten = static_cast<uintmax_t>(records_read - records_skipped) * record_size;
  uintmax_t written = static_cast<uintmax_t>(prev_written + bytes_written);
  out->add("Total bytes deleted: ");
  // The rewrite ends in a record of zeros of its own when the last one had no
  // room for them, which can make it longer than what was read.
  out->add(umaxtostr(rewritten > written ? rewritten - written : 0, buf));
  out->add("\n");
}

void write_text(int fd, text_buffer const &text) {
  // Best effort: there is nobody to tell when standard error fails.
  ssize_t r = write(fd, text.data, text.len);
  (void)r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hooks and volume switching.

void yax_flush_read() {
  flush_read_ptr = simple_flush_read;
  _yax_flush_read();
  flush_read_ptr = yax_flush_read;
}

void yax_flush_write(size_t level) {
  flush_write_ptr = simple_flush_write;
  _yax_flush_write(level);
  flush_write_ptr = yax_flush_write;
}

bool new_volume(int mode) {
  choose_prompt_input();

  // A verification pass reads the volume just written and never switches; the
  // option decoder refuses --verify with --multi-volume, so none runs here.

  forget_volume();
  current_block = record_start;

  if (archive_close() != 0) close_error(*archive_name_cursor);

  archive_name_cursor++;
  if (archive_name_cursor == archive_name_array + archive_names) {
    archive_name_cursor = archive_name_array;
    names_wrapped = true;
  }

  for (;;) {
    if (names_wrapped) ask_for_volume();
    if (open_volume(mode)) return true;
    // Ask again, as after the names ran out.
    names_wrapped = true;
  }
}

bool try_new_volume() {
  if (!new_volume(operation_updates() ? ACCESS_UPDATE : ACCESS_READ)) return true;

  union block *header = read_volume_start();
  if (!header) return false;

  // With no member continued, a volume may begin with the rest of a long name or of extended
  // header records whose block the volume end cut: such a block is no header, whatever its
  // type byte holds, and is read on as carried data.
  bool carried_data = !real_s_name && zunk_checksum(header) != HEADER_SUCCESS;
  switch (carried_data ? '\0' : header->header.typeflag) {
    case YAXTYPE_VOLHDR: {
      if (!read_header0(&header)) return false;
      zunk_stat_destroy(&dummy);
      assign_string(&volume_label, nullptr);
      volume_label = field_copy(header->header.name, sizeof header->header.name);
      set_next_block_after(header);
      header = find_next_block();
      if (!header) return false;
      if (header->header.typeflag == YAXTYPE_MULTIVOL && !take_continuation(&dummy)) return false;
      break;
    }
    case YAXTYPE_MULTIVOL:
      if (!take_continuation(&dummy)) return false;
      break;
    case XGLTYPE:
      if (!take_global_header()) return false;
      break;
    default:
      break;
  }

  if (real_s_name && !continuation_matches()) return false;

  increase_volume_number();
  return true;
}

void change_tape_menu(FILE *input) {
  char *line = nullptr;
  size_t capacity = 0;

  for (;;) {
    fputc('\a', stderr);
    fprintf(stderr, "Prepare volume #%d for %s and hit return: ", global_volno + 1,
            quote(*archive_name_cursor));
    fflush(stderr);

    // A terminal that could not be opened gives no answer at all.
    if (!input || getline(&line, &capacity, input) < 0) {
      free(line);
      abandon_volume_change("EOF where user reply was expected");
    }

    switch (line[0]) {
      case '\n':
      case 'y':
      case 'Y':
        free(line);
        return;

      case 'q':
        free(line);
        abandon_volume_change("No new volume; exiting.\n");

      case 'n': {
        char *name = line + 1;
        while (*name == ' ' || *name == '\t') name++;
        char *end = name;
        while (*end && *end != '\n') end++;
        *end = '\0';
        if (!*name) {
          fprintf(stderr, "%s", "File name not specified. Try again.\n");
          break;
        }
        // The list entry itself: later wraps ask for this name again.
        *archive_name_cursor = xstrdup(name);
        free(line);
        return;
      }

      case '!':
        if (!restrict_option) {
          sys_spawn_shell();
          break;
        }
        [[fallthrough]];

      default:
        fprintf(stderr, "%s", "Invalid input. Type ? for help.\n");
        break;

      case '?':
        fprintf(stderr, "%s",
                " n name        Give a new file name for the next (and subsequent) volume(s)\n"
                " q             Abort zunk\n"
                " y or newline  Continue operation\n");
        if (!restrict_option) fprintf(stderr, "%s", " !             Spawn a subshell\n");
        fprintf(stderr, "%s", " ?             Print this list\n");
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Bookkeeping of the member being copied.

void mv_begin(zunk_stat_info *st) {
  if (multi_volume_option) {
    assign_string(&save_name, st->orig_file_name);
    save_totsize = save_sizeleft = st->stat.st_size;
    copied_name = std::make_shared<std::string const>(save_name);
    add_data_mark(copied_name, save_totsize, save_sizeleft);
  }
}

void mv_end() {
  if (multi_volume_option) {
    assign_string(&save_name, nullptr);
    copied_name.reset();
    add_data_mark(nullptr, 0, 0);
  }
}

void mv_total_size(off_t size) {
  save_totsize = size;
  if (multi_volume_option && save_name) add_data_mark(copied_name, save_totsize, save_sizeleft);
}

void mv_size_left(off_t size) {
  save_sizeleft = size;
  if (multi_volume_option && save_name) add_data_mark(copied_name, save_totsize, save_sizeleft);
}

void multi_volume_sync() {
  if (!multi_volume_option) return;
  // Reading keeps no marks: each record read starts afresh.
  data_marks.clear();
  if (save_name) {
    assign_string(&real_s_name, safer_name_suffix(save_name, false, absolute_names_option));
    real_s_totsize = save_totsize;
    real_s_sizeleft = save_sizeleft;
  } else {
    assign_string(&real_s_name, nullptr);
    real_s_totsize = real_s_sizeleft = 0;
  }
}

// ---------------------------------------------------------------------------
// Labels.

void write_volume_label() {
  if (multi_volume_option)
    add_volume_label();
  else
    _write_volume_label(volume_label_option);
}

void match_volume_label() {
  if (!volume_label) {
    union block *label = find_next_block();
    if (!label) {
      error(0, 0, "Archive not labeled to match %s", quote(volume_label_option));
      fatal_exit();
    }
    if (label->header.typeflag == YAXTYPE_VOLHDR) {
      volume_label = field_copy(label->header.name, sizeof label->header.name);
    } else if (label->header.typeflag == XGLTYPE) {
      zunk_stat_info st;
      zunk_stat_init(&st);
      xheader_read(&st.xheader, label, off_from_header(label->header.size));
      xheader_decode(&st);
      zunk_stat_destroy(&st);
    }
  }
  if (!volume_label) {
    error(0, 0, "Archive not labeled to match %s", quote(volume_label_option));
    fatal_exit();
  }
  if (!check_label_pattern(volume_label)) {
    error(0, 0, "Volume %s does not match %s", quote_n(0, volume_label),
          quote_n(1, volume_label_option));
    fatal_exit();
  }
}

bool check_label_pattern(char const *label) {
  if (fnmatch(volume_label_option, label, 0) == 0) return true;
  if (!multi_volume_option) return false;
  char *s = drop_volume_label_suffix(label);
  if (!s) return false;
  bool matches = fnmatch(volume_label_option, s, 0) == 0;
  free(s);
  return matches;
}

char *drop_volume_label_suffix(char const *label) {
  static constexpr char volume_text[] = " Volume ";
  constexpr size_t vlen = sizeof volume_text - 1;
  size_t len = strlen(label);
  if (len < 1) return nullptr;
  char const *p = label + len - 1;
  while (p > label && '0' <= *p && *p <= '9') p--;
  // p must be on the blank that ends " Volume ", which starts after the first byte.
  ptrdiff_t start = p - label + 1 - static_cast<ptrdiff_t>(vlen);
  if (start >= 1 && memcmp(label + start, volume_text, vlen) == 0) {
    size_t keep = static_cast<size_t>(start);
    char *s = xcharalloc(keep + 1);
    memcpy(s, label, keep);
    s[keep] = '\0';
    return s;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Volume numbers.

void init_volume_number() {
  FILE *file = fopen(volno_file_option, "r");
  if (!file) {
    if (errno != ENOENT) open_error(volno_file_option);
    return;
  }
  intmax_t n;
  if (fscanf(file, "%jd", &n) != 1 || n < 0 || n > INT_MAX) {
    error(0, 0, "%s: contains invalid volume number", quotearg_colon(volno_file_option));
    fatal_exit();
  }
  global_volno = static_cast<int>(n);
  if (ferror(file)) read_error(volno_file_option);
  if (fclose(file) != 0) close_error(volno_file_option);
}

void closeout_volume_number() {
  FILE *file = fopen(volno_file_option, "w");
  if (!file) {
    open_error(volno_file_option);
    return;
  }
  fprintf(file, "%d\n", global_volno);
  if (ferror(file)) write_error(volno_file_option);
  if (fclose(file) != 0) close_error(volno_file_option);
}

void increase_volume_number() {
  if (global_volno == INT_MAX) {
    error(0, 0, "%s", "Volume number overflow");
    fatal_exit();
  }
  global_volno++;
  volno++;
}

// ---------------------------------------------------------------------------
// Time keeping and totals.

void set_start_time() { start_time = volume_start_time = last_stat_time = now(); }

void set_volume_start_time() { volume_start_time = last_stat_time = now(); }

void compute_duration() {
  struct timespec t = now();
  duration += (t.tv_sec - last_stat_time.tv_sec) + (t.tv_nsec - last_stat_time.tv_nsec) / 1e9;
  last_stat_time = now();
}

void print_stats(FILE *stream, char const *text, double n) {
  text_buffer line;
  format_stats(&line, text, n);
  write_text(fileno(stream), line);
}

void print_total_stats() {
  text_buffer text;
  double read_bytes = static_cast<double>(records_read) * static_cast<double>(record_size);
  switch (subcommand_option) {
    case CREATE_SUBCOMMAND:
    case CAT_SUBCOMMAND:
    case UPDATE_SUBCOMMAND:
    case APPEND_SUBCOMMAND:
      format_stats(&text, "Total bytes written", prev_written + bytes_written);
      break;

    case DELETE_SUBCOMMAND:
      format_stats(&text, "Total bytes read", read_bytes);
      format_stats(&text, "Total bytes written", prev_written + bytes_written);
      add_deleted_bytes(&text);
      break;

    case DIFF_SUBCOMMAND:
    case EXTRACT_SUBCOMMAND:
    case LIST_SUBCOMMAND:
      format_stats(&text, "Total bytes read", read_bytes);
      break;

    default:
      // The label test reads one header; it has no totals to tell.
      break;
  }
  if (text.len) write_text(STDERR_FILENO, text);
}
