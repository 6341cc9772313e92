// Writing member headers into the record buffer, long names and links, padding and the end of the
// archive.
#include "src/header_write.h"

#include <error.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/paxexit.h"
#include "src/buffer.h"
#include "src/header.h"
#include "src/listing.h"
#include "src/member.h"
#include "src/names.h"
#include "src/pax_options.h"
#include "src/settings.h"
#include "src/system.h"
#include "src/utf8.h"
#include "src/volume.h"
#include "src/xheader.h"
#include "support/modechange.h"
#include "support/quotearg.h"

namespace {

constexpr char LONG_LINK_NAME[] = "././@LongLink";

// The largest values the posix octal fields take before a pax record carries them.
constexpr uint32_t MAX_POSIX_ID = 2097151;
constexpr uint64_t MAX_POSIX_SIZE = 8589934591;

void refuse_name(char const *format, char const *name, int max) {
  error(0, 0, format, quotearg_colon(name), max);
  set_exit_status(2);
}

// A short name: the next free block, zeroed, with the name copied into its name field (cut to
// the field when the name is longer).
union block *write_short_name(zunk_stat_info const *st) {
  union block *header = find_next_block();
  memset(header->buffer, 0, BLOCKSIZE);
  zunk_name_copy_str(header->header.name, st->file_name, NAME_FIELD_SIZE);
  return header;
}

// Where the ustar prefix ends: the index of the slash that separates prefix and name, 0 when
// there is none usable. A trailing slash is never the split point.
size_t ustar_split_point(char const *name, size_t length) {
  size_t start = length < PREFIX_FIELD_SIZE + 1 ? length : PREFIX_FIELD_SIZE + 1;
  if (length <= PREFIX_FIELD_SIZE + 1 && length > 0 && name[length - 1] == '/') start--;
  if (start == 0) return 0;
  size_t i = start - 1;
  while (i > 0 && name[i] != '/') i--;
  return i;
}

union block *write_ustar_long_name(char const *name) {
  size_t length = strlen(name);
  if (length > PREFIX_FIELD_SIZE + NAME_FIELD_SIZE + 1) {
    refuse_name("%s: file name is too long (max %d); not dumped", name,
                static_cast<int>(PREFIX_FIELD_SIZE + NAME_FIELD_SIZE + 1));
    return nullptr;
  }

  size_t i = ustar_split_point(name, length);
  size_t rest = i == 0 ? 0 : length - i - 1;
  if (i == 0 || rest > NAME_FIELD_SIZE || rest == 0) {
    error(0, 0, "%s: file name is too long (cannot be split); not dumped", quotearg_colon(name));
    set_exit_status(2);
    return nullptr;
  }

  union block *header = find_next_block();
  memset(header->buffer, 0, BLOCKSIZE);
  memcpy(header->header.prefix, name, i);
  memcpy(header->header.name, name + i + 1, rest);
  return header;
}

// A long-name ('L') or long-link ('K') record: a private header, then the text with its NUL
// in as many data blocks as it takes.
void write_yax_long_link(zunk_stat_info *st, char const *text, char type) {
  size_t size = strlen(text) + 1;
  union block *header = start_private_header(LONG_LINK_NAME, size, time(nullptr));

  // These records describe no file: fixed zero attributes, so that archives made at different
  // times or by different users differ only in what they hold.
  strcpy(header->header.mtime, "00000000000");
  strcpy(header->header.mode, "0000000");
  strcpy(header->header.uid, "0000000");
  strcpy(header->header.gid, "0000000");
  memset(header->header.devmajor, 0, sizeof header->header.devmajor);
  memset(header->header.devminor, 0, sizeof header->header.devminor);
  char *name = nullptr;
  uid_to_uname(0, &name);
  string_to_chars(name, header->header.uname, sizeof header->header.uname);
  free(name);
  name = nullptr;
  gid_to_gname(0, &name);
  string_to_chars(name, header->header.gname, sizeof header->header.gname);
  free(name);
  memcpy(header->header.magic, YAX_MAGIC, sizeof YAX_MAGIC);
  header->header.typeflag = type;
  finish_header(st, header, -1);

  write_text_to_blocks(text, size);
}

union block *write_long_name(zunk_stat_info *st) {
  switch (archive_format) {
    case V7_FORMAT:
      // Names of exactly 100 characters were already stored as short names; the message
      // keeps the traditional maximum.
      refuse_name("%s: file name is too long (max %d); not dumped", st->file_name,
                  static_cast<int>(NAME_FIELD_SIZE - 1));
      return nullptr;

    case USTAR_FORMAT:
      return write_ustar_long_name(st->file_name);

    case YAX_FORMAT:
    case OLDYAX_FORMAT:
      write_yax_long_link(st, st->file_name, YAXTYPE_LONGNAME);
      break;

    default:
      abort();
  }
  return write_short_name(st);
}

union block *write_header_name(zunk_stat_info *st) {
  // The field keeps the first 100 characters for readers without pax support.
  if (archive_format == POSIX_FORMAT) {
    if (posix_name_needs_path_record(st->file_name)) xheader_store("path", st, nullptr);
    return write_short_name(st);
  }
  if (strlen(st->file_name) > name_field_limit()) return write_long_name(st);
  return write_short_name(st);
}

bool is_extension_format() {
  return archive_format == YAX_FORMAT || archive_format == OLDYAX_FORMAT;
}

// Whether a posix uname or gname field holds the name as it is.
bool owner_name_fits(char const *name) {
  return !name || (strlen(name) < 32 && string_ascii_p(name));
}

// The owner fields. Names are looked up afresh for every member: --owner and --group may have
// replaced the ids read from the file.
void write_owner_names(zunk_stat_info *st, union block *header) {
  free(st->uname);
  st->uname = nullptr;
  free(st->gname);
  st->gname = nullptr;
  uid_to_uname(st->stat.st_uid, &st->uname);
  gid_to_gname(st->stat.st_gid, &st->gname);
  if (archive_format == POSIX_FORMAT) {
    if (!owner_name_fits(st->uname)) xheader_store("uname", st, nullptr);
    if (!owner_name_fits(st->gname)) xheader_store("gname", st, nullptr);
  }
  string_to_chars(st->uname, header->header.uname, sizeof header->header.uname);
  string_to_chars(st->gname, header->header.gname, sizeof header->header.gname);
}

// The device numbers of a device member; zeros (as digits where the format writes them) for
// every other file.
bool write_device_numbers(zunk_stat_info const *st, union block *header) {
  if (S_ISCHR(st->stat.st_mode) || S_ISBLK(st->stat.st_mode)) {
    // A number above 2097151 does not fit the posix field and no pax keyword carries device
    // numbers, so posix refuses it as ustar does rather than store a number readers would
    // take for another device.
    return major_to_chars(major(st->stat.st_rdev), header->header.devmajor,
                          sizeof header->header.devmajor) &&
           minor_to_chars(minor(st->stat.st_rdev), header->header.devminor,
                          sizeof header->header.devminor);
  }
  if (!is_extension_format()) {
    major_to_chars(0, header->header.devmajor, sizeof header->header.devmajor);
    minor_to_chars(0, header->header.devminor, sizeof header->header.devminor);
  }
  return true;
}

}  // namespace

bool posix_name_needs_path_record(char const *name) {
  return strlen(name) > NAME_FIELD_SIZE || !string_ascii_p(name);
}

size_t write_text_to_blocks(char const *text, size_t size) {
  union block *block = find_next_block();
  size_t space = available_space_after(block);
  while (space < size) {
    memcpy(block->buffer, text, space);
    text += space;
    size -= space;
    set_next_block_after(block + (space - 1) / BLOCKSIZE);
    block = find_next_block();
    space = available_space_after(block);
  }
  memcpy(block->buffer, text, size);
  size_t tail = size % BLOCKSIZE;
  if (tail) memset(block->buffer + size, 0, BLOCKSIZE - tail);
  if (size) set_next_block_after(block + (size - 1) / BLOCKSIZE);
  return size;
}

size_t name_field_limit() { return NAME_FIELD_SIZE - (archive_format == OLDYAX_FORMAT); }

union block *start_header(zunk_stat_info *st) {
  union block *header = write_header_name(st);
  if (!header) return nullptr;

  if (owner_option != -1) st->stat.st_uid = owner_option;
  if (group_option != -1) st->stat.st_gid = group_option;
  if (mode_option)
    st->stat.st_mode =
        (st->stat.st_mode & S_IFMT) | mode_adjust(st->stat.st_mode, S_ISDIR(st->stat.st_mode),
                                                  initial_umask, mode_option, nullptr);

  // v7 and ustar have no room for file-type bits; oldyax keeps them (and readers tell it from
  // yax by them); posix and yax drop them in the encoder.
  mode_t mode = st->stat.st_mode;
  if (archive_format == V7_FORMAT || archive_format == USTAR_FORMAT) mode &= 07777;
  mode_to_chars(mode, header->header.mode, sizeof header->header.mode);

  bool posix = archive_format == POSIX_FORMAT;

  // In posix, values beyond what the octal fields hold go to pax records and the field gets 0.
  uint32_t uid = st->stat.st_uid;
  if (posix && uid > MAX_POSIX_ID) {
    xheader_store("uid", st, nullptr);
    uid = 0;
  }
  if (!uid_to_chars(uid, header->header.uid, sizeof header->header.uid)) return nullptr;
  uint32_t gid = st->stat.st_gid;
  if (posix && gid > MAX_POSIX_ID) {
    xheader_store("gid", st, nullptr);
    gid = 0;
  }
  if (!gid_to_chars(gid, header->header.gid, sizeof header->header.gid)) return nullptr;

  off_t size = st->stat.st_size;
  if (posix && static_cast<uint64_t>(size) > MAX_POSIX_SIZE) {
    xheader_store("size", st, nullptr);
    size = 0;
  }
  if (!off_to_chars(size, header->header.size, sizeof header->header.size)) return nullptr;

  struct timespec mtime = set_mtime_option ? mtime_option : st->mtime;
  time_t mtime_field = mtime.tv_sec;
  if (posix) {
    bool too_big = static_cast<uint64_t>(mtime.tv_sec) > MAX_POSIX_TIME;
    if (too_big || mtime.tv_nsec != 0) xheader_store("mtime", st, &mtime);
    if (too_big) mtime_field = 0;
  }
  if (!time_to_chars(mtime_field, header->header.mtime, sizeof header->header.mtime))
    return nullptr;

  if (!write_device_numbers(st, header)) return nullptr;

  if (posix) {
    xheader_store("atime", st, nullptr);
    xheader_store("ctime", st, nullptr);
  } else if (incremental_option && is_extension_format()) {
    time_to_chars(st->atime.tv_sec, header->yax_header.atime, sizeof header->yax_header.atime);
    time_to_chars(st->ctime.tv_sec, header->yax_header.ctime, sizeof header->yax_header.ctime);
  }

  header->header.typeflag = archive_format == V7_FORMAT ? AREGTYPE : REGTYPE;

  switch (archive_format) {
    case V7_FORMAT:
      break;
    case OLDYAX_FORMAT:
    case YAX_FORMAT:
      memcpy(header->header.magic, YAX_MAGIC, sizeof YAX_MAGIC);
      break;
    case USTAR_FORMAT:
    case POSIX_FORMAT:
      memcpy(header->header.magic, TMAGIC, sizeof TMAGIC);
      memcpy(header->header.version, TVERSION, sizeof header->header.version);
      break;
    default:
      abort();
  }

  if (archive_format != V7_FORMAT && !numeric_owner_option) write_owner_names(st, header);

  return header;
}

void finish_header(zunk_stat_info *st, union block *header, off_t block_ordinal) {
  char type = header->header.typeflag;
  if (verbose_option && type != YAXTYPE_LONGLINK && type != YAXTYPE_LONGNAME && type != XHDTYPE &&
      type != XGLTYPE) {
    current_format = archive_format;
    print_header(st, header, block_ordinal);
  }
  header = write_extended(false, st, header);
  simple_finish_header(header);
}

union block *write_extended(bool global, zunk_stat_info *st, union block *header) {
  if (!st->xheader.stack || st->xheader.buffer) return header;

  xheader_finish(&st->xheader);
  // The extended header's own header lands on the block prepared for the member; the member
  // header moves to the block after the records.
  union block saved;
  memcpy(&saved, header, sizeof saved);
  char *name = global ? xheader_ghdr_name() : xheader_xhdr_name(st);
  xheader_write(global ? XGLTYPE : XHDTYPE, name, global ? time(nullptr) : st->stat.st_mtime,
                &st->xheader);
  free(name);
  header = find_next_block();
  memcpy(header, &saved, sizeof saved);
  return header;
}

namespace {
// The owner of the archiver's own records says nothing about any member: in posix an id beyond
// the octal field is written as 0 rather than fail the run. Formats with base-256 fields hold
// any id.
uint32_t private_header_id(uint32_t id) {
  return archive_format == POSIX_FORMAT && id > MAX_POSIX_ID ? 0 : id;
}
}  // namespace

union block *start_private_header(char const *name, size_t size, time_t t) {
  union block *header = find_next_block();
  memset(header->buffer, 0, BLOCKSIZE);
  zunk_name_copy_str(header->header.name, name, NAME_FIELD_SIZE);
  off_to_chars(size, header->header.size, sizeof header->header.size);
  time_to_chars(t, header->header.mtime, sizeof header->header.mtime);
  mode_to_chars(S_IFREG | 0644, header->header.mode, sizeof header->header.mode);
  uid_to_chars(private_header_id(getuid()), header->header.uid, sizeof header->header.uid);
  gid_to_chars(private_header_id(getgid()), header->header.gid, sizeof header->header.gid);
  major_to_chars(0, header->header.devmajor, sizeof header->header.devmajor);
  minor_to_chars(0, header->header.devminor, sizeof header->header.devminor);
  memcpy(header->header.magic, TMAGIC, sizeof TMAGIC);
  memcpy(header->header.version, TVERSION, sizeof header->header.version);
  return header;
}

bool write_long_link(zunk_stat_info *st) {
  switch (archive_format) {
    case POSIX_FORMAT:
      xheader_store("linkpath", st, nullptr);
      return true;

    case V7_FORMAT:
    case USTAR_FORMAT:
      error(0, 0, "%s: link name is too long; not dumped", quotearg_colon(st->link_name));
      set_exit_status(2);
      return false;

    case YAX_FORMAT:
    case OLDYAX_FORMAT:
      write_yax_long_link(st, st->link_name, YAXTYPE_LONGLINK);
      return true;

    default:
      abort();
  }
}

union block *next_member_block(off_t size_left) {
  mv_size_left(size_left);
  return find_next_block();
}

union block *next_member_piece(off_t size_left, size_t *size) {
  union block *start = next_member_block(size_left);
  size_t bufsize = available_space_after(start);
  if (static_cast<uintmax_t>(size_left) < bufsize) {
    bufsize = static_cast<size_t>(size_left);
    size_t tail = bufsize % BLOCKSIZE;
    if (tail) memset(start->buffer + bufsize, 0, BLOCKSIZE - tail);
  }
  *size = bufsize;
  return start;
}

void pad_archive(off_t size) {
  while (size > 0) {
    union block *b = next_member_block(size);
    memset(b->buffer, 0, BLOCKSIZE);
    set_next_block_after(b);
    size -= BLOCKSIZE;
  }
}

void write_eot() {
  union block *b = find_next_block();
  memset(b->buffer, 0, BLOCKSIZE);
  set_next_block_after(b);

  // The rest of the record is zeroed here; the record is written whole when the archive is
  // closed, so the archive ends with at least two zero blocks.
  b = find_next_block();
  memset(b->buffer, 0, available_space_after(b));
  set_next_block_after(b);
}

bool file_dumpable_p(zunk_stat_info const *st) {
  if (dev_null_output) {
    // Only the sparse scan needs the data when nothing is written.
    return totals_option && sparse_option && st->stat.st_blocks < (st->stat.st_size + 511) / 512;
  }
  return !(st->archived_size == 0 && (st->stat.st_mode & 0444) == 0444);
}
