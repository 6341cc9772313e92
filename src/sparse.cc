// Sparse members: the data regions of files with holes, their maps in each archive layout, and
// the writing, extracting, skipping and comparing of their data region by region.
#include "src/sparse.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "src/buffer.h"
#include "src/header.h"
#include "src/header_write.h"
#include "src/list.h"
#include "src/misc.h"
#include "src/pax_options.h"
#include "src/settings.h"
#include "src/system.h"
#include "src/utf8.h"
#include "src/volume.h"
#include "src/warning.h"
#include "src/xheader.h"
#include "support/inttostr.h"
#include "support/quotearg.h"
#include "support/safe_io.h"
#include "support/xalloc.h"

#include "src/compare.h"

namespace {

enum sparse_scan_state { scan_begin = 0, scan_block = 1, scan_end = 2 };

struct sparse_optab;

// The state of one operation on one member; it lives for one call and owns nothing.
struct sparse_cursor {
  int fd;             // the file's descriptor, -1 when skipping
  bool seekable;      // holes can be made by seeking; otherwise zeros are written
  off_t offset;       // bytes written so far to an output that cannot seek
  off_t dumped_size;  // member data bytes produced or consumed so far, map blocks included
  zunk_stat_info *stat_info;
  sparse_optab const *optab;
  void *closure;
  bool data_begun;  // the multi-volume bookkeeping follows the member's data
};

// What one archive layout does at each step; an empty slot answers the dispatcher's default.
struct sparse_optab {
  bool (*init)(sparse_cursor *);
  bool (*done)(sparse_cursor *);
  bool (*sparse_member_p)(sparse_cursor *);
  bool (*dump_header)(sparse_cursor *);
  bool (*fixup_header)(sparse_cursor *);
  bool (*decode_header)(sparse_cursor *);
  bool (*scan_block)(sparse_cursor *, enum sparse_scan_state, void *);
  bool (*dump_region)(sparse_cursor *, size_t);
  bool (*extract_region)(sparse_cursor *, size_t);
};

// ---------------------------------------------------------------------------
// Messages shared by the layouts.

void unexpected_eof() {
  error(0, 0, "%s", "Unexpected EOF in archive");
  set_exit_status(2);
}

void member_error(char const *format, zunk_stat_info const *st) {
  error(0, 0, format, quotearg_colon(st->orig_file_name));
  set_exit_status(2);
}

off_t bytes_left_of(sparse_cursor const *file) {
  return file->stat_info->archived_size - file->dumped_size;
}

// The multi-volume bookkeeping covers exactly the bytes the member's size field counts: the
// 1.0 map and the data regions, not the extension blocks, which come before them. Writing and
// reading start it at the same block, so that both sides see the same member continued.
void begin_data(sparse_cursor *file) {
  if (file->data_begun) return;
  file->data_begun = true;
  mv_begin(file->stat_info);
}

// Takes the next block of the member's data, its remaining size announced first.
union block *next_data_block(sparse_cursor *file) {
  begin_data(file);
  return next_member_block(bytes_left_of(file));
}

// ---------------------------------------------------------------------------
// Positioning and regions.

// Brings an output that cannot seek up to offset by writing zeros.
bool dump_zeros(sparse_cursor *file, off_t offset) {
  static char const zero_buf[BLOCKSIZE] = {};
  if (offset < file->offset) {
    errno = EINVAL;
    return false;
  }
  while (file->offset < offset) {
    size_t size = static_cast<size_t>(std::min<off_t>(BLOCKSIZE, offset - file->offset));
    ssize_t written = safe_write(file->fd, zero_buf, size);
    if (written <= 0) {
      if (written == 0) errno = EINVAL;
      return false;
    }
    file->offset += written;
  }
  return true;
}

bool lseek_or_error(sparse_cursor *file, off_t offset) {
  bool ok = file->seekable ? lseek(file->fd, offset, SEEK_SET) >= 0 : dump_zeros(file, offset);
  if (!ok) seek_diag_details(file->stat_info->orig_file_name, offset);
  return ok;
}

// The scan_block slot; every table leaves it empty.
bool zunk_sparse_scan(sparse_cursor *file, enum sparse_scan_state state, void *block) {
  return file->optab->scan_block ? file->optab->scan_block(file, state, block) : true;
}

// The scan's reading buffer: a whole number of pieces.
char scan_buffer[128 * BLOCKSIZE];

// Builds the map of the file by content: every aligned 512-byte piece of zeros is a hole. A read
// that fails ends the scan with read_failed set.
bool sparse_scan_file(sparse_cursor *file, bool *read_failed) {
  zunk_stat_info *st = file->stat_info;
  if (!lseek_or_error(file, 0)) return false;

  st->archived_size = 0;
  if (!zunk_sparse_scan(file, scan_begin, nullptr)) return false;

  off_t offset = 0;
  sparse_map_entry sp = {0, 0};
  ssize_t count;
  // Many pieces are read at a time, for speed on large holes; each 512-byte piece is still
  // judged on its own.
  while ((count = safe_read(file->fd, scan_buffer, sizeof scan_buffer)) > 0) {
    for (ssize_t done = 0; done < count; done += BLOCKSIZE) {
      char *piece = scan_buffer + done;
      size_t n = static_cast<size_t>(std::min<ssize_t>(BLOCKSIZE, count - done));
      if (zero_block_p(piece, n)) {
        if (sp.numbytes) {
          sparse_add_map(st, &sp);
          sp.numbytes = 0;
          if (!zunk_sparse_scan(file, scan_block, nullptr)) return false;
        }
      } else {
        if (sp.numbytes == 0) sp.offset = offset;
        sp.numbytes += n;
        st->archived_size += n;
        if (!zunk_sparse_scan(file, scan_block, piece)) return false;
      }
      offset += n;
    }
  }
  *read_failed = count < 0;

  // The map always reaches the file's end: a trailing hole is an empty region there.
  if (sp.numbytes == 0) sp.offset = offset;
  sparse_add_map(st, &sp);
  return zunk_sparse_scan(file, scan_end, nullptr);
}

void report_shrinking(sparse_cursor const *file, off_t missing) {
  if (warning_enabled(WARN_FILE_SHRANK)) {
    char buf[UINTMAX_STRSIZE_BOUND];
    error(0, 0,
          missing == 1 ? "%s: File shrank by %s byte; padding with zeros"
                       : "%s: File shrank by %s bytes; padding with zeros",
          quotearg_colon(file->stat_info->orig_file_name), offtostr(missing, buf));
  }
  if (!ignore_failed_read_option) set_exit_status(1);
}

bool sparse_dump_region(sparse_cursor *file, size_t i) {
  zunk_stat_info *st = file->stat_info;
  sparse_map_entry const sp = st->sparse_map[i];
  if (!lseek_or_error(file, sp.offset)) return false;

  uint64_t bytes_left = sp.numbytes;
  while (bytes_left > 0) {
    size_t bufsize = static_cast<size_t>(std::min<uint64_t>(bytes_left, BLOCKSIZE));
    union block *blk = next_data_block(file);
    ssize_t bytes_read = safe_read(file->fd, blk->buffer, bufsize);
    if (bytes_read < 0) {
      read_diag_details(st->orig_file_name,
                        sp.offset + static_cast<off_t>(sp.numbytes - bytes_left), bufsize);
      return false;
    }
    size_t got = static_cast<size_t>(bytes_read);
    memset(blk->buffer + got, 0, BLOCKSIZE - got);
    // A piece read short is kept whole, zero-filled: the padding after the last region then
    // brings the member to exactly the size its header announced.
    file->dumped_size += bufsize;
    bytes_left -= bufsize;
    set_next_block_after(blk);
    if (got < bufsize) {
      report_shrinking(file, bytes_left_of(file) + static_cast<off_t>(bufsize - got));
      return false;
    }
  }
  return true;
}

bool sparse_extract_region(sparse_cursor *file, size_t i) {
  zunk_stat_info *st = file->stat_info;
  sparse_map_entry const sp = st->sparse_map[i];
  if (!lseek_or_error(file, sp.offset)) return false;

  if (sp.numbytes == 0) {
    // The hole at the end of the file: the file is extended to its real size.
    if (file->seekable && sys_truncate(file->fd) != 0) truncate_warn(st->orig_file_name);
    return true;
  }

  uint64_t write_size = sp.numbytes;
  while (write_size > 0) {
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(write_size, BLOCKSIZE));
    union block *blk = next_data_block(file);
    if (!blk) {
      unexpected_eof();
      return false;
    }
    set_next_block_after(blk);
    size_t count = full_write(file->fd, blk->buffer, wanted);
    write_size -= wanted;
    file->dumped_size += wanted;
    file->offset += count;
    if (count != wanted) {
      write_error_details(st->orig_file_name, count, wanted);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The extension-format layout (oldyax, yax) and the star layout.

enum add_status { add_ok, add_finish, add_fail };

add_status oldyax_add_sparse(sparse_cursor *file, sparse_entry const *s) {
  if (s->numbytes[0] == '\0') return add_finish;
  zunk_stat_info *st = file->stat_info;
  sparse_map_entry sp;
  sp.offset = off_from_header(s->offset);
  sp.numbytes = size_from_header(s->numbytes);
  // A region must lie inside the real file; the test avoids overflowing offset + count.
  if (sp.offset < 0 || sp.offset > st->stat.st_size ||
      sp.numbytes > static_cast<uint64_t>(st->stat.st_size - sp.offset) || st->archived_size < 0)
    return add_fail;
  sparse_add_map(st, &sp);
  return add_ok;
}

add_status add_entries(sparse_cursor *file, sparse_entry const *entries, size_t n) {
  for (size_t i = 0; i < n; i++) {
    add_status rc = oldyax_add_sparse(file, &entries[i]);
    if (rc != add_ok) return rc;
  }
  return add_ok;
}

// Reads the map from the header's entries (when given) and from the extension blocks after it.
bool read_extended_map(sparse_cursor *file, sparse_entry const *entries, size_t n, bool extended) {
  file->stat_info->sparse_map_count = 0;
  add_status rc = add_ok;
  if (entries) rc = add_entries(file, entries, n);
  while (rc == add_ok && extended) {
    union block *h = find_next_block();
    if (!h) {
      unexpected_eof();
      return false;
    }
    set_next_block_after(h);
    rc = add_entries(file, h->sparse_header.sp, SPARSES_IN_SPARSE_HEADER);
    extended = h->sparse_header.is_extended != 0;
  }
  if (rc == add_fail) {
    // The map's other blocks are passed over, so that the data is skipped from its start.
    while (extended) {
      union block *h = find_next_block();
      if (!h) {
        unexpected_eof();
        return false;
      }
      set_next_block_after(h);
      extended = h->sparse_header.is_extended != 0;
    }
    member_error("%s: invalid sparse archive member", file->stat_info);
    return false;
  }
  return true;
}

bool oldyax_sparse_member_p(sparse_cursor *) {
  return current_header->header.typeflag == YAXTYPE_SPARSE;
}

bool oldyax_fixup_header(sparse_cursor *file) {
  zunk_stat_info *st = file->stat_info;
  st->archived_size = st->stat.st_size;
  st->stat.st_size = off_from_header(current_header->yax_header.realsize);
  return true;
}

bool oldyax_get_sparse_info(sparse_cursor *file) {
  yax_header const *h = &current_header->yax_header;
  return read_extended_map(file, h->sp, SPARSES_IN_YAX_HEADER, h->is_extended != 0);
}

// Stores entries from index i into the n header slots; answers the index after the last stored.
size_t oldyax_store_sparse_info(sparse_cursor *file, size_t i, sparse_entry *sp, size_t n) {
  zunk_stat_info const *st = file->stat_info;
  for (size_t j = 0; j < n && i < st->sparse_map_count; i++, j++) {
    off_to_chars(st->sparse_map[i].offset, sp[j].offset, sizeof sp[j].offset);
    size_to_chars(st->sparse_map[i].numbytes, sp[j].numbytes, sizeof sp[j].numbytes);
  }
  return i;
}

bool oldyax_dump_header(sparse_cursor *file) {
  zunk_stat_info *st = file->stat_info;
  off_t block_ordinal = current_block_ordinal();
  union block *blk = start_header(st);
  if (!blk) return false;

  blk->header.typeflag = YAXTYPE_SPARSE;
  off_to_chars(st->stat.st_size, blk->yax_header.realsize, sizeof blk->yax_header.realsize);
  off_to_chars(st->archived_size, blk->header.size, sizeof blk->header.size);
  size_t i = oldyax_store_sparse_info(file, 0, blk->yax_header.sp, SPARSES_IN_YAX_HEADER);
  blk->yax_header.is_extended = i < st->sparse_map_count;
  finish_header(st, blk, block_ordinal);

  while (i < st->sparse_map_count) {
    blk = find_next_block();
    memset(blk->buffer, 0, BLOCKSIZE);
    i = oldyax_store_sparse_info(file, i, blk->sparse_header.sp, SPARSES_IN_SPARSE_HEADER);
    if (i < st->sparse_map_count) blk->sparse_header.is_extended = 1;
    set_next_block_after(blk);
  }
  return true;
}

bool star_sparse_member_p(sparse_cursor *) {
  return current_header->header.typeflag == YAXTYPE_SPARSE;
}

bool star_fixup_header(sparse_cursor *file) {
  zunk_stat_info *st = file->stat_info;
  st->archived_size = st->stat.st_size;
  st->stat.st_size = off_from_header(current_header->star_sparse_header.realsize);
  return true;
}

bool star_get_sparse_info(sparse_cursor *file) {
  star_sparse_header const *h = &current_header->star_sparse_header;
  // The old star layout keeps the first four entries in the header: its prefix is empty and
  // the first entry's offset has digits up to its eleventh byte.
  if (h->prefix[0] == '\0' && h->sp[0].offset[10] != '\0')
    return read_extended_map(file, h->sp, SPARSES_IN_STAR_HEADER, h->is_extended != 0);
  return read_extended_map(file, nullptr, 0, true);
}

// ---------------------------------------------------------------------------
// The posix layouts: maps in extended header records (0.0, 0.1) or in the data (1.0).

bool pax_sparse_member_p(sparse_cursor *file) {
  return file->stat_info->sparse_map_count > 0 || file->stat_info->sparse_major > 0;
}

// The real size recorded for the member replaces the size of its data, which the header's
// size field keeps as the archived size.
bool pax_fixup_header(sparse_cursor *file) {
  zunk_stat_info *st = file->stat_info;
  if (st->sparse_real_size_given) st->stat.st_size = st->sparse_real_size;
  return true;
}

// A decimal number of the 1.0 map: digits only, not above maxval.
bool decode_num(uintmax_t *num, char const *arg, uintmax_t maxval) {
  if (!(*arg >= '0' && *arg <= '9')) return false;
  errno = 0;
  char *arg_lim;
  uintmax_t u = strtoumax(arg, &arg_lim, 10);
  if (u > maxval || errno == ERANGE || *arg_lim) return false;
  *num = u;
  return true;
}

// Reads the 1.0 map from the blocks in front of the data.
class map_reader {
 public:
  explicit map_reader(sparse_cursor *file) : file_(file) {}

  // The first map block, after the member's header block.
  bool start() {
    set_next_block_after(current_header);
    return next_block();
  }

  // One number of at most maxval; false (reported) when the line is too long or malformed,
  // or the archive ends.
  bool number(uintmax_t *value, uintmax_t maxval) {
    char nbuf[UINTMAX_STRSIZE_BOUND];
    size_t len = 0;
    for (;;) {
      if (len == sizeof nbuf - 1) {
        member_error("%s: numeric overflow in sparse archive member", file_->stat_info);
        finish();
        return false;
      }
      if (pos_ == BLOCKSIZE) {
        set_next_block_after(blk_);
        if (!next_block()) return false;
      }
      char c = blk_->buffer[pos_++];
      if (c == '\n') break;
      nbuf[len++] = c;
    }
    nbuf[len] = '\0';
    // A NUL byte inside the line is something after the digits, like any other byte.
    if (strlen(nbuf) != len || !decode_num(value, nbuf, maxval)) {
      member_error("%s: malformed sparse archive member", file_->stat_info);
      finish();
      return false;
    }
    return true;
  }

  // Consumes the block holding the map's end, or the bad line: every block counted in
  // dumped_size is then consumed, and passing over the rest starts at the first data block.
  void finish() { set_next_block_after(blk_); }

 private:
  bool next_block() {
    // The map lies inside the member's data: a map that runs past it is damaged, and the
    // block after the member is the next member's, not the map's.
    if (bytes_left_of(file_) <= 0) {
      member_error("%s: malformed sparse archive member", file_->stat_info);
      return false;
    }
    blk_ = next_data_block(file_);
    if (!blk_) {
      unexpected_eof();
      return false;
    }
    pos_ = 0;
    file_->dumped_size += BLOCKSIZE;
    return true;
  }

  sparse_cursor *file_;
  union block *blk_ = nullptr;
  size_t pos_ = 0;
};

bool pax_decode_header(sparse_cursor *file) {
  zunk_stat_info *st = file->stat_info;
  if (st->sparse_major == 0) return true;

  map_reader reader(file);
  if (!reader.start()) return false;

  uintmax_t count;
  if (!reader.number(&count, SIZE_MAX)) return false;
  free(st->sparse_map);
  st->sparse_map_capacity = std::min<uintmax_t>(count, SPARSE_MAP_PREALLOCATION);
  st->sparse_map = static_cast<sparse_map_entry *>(
      st->sparse_map_capacity ? xcalloc(st->sparse_map_capacity, sizeof *st->sparse_map) : nullptr);
  st->sparse_map_count = 0;

  for (uintmax_t i = 0; i < count; i++) {
    uintmax_t offset, numbytes;
    if (!reader.number(&offset, INT64_MAX) || !reader.number(&numbytes, UINT64_MAX)) return false;
    sparse_map_entry sp = {static_cast<off_t>(offset), numbytes};
    sparse_add_map(st, &sp);
  }
  reader.finish();
  return true;
}

// The name under which the 0.1 and 1.0 layouts store a member; the real one travels in a
// "YAX.sparse.name" record.
constexpr char SPARSE_NAME_TEMPLATE[] = "%d/YAXSparseFile.%p/%f";

// Puts the substitute name in place of the member's name, storing the real one first. When the
// substitute needs a "path" record, the real name is stored after the encoder's records instead
// (store_late_name), so that a reader applying the records in order ends with the real name.
class substitute_name {
 public:
  explicit substitute_name(zunk_stat_info *st) : st_(st), saved_(st->file_name) {
    char *substitute = xheader_format_name(st, SPARSE_NAME_TEMPLATE, 0);
    late_ = posix_name_needs_path_record(substitute);
    if (!late_) xheader_store("YAX.sparse.name", st, nullptr);
    st->file_name = substitute;
  }
  ~substitute_name() {
    free(st_->file_name);
    st_->file_name = saved_;
  }
  substitute_name(substitute_name const &) = delete;
  substitute_name &operator=(substitute_name const &) = delete;

  // Between start_header and finish_header.
  void store_late_name() {
    if (!late_) return;
    char *substitute = st_->file_name;
    st_->file_name = saved_;
    xheader_store("YAX.sparse.name", st_, nullptr);
    st_->file_name = substitute;
  }

 private:
  zunk_stat_info *st_;
  char *saved_;
  bool late_ = false;
};

// The member's header with the archived size in its size field.
bool write_pax_header(sparse_cursor *file, off_t block_ordinal, substitute_name *name) {
  zunk_stat_info *st = file->stat_info;
  union block *blk = start_header(st);
  if (!blk) return false;
  off_to_chars(st->archived_size, blk->header.size, sizeof blk->header.size);
  if (name) name->store_late_name();
  finish_header(st, blk, block_ordinal);
  return true;
}

// Versions 0.0 (a record pair per entry) and 0.1 (one "YAX.sparse.map" record).
bool pax_dump_header_0(sparse_cursor *file) {
  zunk_stat_info *st = file->stat_info;
  off_t block_ordinal = current_block_ordinal();
  xheader_store("YAX.sparse.size", st, nullptr);
  xheader_store("YAX.sparse.numblocks", st, nullptr);

  if (st->sparse_minor == 0 || xheader_keyword_deleted_p("YAX.sparse.map")) {
    for (size_t i = 0; i < st->sparse_map_count; i++) {
      xheader_store("YAX.sparse.offset", st, &i);
      xheader_store("YAX.sparse.numbytes", st, &i);
    }
    return write_pax_header(file, block_ordinal, nullptr);
  }

  substitute_name name(st);
  struct xheader *xhdr = &st->xheader;
  char nbuf[UINTMAX_STRSIZE_BOUND];
  xheader_string_begin(xhdr);
  for (size_t i = 0; i < st->sparse_map_count; i++) {
    if (i) xheader_string_add(xhdr, ",");
    xheader_string_add(xhdr, umaxtostr(static_cast<uintmax_t>(st->sparse_map[i].offset), nbuf));
    xheader_string_add(xhdr, ",");
    xheader_string_add(xhdr, umaxtostr(st->sparse_map[i].numbytes, nbuf));
  }
  if (!xheader_string_end(xhdr, "YAX.sparse.map")) return false;
  return write_pax_header(file, block_ordinal, &name);
}

// Writes the 1.0 map text into successive archive blocks, the last one padded with NULs; the
// blocks are member data.
class map_writer {
 public:
  explicit map_writer(sparse_cursor *file) : file_(file), blk_(take()) {}

  void line(uintmax_t value) {
    char nbuf[UINTMAX_STRSIZE_BOUND];
    for (char const *p = umaxtostr(value, nbuf); *p; p++) put(*p);
    put('\n');
  }

  void finish() {
    memset(blk_->buffer + pos_, 0, BLOCKSIZE - pos_);
    set_next_block_after(blk_);
  }

 private:
  union block *take() {
    union block *blk = next_data_block(file_);
    file_->dumped_size += BLOCKSIZE;
    return blk;
  }

  void put(char c) {
    if (pos_ == BLOCKSIZE) {
      set_next_block_after(blk_);
      blk_ = take();
      pos_ = 0;
    }
    blk_->buffer[pos_++] = c;
  }

  sparse_cursor *file_;
  union block *blk_;
  size_t pos_ = 0;
};

// Version 1.0 and later: the map as text in front of the data.
bool pax_dump_header_1(sparse_cursor *file) {
  zunk_stat_info *st = file->stat_info;
  off_t block_ordinal = current_block_ordinal();

  // The map blocks are member data: the size field counts them, and dumped_size as they are
  // written.
  off_t map_size =
      static_cast<off_t>((sparse_map_text_length(st) + BLOCKSIZE - 1) / BLOCKSIZE * BLOCKSIZE);
  st->archived_size += map_size;

  xheader_store("YAX.sparse.major", st, nullptr);
  xheader_store("YAX.sparse.minor", st, nullptr);
  {
    substitute_name name(st);
    xheader_store("YAX.sparse.realsize", st, nullptr);
    if (!write_pax_header(file, block_ordinal, &name)) return false;
  }

  map_writer map(file);
  map.line(st->sparse_map_count);
  for (size_t i = 0; i < st->sparse_map_count; i++) {
    map.line(static_cast<uintmax_t>(st->sparse_map[i].offset));
    map.line(st->sparse_map[i].numbytes);
  }
  map.finish();
  return true;
}

bool pax_dump_header(sparse_cursor *file) {
  file->stat_info->sparse_major = zunk_sparse_major;
  file->stat_info->sparse_minor = zunk_sparse_minor;
  return file->stat_info->sparse_major == 0 ? pax_dump_header_0(file) : pax_dump_header_1(file);
}

// ---------------------------------------------------------------------------
// The tables and their dispatchers.

constexpr sparse_optab oldyax_optab = {
    nullptr,  // init
    nullptr,  // done
    oldyax_sparse_member_p,
    oldyax_dump_header,
    oldyax_fixup_header,
    oldyax_get_sparse_info,
    nullptr,  // scan_block
    sparse_dump_region,
    sparse_extract_region,
};

constexpr sparse_optab pax_optab = {
    nullptr,  // init
    nullptr,  // done
    pax_sparse_member_p,
    pax_dump_header,
    pax_fixup_header,
    pax_decode_header,
    nullptr,  // scan_block
    sparse_dump_region,
    sparse_extract_region,
};

constexpr sparse_optab star_optab = {
    nullptr,  // init
    nullptr,  // done
    star_sparse_member_p,
    nullptr,  // dump_header
    star_fixup_header,
    star_get_sparse_info,
    nullptr,  // scan_block
    nullptr,  // dump_region
    sparse_extract_region,
};

// The format of the member being read, else the one being written.
bool sparse_select_optab(sparse_cursor *file) {
  switch (current_format == DEFAULT_FORMAT ? archive_format : current_format) {
    case OLDYAX_FORMAT:
    case YAX_FORMAT:
      file->optab = &oldyax_optab;
      return true;
    case POSIX_FORMAT:
      file->optab = &pax_optab;
      return true;
    case STAR_FORMAT:
      file->optab = &star_optab;
      return true;
    default:
      return false;
  }
}

bool zunk_sparse_init(sparse_cursor *file) {
  *file = sparse_cursor{};
  if (!sparse_select_optab(file)) return false;
  return file->optab->init ? file->optab->init(file) : true;
}

bool zunk_sparse_done(sparse_cursor *file) {
  return file->optab->done ? file->optab->done(file) : true;
}

bool zunk_sparse_member_p(sparse_cursor *file) {
  return file->optab->sparse_member_p ? file->optab->sparse_member_p(file) : false;
}

bool zunk_sparse_dump_header(sparse_cursor *file) {
  return file->optab->dump_header ? file->optab->dump_header(file) : false;
}

bool zunk_sparse_fixup_header(sparse_cursor *file) {
  return file->optab->fixup_header ? file->optab->fixup_header(file) : true;
}

bool zunk_sparse_decode_header(sparse_cursor *file) {
  return file->optab->decode_header ? file->optab->decode_header(file) : true;
}

bool zunk_sparse_dump_region(sparse_cursor *file, size_t i) {
  return file->optab->dump_region ? file->optab->dump_region(file, i) : false;
}

bool zunk_sparse_extract_region(sparse_cursor *file, size_t i) {
  return file->optab->extract_region ? file->optab->extract_region(file, i) : false;
}

// Whether the regions of the map, each from a block boundary, lie within the member's data
// blocks that are still unread; a map that would take the blocks after the member is damaged.
bool map_fits(sparse_cursor const *file) {
  zunk_stat_info const *st = file->stat_info;
  off_t left = bytes_left_of(file);
  uint64_t blocks = left > 0 ? (static_cast<uint64_t>(left) + BLOCKSIZE - 1) / BLOCKSIZE : 0;
  for (size_t i = 0; i < st->sparse_map_count; i++) {
    uint64_t n = st->sparse_map[i].numbytes;
    uint64_t need = n / BLOCKSIZE + (n % BLOCKSIZE != 0);
    if (need > blocks) return false;
    blocks -= need;
  }
  return true;
}

// Reads the member's map and checks it against the member's size, so that nothing is written
// from a map that does not fit; the bookkeeping of the data is started whatever the outcome,
// so that passing over the rest is counted too.
bool decode_map(sparse_cursor *file) {
  bool ok = zunk_sparse_decode_header(file);
  if (ok && !map_fits(file)) {
    bool text_map = file->optab == &pax_optab && file->stat_info->sparse_major > 0;
    member_error(
        text_map ? "%s: malformed sparse archive member" : "%s: invalid sparse archive member",
        file->stat_info);
    ok = false;
  }
  begin_data(file);
  return ok;
}

// ---------------------------------------------------------------------------
// Comparing.

bool check_sparse_region(sparse_cursor *file, off_t beg, off_t end) {
  zunk_stat_info *st = file->stat_info;
  if (!lseek_or_error(file, beg)) return false;
  while (beg < end) {
    // Many pieces at a time, as in the scan; each is judged on its own.
    size_t rdsize = static_cast<size_t>(std::min<off_t>(sizeof scan_buffer, end - beg));
    ssize_t bytes_read = safe_read(file->fd, scan_buffer, rdsize);
    if (bytes_read < 0) {
      read_diag_details(st->orig_file_name, beg, rdsize);
      return false;
    }
    if (bytes_read == 0) {
      // The file ends inside the hole: it is shorter than the member.
      report_difference(st, "Contents differ");
      return false;
    }
    for (ssize_t done = 0; done < bytes_read; done += BLOCKSIZE) {
      size_t n = static_cast<size_t>(std::min<ssize_t>(BLOCKSIZE, bytes_read - done));
      if (!zero_block_p(scan_buffer + done, n)) {
        char begbuf[UINTMAX_STRSIZE_BOUND];
        report_difference(st, "File fragment at %s is not a hole", offtostr(beg + done, begbuf));
        return false;
      }
    }
    beg += bytes_read;
  }
  return true;
}

bool check_data_region(sparse_cursor *file, size_t i) {
  zunk_stat_info *st = file->stat_info;
  sparse_map_entry const sp = st->sparse_map[i];
  if (!lseek_or_error(file, sp.offset)) return false;

  uint64_t size_left = sp.numbytes;
  while (size_left > 0) {
    char diff_buffer[BLOCKSIZE];
    size_t rdsize = static_cast<size_t>(std::min<uint64_t>(size_left, BLOCKSIZE));
    union block *blk = next_data_block(file);
    if (!blk) {
      unexpected_eof();
      return false;
    }
    set_next_block_after(blk);
    // Counted as soon as it is consumed, so that the skip after a failure starts at the next
    // unread block.
    file->dumped_size += rdsize;
    size_left -= rdsize;
    ssize_t bytes_read = safe_read(file->fd, diff_buffer, rdsize);
    if (bytes_read < 0) {
      read_diag_details(st->orig_file_name,
                        sp.offset + static_cast<off_t>(sp.numbytes - size_left - rdsize), rdsize);
      return false;
    }
    if (static_cast<size_t>(bytes_read) != rdsize || memcmp(blk->buffer, diff_buffer, rdsize)) {
      report_difference(st, "Contents differ");
      return false;
    }
  }
  return true;
}

// The member as the plain dump writes it: no map, all of the file's bytes stored.
void forget_map(zunk_stat_info *st) {
  free(st->sparse_map);
  st->sparse_map = nullptr;
  st->sparse_map_count = st->sparse_map_capacity = 0;
  st->archived_size = st->stat.st_size;
}

}  // namespace

// ---------------------------------------------------------------------------
// The public operations.

bool zero_block_p(char const *buffer, size_t size) {
  // All bytes equal the first one, and that one is zero.
  return size == 0 || (buffer[0] == 0 && memcmp(buffer, buffer + 1, size - 1) == 0);
}

void sparse_map_make_room(zunk_stat_info *st) {
  if (st->sparse_map_count < st->sparse_map_capacity) return;
  // An array allocated empty (a declared count of 0) has no room to grow from.
  if (st->sparse_map_capacity == 0) {
    free(st->sparse_map);
    st->sparse_map = nullptr;
  }
  st->sparse_map = static_cast<sparse_map_entry *>(
      x2nrealloc(st->sparse_map, &st->sparse_map_capacity, sizeof *st->sparse_map));
}

void sparse_add_map(zunk_stat_info *st, sparse_map_entry const *sp) {
  sparse_map_make_room(st);
  st->sparse_map[st->sparse_map_count++] = *sp;
}

size_t sparse_map_text_length(zunk_stat_info const *st) {
  char buf[UINTMAX_STRSIZE_BOUND];
  auto line = [&buf](uintmax_t v) { return strlen(umaxtostr(v, buf)) + 1; };
  size_t size = line(st->sparse_map_count);
  for (size_t i = 0; i < st->sparse_map_count; i++)
    size +=
        line(static_cast<uintmax_t>(st->sparse_map[i].offset)) + line(st->sparse_map[i].numbytes);
  return size;
}

bool sparse_member_p(zunk_stat_info *st) {
  sparse_cursor file;
  if (!zunk_sparse_init(&file)) return false;
  file.stat_info = st;
  return zunk_sparse_member_p(&file);
}

bool sparse_fixup_header(zunk_stat_info *st) {
  sparse_cursor file;
  if (!zunk_sparse_init(&file)) return false;
  file.stat_info = st;
  return zunk_sparse_fixup_header(&file);
}

enum dump_status sparse_dump_file(int fd, zunk_stat_info *st) {
  sparse_cursor file;
  if (!zunk_sparse_init(&file) || !file.optab->dump_header) return dump_status_not_implemented;
  file.stat_info = st;
  file.fd = fd;
  file.seekable = true;

  bool read_failed;
  if (!sparse_scan_file(&file, &read_failed)) {
    zunk_sparse_done(&file);
    return dump_status_short;
  }
  if (read_failed) {
    // Bytes the scan could not read must not be stored as a hole. Nothing is written yet: the
    // plain dump reads the file again from its start and reports the failure as for any file.
    zunk_sparse_done(&file);
    forget_map(st);
    if (lseek(fd, 0, SEEK_SET) == 0) return dump_status_not_implemented;
    seek_diag_details(st->orig_file_name, 0);
    return dump_status_short;
  }

  bool rc = true;
  if (file.optab->dump_region) {
    // Without a header the regions would be taken for members: nothing more is written.
    if (!zunk_sparse_dump_header(&file)) {
      zunk_sparse_done(&file);
      return dump_status_fail;
    }
    begin_data(&file);
    for (size_t i = 0; rc && i < st->sparse_map_count; i++) rc = zunk_sparse_dump_region(&file, i);
  }
  // The padding is member data, read back as regions: it is counted like them.
  pad_archive(st->archived_size - file.dumped_size);
  if (file.data_begun) mv_end();
  return zunk_sparse_done(&file) && rc ? dump_status_ok : dump_status_short;
}

enum dump_status sparse_extract_file(int fd, zunk_stat_info *st, off_t *size) {
  sparse_cursor file;
  if (!zunk_sparse_init(&file)) return dump_status_not_implemented;
  file.stat_info = st;
  file.fd = fd;
  // Holes are made by seeking only in a file made for the member: standard output holds
  // exactly the member's bytes (seeking over a hole would leave what a file there held before),
  // and an output that appends gets its holes as zeros too.
  int flags = fcntl(fd, F_GETFL);
  file.seekable =
      !to_stdout_option && lseek(fd, 0, SEEK_CUR) == 0 && flags != -1 && !(flags & O_APPEND);
  file.offset = 0;

  // The bookkeeping stays open for the caller, which passes over what is left and ends it.
  bool rc = decode_map(&file);
  for (size_t i = 0; rc && i < st->sparse_map_count; i++) rc = zunk_sparse_extract_region(&file, i);
  *size = st->archived_size - file.dumped_size;
  return zunk_sparse_done(&file) && rc ? dump_status_ok : dump_status_short;
}

enum dump_status sparse_skip_file(zunk_stat_info *st) {
  sparse_cursor file;
  if (!zunk_sparse_init(&file)) return dump_status_not_implemented;
  file.stat_info = st;
  file.fd = -1;

  bool rc = decode_map(&file);
  skip_file(st->archived_size - file.dumped_size);
  mv_end();
  return zunk_sparse_done(&file) && rc ? dump_status_ok : dump_status_short;
}

bool sparse_diff_file(int fd, zunk_stat_info *st) {
  sparse_cursor file;
  if (!zunk_sparse_init(&file)) return true;
  file.stat_info = st;
  file.fd = fd;
  file.seekable = true;

  bool rc = decode_map(&file);
  off_t offset = 0;
  for (size_t i = 0; rc && i < st->sparse_map_count; i++) {
    rc =
        check_sparse_region(&file, offset, st->sparse_map[i].offset) && check_data_region(&file, i);
    offset = st->sparse_map[i].offset + static_cast<off_t>(st->sparse_map[i].numbytes);
  }
  // A map that leaves some of the member's blocks unread still leaves the archive in step.
  skip_file(st->archived_size - file.dumped_size);
  mv_end();
  zunk_sparse_done(&file);
  return rc;
}
