// pax extended headers: the records, the keyword table, storing, writing, reading and applying
// them, and the keyword lists that --pax-option fills.
#include "src/xheader.h"

#include <errno.h>
#include <error.h>
#include <fnmatch.h>
#include <inttypes.h>
#include <obstack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lib/paxexit.h"
#include "src/buffer.h"
#include "src/header.h"
#include "src/incremen.h"
#include "src/header_write.h"
#include "src/misc.h"
#include "src/pax_options.h"
#include "src/sparse.h"
#include "src/utf8.h"
#include "src/volume.h"
#include "src/warning.h"
#include "support/c_ctype.h"
#include "support/dirname.h"
#include "support/inttostr.h"
#include "support/xalloc.h"

// Builds, reads and applies the length-prefixed "keyword=value" records of pax extended headers.
// For writing, xheader_store finds a keyword in xhdr_tab and its coder adds a record to the
// header's obstack; xheader_finish freezes the text, and xheader_write sends it out and empties
// the header. For reading, xheader_read gathers the blocks into one buffer, and decode_record
// hands the records one by one to decx for a member or to decg for a global header. The keyword
// lists act in both directions: they suppress, replace or supply values.
#define obstack_chunk_alloc xmalloc
#define obstack_chunk_free free

// Keywords matching one of these patterns are skipped by xheader_store and by decx.
keyword_list_node *keyword_pattern_list;
// Applied before any record of the archive, so they act as defaults; xheader_write_global also
// writes them out.
keyword_list_node *keyword_global_override_list;
// Applied after the member's own records, so they win. Records with the same keyword are neither
// stored nor decoded; xheader_finish writes these values instead.
keyword_list_node *keyword_override_list;
// Records kept from the last global header read. They apply to the members after it, stronger than
// the global overrides but weaker than the member's own records.
keyword_list_node *global_header_override_list;

size_t global_header_count;

namespace {

constexpr uintmax_t max_int32 = 2147483647;
constexpr uintmax_t max_uint32 = 4294967295u;
constexpr uintmax_t max_int64 = INT64_MAX;
constexpr uintmax_t max_uint64 = UINT64_MAX;

// Decoders take an untyped target because decg passes null: only a decoder that leaves its target
// alone may carry XHDR_GLOBAL.
zunk_stat_info *member_of(void *target) { return static_cast<zunk_stat_info *>(target); }

// ---------------------------------------------------------------------------
// The accumulator. Every append counts its bytes into size.

void x_obstack_grow(struct xheader *xhdr, char const *ptr, size_t length) {
  // size must match the bytes in the obstack exactly, since xheader_write announces that size and
  // writes that many bytes.
  obstack_grow(xhdr->stack, ptr, length);
  xhdr->size += length;
}

void x_obstack_1grow(struct xheader *xhdr, char c) {
  obstack_1grow(xhdr->stack, c);
  xhdr->size++;
}

void x_obstack_blank(struct xheader *xhdr, size_t length) {
  obstack_blank(xhdr->stack, length);
  xhdr->size += length;
}

// The digits of a record of base bytes plus its own length digits: the fixed point where
// adding the digits no longer changes how many there are. Returns the text inside buf.
char const *record_length_text(size_t base, char buf[UINTMAX_STRSIZE_BOUND], size_t *digits) {
  // The length counts its own digits, so it is computed again until their number settles. With
  // base 98 the passes give 98 (2 digits), 100 (3 digits) and 101 (still 3), and "101" is the
  // result.
  size_t n = 0;
  size_t previous;
  char const *np;
  do {
    previous = n;
    np = umaxtostr(base + previous, buf);
    // umaxtostr fills the buffer from its end and returns the first digit, so the count is the
    // distance to the final NUL.
    n = buf + UINTMAX_STRSIZE_BOUND - 1 - np;
  } while (n != previous);
  *digits = n;
  return np;
}

// ---------------------------------------------------------------------------
// Writing records.

void xheader_print_n(struct xheader *xhdr, char const *keyword, char const *value, size_t vsize) {
  size_t klen = strlen(keyword);
  char nbuf[UINTMAX_STRSIZE_BOUND];
  size_t n;
  // The 3 stands for the blank, the '=' and the newline. For path=a the base is 4 + 1 + 3 = 8,
  // which makes a record of 9 bytes: "9 path=a" and its newline.
  char const *np = record_length_text(xsum3(klen, vsize, 3), nbuf, &n);
  x_obstack_grow(xhdr, np, n);
  x_obstack_1grow(xhdr, ' ');
  x_obstack_grow(xhdr, keyword, klen);
  x_obstack_1grow(xhdr, '=');
  x_obstack_grow(xhdr, value, vsize);
  x_obstack_1grow(xhdr, '\n');
}

// Measures the value up to its first NUL; a value that contains NULs must go through
// xheader_print_n with its size.
void xheader_print(struct xheader *xhdr, char const *keyword, char const *value) {
  xheader_print_n(xhdr, keyword, value, strlen(value));
}

void code_string(char const *string, char const *keyword, struct xheader *xhdr) {
  if (!string) string = "";
  char *outstr = nullptr;
  if (!utf8_convert(true, string, &outstr)) {
    // Not expressible in UTF-8 from here: the bytes travel as they are.
    free(outstr);
    outstr = xstrdup(string);
  }
  xheader_print(xhdr, keyword, outstr);
  free(outstr);
}

void code_time(struct timespec t, char const *keyword, struct xheader *xhdr) {
  char buf[TIMESPEC_STRSIZE_BOUND];
  xheader_print(xhdr, keyword, code_timespec(t, buf));
}

void code_num(uintmax_t value, char const *keyword, struct xheader *xhdr) {
  char sbuf[UINTMAX_STRSIZE_BOUND];
  xheader_print(xhdr, keyword, umaxtostr(value, sbuf));
}

// ---------------------------------------------------------------------------
// Reading values.

void out_of_range_header(char const *keyword, char const *value, intmax_t minval,
                         uintmax_t maxval) {
  char minbuf[UINTMAX_STRSIZE_BOUND];
  char maxbuf[UINTMAX_STRSIZE_BOUND];
  error(0, 0, "Extended header %s=%s is out of range %s..%s", keyword, value,
        imaxtostr(minval, minbuf), umaxtostr(maxval, maxbuf));
  set_exit_status(2);
}

void malformed_value(char const *keyword, char const *value) {
  error(0, 0, "Malformed extended header: invalid %s=%s", keyword, value);
  set_exit_status(2);
}

void decode_string(char **string, char const *arg) {
  // The old text is freed first, so a later record for a field replaces an earlier one; arg must
  // not point into *string.
  free(*string);
  *string = nullptr;
  // Texts that do not convert (the converter may have left a partial result) are kept as
  // their bytes.
  if (!utf8_convert(false, arg, string)) assign_string(string, arg);
}

bool decode_num(uintmax_t *num, char const *arg, uintmax_t maxval, char const *keyword) {
  char *arg_lim;
  uintmax_t u = 0;
  // strtoumax would accept blanks and a sign and turn "-1" into a huge number, so the first
  // character must be a digit. That also rejects an empty value. errno is cleared first so that
  // the ERANGE test below speaks of this conversion.
  if (!c_isdigit(*arg) || (errno = 0, u = strtoumax(arg, &arg_lim, 10), *arg_lim)) {
    malformed_value(keyword, arg);
    return false;
  }
  if (errno == ERANGE || u > maxval) {
    out_of_range_header(keyword, arg, 0, maxval);
    return false;
  }
  *num = u;
  return true;
}

// Which of the two ways a time value failed.
enum time_check { time_ok, time_malformed, time_out_of_range };

// A time: optional '-', digits, optionally '.' and any number of digits. Negative times are
// rounded towards minus infinity at the nanosecond.
time_check parse_time(struct timespec *ts, char const *arg) {
  // The sign is remembered separately because the whole part of "-0.25" converts to 0 and would
  // lose it.
  bool negative = *arg == '-';
  char const *p = arg + negative;
  if (!c_isdigit(*p)) return time_malformed;
  char *arg_lim;
  intmax_t s;
  errno = 0;
  if (negative) {
    s = strtoimax(arg, &arg_lim, 10);
    if (errno == ERANGE) return time_out_of_range;
  } else {
    uintmax_t u = strtoumax(arg, &arg_lim, 10);
    if (errno == ERANGE || u > max_int64) return time_out_of_range;
    s = static_cast<intmax_t>(u);
  }

  long ns = 0;
  p = arg_lim;
  if (*p == '.') {
    int digits = 0;
    bool trailing_nonzero = false;
    for (p++; c_isdigit(*p); p++) {
      // Nine digits make nanoseconds; later ones only matter for rounding a negative time. Short
      // fractions are padded below, so ".25" becomes 250000000.
      if (digits < 9) {
        ns = 10 * ns + (*p - '0');
        digits++;
      } else if (*p != '0') {
        trailing_nonzero = true;
      }
    }
    for (; digits < 9; digits++) ns *= 10;
    // Dropping digits would move a negative time up, so its fraction is raised by one. For
    // "-1.9999999999" ns goes from 999999999 to 1000000000, and the borrow below yields -2 seconds
    // and 0 nanoseconds.
    if (negative && trailing_nonzero) ns++;
  }
  if (*p) return time_malformed;

  // tv_nsec counts forward from tv_sec, so a second is borrowed: "-1.25" arrives as -1 and
  // 250000000 and becomes -2 and 750000000. At INTMAX_MIN there is no second left to borrow.
  if (negative && ns != 0) {
    if (s == INTMAX_MIN) return time_out_of_range;
    s--;
    ns = 1000000000 - ns;
  }
  ts->tv_sec = s;
  ts->tv_nsec = ns;
  return time_ok;
}

bool _decode_time(struct timespec *ts, char const *arg, char const *keyword) {
  switch (parse_time(ts, arg)) {
    case time_ok:
      return true;
    case time_malformed:
      malformed_value(keyword, arg);
      return false;
    case time_out_of_range:
      out_of_range_header(keyword, arg, INT64_MIN, max_int64);
      return false;
  }
  return false;
}

// Decodes into a local, so that a bad value leaves the time already held in *ts.
void decode_time(struct timespec *ts, char const *arg, char const *keyword) {
  struct timespec t;
  if (_decode_time(&t, arg, keyword)) *ts = t;
}

// ---------------------------------------------------------------------------
// Coders and decoders, in table order.

void dummy_coder(zunk_stat_info const *, char const *, struct xheader *, void const *) {}
// Used by the comment and charset rows: the keywords count as known, so decx does not warn about
// them, yet they change nothing.
void dummy_decoder(void *, char const *, char const *, size_t) {}

void atime_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                 void const *) {
  code_time(st->atime, keyword, xhdr);
}
void atime_decoder(void *target, char const *keyword, char const *arg, size_t) {
  decode_time(&member_of(target)->atime, arg, keyword);
}

void ctime_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                 void const *) {
  code_time(st->ctime, keyword, xhdr);
}
void ctime_decoder(void *target, char const *keyword, char const *arg, size_t) {
  decode_time(&member_of(target)->ctime, arg, keyword);
}

void gid_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr, void const *) {
  code_num(static_cast<uint64_t>(st->stat.st_gid), keyword, xhdr);
}
void gid_decoder(void *target, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  if (decode_num(&u, arg, max_int32, keyword)) {
    member_of(target)->stat.st_gid = u;
    member_of(target)->gid_from_record = true;
  }
}

void gname_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                 void const *) {
  code_string(st->gname, keyword, xhdr);
}
void gname_decoder(void *target, char const *, char const *arg, size_t) {
  decode_string(&member_of(target)->gname, arg);
}

void linkpath_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                    void const *) {
  code_string(st->link_name, keyword, xhdr);
}
void linkpath_decoder(void *target, char const *, char const *arg, size_t) {
  decode_string(&member_of(target)->link_name, arg);
}

void mtime_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                 void const *data) {
  // A caller can pass a time of its own through data; with null the member's mtime is written.
  struct timespec const *mtime = static_cast<struct timespec const *>(data);
  code_time(mtime ? *mtime : st->mtime, keyword, xhdr);
}
void mtime_decoder(void *target, char const *keyword, char const *arg, size_t) {
  decode_time(&member_of(target)->mtime, arg, keyword);
}

void path_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr, void const *) {
  code_string(st->file_name, keyword, xhdr);
}
void path_decoder(void *target, char const *, char const *arg, size_t) {
  zunk_stat_info *st = member_of(target);
  // orig_file_name keeps the name as the record gives it, while file_name loses its trailing
  // slashes and had_trailing_slash remembers them.
  decode_string(&st->orig_file_name, arg);
  decode_string(&st->file_name, arg);
  st->had_trailing_slash = strip_trailing_slashes(st->file_name);
}

void size_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr, void const *) {
  code_num(static_cast<uint64_t>(st->stat.st_size), keyword, xhdr);
}
void size_decoder(void *target, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  if (decode_num(&u, arg, max_int64, keyword)) member_of(target)->stat.st_size = u;
}

void uid_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr, void const *) {
  code_num(static_cast<uint64_t>(st->stat.st_uid), keyword, xhdr);
}
void uid_decoder(void *target, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  if (decode_num(&u, arg, max_int32, keyword)) {
    member_of(target)->stat.st_uid = u;
    member_of(target)->uid_from_record = true;
  }
}

void uname_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                 void const *) {
  code_string(st->uname, keyword, xhdr);
}
void uname_decoder(void *target, char const *, char const *arg, size_t) {
  decode_string(&member_of(target)->uname, arg);
}

void sparse_major_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                        void const *) {
  code_num(st->sparse_major, keyword, xhdr);
}
void sparse_major_decoder(void *target, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  if (decode_num(&u, arg, max_uint32, keyword)) member_of(target)->sparse_major = u;
}

void sparse_minor_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                        void const *) {
  code_num(st->sparse_minor, keyword, xhdr);
}
void sparse_minor_decoder(void *target, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  if (decode_num(&u, arg, max_uint32, keyword)) member_of(target)->sparse_minor = u;
}

void sparse_size_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                       void const *) {
  code_num(static_cast<uint64_t>(st->stat.st_size), keyword, xhdr);
}
void sparse_size_decoder(void *target, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  // Kept apart from stat.st_size, which the "size" record sets, so neither record overwrites the
  // other, whatever their order.
  if (decode_num(&u, arg, max_int64, keyword)) {
    member_of(target)->sparse_real_size = u;
    member_of(target)->sparse_real_size_given = true;
  }
}

void sparse_numblocks_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                            void const *) {
  code_num(st->sparse_map_count, keyword, xhdr);
}
void sparse_numblocks_decoder(void *target, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  if (!decode_num(&u, arg, max_uint64, keyword)) return;
  zunk_stat_info *st = member_of(target);
  // A repeated count starts the map afresh. sparse_map_declared keeps the full announced number as
  // the limit, while the array starts no larger than SPARSE_MAP_PREALLOCATION, so a huge count
  // claims little memory by itself.
  free(st->sparse_map);
  st->sparse_map_declared = u;
  st->sparse_map_capacity = std::min<uintmax_t>(u, SPARSE_MAP_PREALLOCATION);
  st->sparse_map =
      static_cast<sparse_map_entry *>(xcalloc(st->sparse_map_capacity, sizeof *st->sparse_map));
  st->sparse_map_count = 0;
}

// Makes room for the next entry, unless the map already holds all that were announced.
bool sparse_map_room(zunk_stat_info *st) {
  // The test is against the announced count, not the capacity: entries beyond the announcement are
  // refused even if the array has space.
  if (st->sparse_map_count >= st->sparse_map_declared) return false;
  sparse_map_make_room(st);
  return true;
}

void sparse_offset_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                         void const *data) {
  // data points to the index of the map entry to write, so the same keyword can be stored once for
  // each entry.
  size_t i = *static_cast<size_t const *>(data);
  code_num(static_cast<uint64_t>(st->sparse_map[i].offset), keyword, xhdr);
}
void sparse_offset_decoder(void *target, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  if (!decode_num(&u, arg, max_int64, keyword)) return;
  zunk_stat_info *st = member_of(target);
  if (sparse_map_room(st)) {
    // Only the numbytes record moves the count on, so an offset must come before the numbytes of
    // its entry; a second offset in a row overwrites the first.
    st->sparse_map[st->sparse_map_count].offset = u;
  } else {
    error(0, 0, "Malformed extended header: excess %s=%s", "YAX.sparse.offset", arg);
    set_exit_status(2);
  }
}

void sparse_numbytes_coder(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                           void const *data) {
  size_t i = *static_cast<size_t const *>(data);
  code_num(st->sparse_map[i].numbytes, keyword, xhdr);
}
void sparse_numbytes_decoder(void *target, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  if (!decode_num(&u, arg, max_uint64, keyword)) return;
  zunk_stat_info *st = member_of(target);
  if (sparse_map_room(st)) {
    st->sparse_map[st->sparse_map_count++].numbytes = u;
  } else {
    error(0, 0, "Malformed extended header: excess %s=%s", keyword, arg);
    set_exit_status(2);
  }
}

// offset,size[,offset,size]...: the map was sized by an earlier "numblocks" record.
void sparse_map_decoder(void *target, char const *keyword, char const *arg, size_t) {
  zunk_stat_info *st = member_of(target);
  // Tells which half of a pair comes next. "0,512,4096,100" gives the entries {0, 512} and {4096,
  // 100}; an entry is stored only when its size has been read.
  bool offset = true;
  sparse_map_entry e = {};
  st->sparse_map_count = 0;
  for (;;) {
    // Tested for every number, so a trailing comma, with nothing after it, is reported as
    // malformed.
    if (!c_isdigit(*arg)) {
      malformed_value(keyword, arg);
      return;
    }
    char *delim;
    errno = 0;
    uintmax_t u = strtoumax(arg, &delim, 10);
    uintmax_t maxval = offset ? max_int64 : max_uint64;
    if (errno == ERANGE || u > maxval) {
      // An offset beyond off_t would come back negative and misplace the data.
      out_of_range_header(keyword, arg, 0, maxval);
      return;
    }
    if (offset) {
      e.offset = u;
    } else {
      e.numbytes = u;
      if (!sparse_map_room(st)) {
        error(0, 0, "Malformed extended header: excess %s=%s", keyword, arg);
        set_exit_status(2);
        return;
      }
      st->sparse_map[st->sparse_map_count++] = e;
    }
    offset = !offset;

    if (*delim == '\0') break;
    if (*delim != ',') {
      error(0, 0, "Malformed extended header: invalid %s: unexpected delimiter %c", keyword,
            *delim);
      set_exit_status(2);
      return;
    }
    arg = delim + 1;
  }
  // A complete pair leaves the flag true. False means that the last offset had no size; that
  // offset is not stored, but the pairs before it stay in the map.
  if (!offset) {
    error(0, 0, "Malformed extended header: invalid %s: odd number of values", keyword);
    set_exit_status(2);
  }
}

void dumpdir_coder(zunk_stat_info const *, char const *keyword, struct xheader *xhdr,
                   void const *data) {
  char const *dumpdir = static_cast<char const *>(data);
  // A dumpdir contains NULs, so its length comes from dumpdir_size and not from strlen.
  xheader_print_n(xhdr, keyword, dumpdir, dumpdir_size(dumpdir));
}
void dumpdir_decoder(void *target, char const *, char const *arg, size_t size) {
  zunk_stat_info *st = member_of(target);
  free(st->dumpdir);
  // Two NULs after the value end it however the archive left it, so readers that walk
  // the entries by their terminators cannot run past it.
  st->dumpdir = static_cast<char *>(xmalloc(size + 2));
  memcpy(st->dumpdir, arg, size);
  st->dumpdir[size] = st->dumpdir[size + 1] = '\0';
}

void volume_label_coder(zunk_stat_info const *, char const *keyword, struct xheader *xhdr,
                        void const *data) {
  code_string(static_cast<char const *>(data), keyword, xhdr);
}
void volume_label_decoder(void *, char const *, char const *arg, size_t) {
  decode_string(&volume_label, arg);
}
void volume_filename_decoder(void *, char const *, char const *arg, size_t) {
  decode_string(&continued_file_name, arg);
}

void volume_size_coder(zunk_stat_info const *, char const *keyword, struct xheader *xhdr,
                       void const *data) {
  code_num(static_cast<uint64_t>(*static_cast<off_t const *>(data)), keyword, xhdr);
}
void volume_size_decoder(void *, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  if (decode_num(&u, arg, max_uint64, keyword)) continued_file_size = u;
}

void volume_offset_coder(zunk_stat_info const *, char const *keyword, struct xheader *xhdr,
                         void const *data) {
  code_num(static_cast<uint64_t>(*static_cast<off_t const *>(data)), keyword, xhdr);
}
void volume_offset_decoder(void *, char const *keyword, char const *arg, size_t) {
  uintmax_t u;
  if (decode_num(&u, arg, max_uint64, keyword)) continued_file_offset = u;
}

}  // namespace

// Each row ties a keyword to its coder, decoder and flags. A null coder makes xheader_store ignore
// the keyword, XHDR_GLOBAL makes decg run the decoder at once, and the null keyword ends the
// search. A row that uses path_decoder is thereby also a naming keyword for names_member.
keyword_table_row const xhdr_tab[] = {
    {"atime", atime_coder, atime_decoder, 0},
    {"comment", dummy_coder, dummy_decoder, 0},
    {"charset", dummy_coder, dummy_decoder, 0},
    {"ctime", ctime_coder, ctime_decoder, 0},
    {"gid", gid_coder, gid_decoder, 0},
    {"gname", gname_coder, gname_decoder, 0},
    {"linkpath", linkpath_coder, linkpath_decoder, 0},
    {"mtime", mtime_coder, mtime_decoder, 0},
    {"path", path_coder, path_decoder, 0},
    {"size", size_coder, size_decoder, 0},
    {"uid", uid_coder, uid_decoder, 0},
    {"uname", uname_coder, uname_decoder, 0},
    {"YAX.sparse.name", path_coder, path_decoder, XHDR_PROTECTED},
    {"YAX.sparse.major", sparse_major_coder, sparse_major_decoder, XHDR_PROTECTED},
    {"YAX.sparse.minor", sparse_minor_coder, sparse_minor_decoder, XHDR_PROTECTED},
    {"YAX.sparse.realsize", sparse_size_coder, sparse_size_decoder, XHDR_PROTECTED},
    {"YAX.sparse.numblocks", sparse_numblocks_coder, sparse_numblocks_decoder, XHDR_PROTECTED},
    {"YAX.sparse.size", sparse_size_coder, sparse_size_decoder, XHDR_PROTECTED},
    {"YAX.sparse.offset", sparse_offset_coder, sparse_offset_decoder, XHDR_PROTECTED},
    {"YAX.sparse.numbytes", sparse_numbytes_coder, sparse_numbytes_decoder, XHDR_PROTECTED},
    // Built by the value builder, never through a coder.
    {"YAX.sparse.map", nullptr, sparse_map_decoder, 0},
    {"YAX.dumpdir", dumpdir_coder, dumpdir_decoder, XHDR_PROTECTED},
    {"YAX.volume.label", volume_label_coder, volume_label_decoder, XHDR_PROTECTED | XHDR_GLOBAL},
    {"YAX.volume.filename", volume_label_coder, volume_filename_decoder,
     XHDR_PROTECTED | XHDR_GLOBAL},
    {"YAX.volume.size", volume_size_coder, volume_size_decoder, XHDR_PROTECTED | XHDR_GLOBAL},
    {"YAX.volume.offset", volume_offset_coder, volume_offset_decoder, XHDR_PROTECTED | XHDR_GLOBAL},
    {nullptr, nullptr, nullptr, 0},
};

keyword_table_row const *locate_handler(char const *keyword) {
  for (keyword_table_row const *p = xhdr_tab; p->keyword; p++)
    if (strcmp(p->keyword, keyword) == 0) return p;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Keyword lists.

void xheader_list_append(keyword_list_node **root, char const *keyword, char const *value) {
  // The new node goes to the front, so the list runs from newest to oldest. Both texts are copied,
  // and xheader_list_destroy frees the copies.
  auto *kp = static_cast<keyword_list_node *>(xmalloc(sizeof(keyword_list_node)));
  kp->pattern = xstrdup(keyword);
  kp->value = value ? xstrdup(value) : nullptr;
  kp->next = *root;
  *root = kp;
}

void xheader_list_destroy(keyword_list_node **root) {
  keyword_list_node *kw = *root;
  while (kw) {
    keyword_list_node *next = kw->next;
    free(kw->pattern);
    free(kw->value);
    free(kw);
    kw = next;
  }
  *root = nullptr;
}

bool xheader_keyword_deleted_p(char const *keyword) {
  // With no flags set, '*' also crosses dots and slashes, so "YAX.sparse.*" matches
  // "YAX.sparse.map".
  for (keyword_list_node const *kp = keyword_pattern_list; kp; kp = kp->next)
    if (fnmatch(kp->pattern, keyword, 0) == 0) return true;
  return false;
}

namespace {

bool xheader_keyword_override_p(char const *keyword) {
  for (keyword_list_node const *kp = keyword_override_list; kp; kp = kp->next)
    if (strcmp(kp->pattern, keyword) == 0) return true;
  return false;
}

void run_override_list(keyword_list_node const *kp, zunk_stat_info *st) {
  for (; kp; kp = kp->next) {
    // A keyword without a row is passed over silently. Decoders overwrite what st holds, so a list
    // run later wins over one run earlier.
    keyword_table_row const *t = locate_handler(kp->pattern);
    if (t) t->decoder(st, t->keyword, kp->value, strlen(kp->value));
  }
}

// ---------------------------------------------------------------------------
// Decoding records.

using record_handler = void (*)(void *data, char const *keyword, char const *value, size_t size);

// Set while the records are only looked through: the decoding that follows
// reports their faults once.
bool quiet_records;

void malformed_header(char const *what) {
  if (quiet_records) return;
  error(0, 0, "Malformed extended header: %s", what);
  set_exit_status(2);
}

// Decodes the record at *ptr and moves past it; false at the end of the text or on a bad
// record (reported), which ends the decoding of this header.
bool decode_record(struct xheader *xhdr, char **ptr, record_handler handler, void *data) {
  char *start = *ptr;
  char *p = start;
  // size bounds the records, and the NUL that xheader_read puts at this place stops the scans for
  // blanks and digits. Reaching it is the normal end and gives no message.
  char *limit = xhdr->buffer + xhdr->size;

  while (*p == ' ' || *p == '\t') p++;
  if (!c_isdigit(*p)) {
    if (*p) malformed_header("missing length");
    return false;
  }

  char *len_lim;
  errno = 0;
  uintmax_t len = strtoumax(p, &len_lim, 10);
  if (errno == ERANGE) {
    if (quiet_records) return false;
    error(0, 0, "%s", "Extended header length is out of allowed range");
    set_exit_status(2);
    return false;
  }
  // The length counts from the start of the record, including blanks before the digits, and may
  // not reach past the text.
  if (len > static_cast<uintmax_t>(limit - start)) {
    if (quiet_records) return false;
    // The digits alone, as they stand in the archive.
    size_t len_len = len_lim - p;
    char *digits = static_cast<char *>(xmemdup(p, len_len + 1));
    digits[len_len] = '\0';
    error(0, 0, "Extended header length %*s is out of range", static_cast<int>(len_len), digits);
    free(digits);
    set_exit_status(2);
    return false;
  }

  char *nextp = start + len;
  for (p = len_lim; *p == ' ' || *p == '\t'; p++) continue;
  if (p == len_lim) {
    malformed_header("missing blank after length");
    return false;
  }
  char *keyword = p;
  // The search stays within the declared record. A length too small to reach the keyword, such as
  // 0, therefore ends as a missing equal sign, and once a '=' is found, nextp[-1] is known to lie
  // inside the record.
  char *eq = keyword < nextp ? static_cast<char *>(memchr(keyword, '=', nextp - keyword)) : nullptr;
  if (!eq) {
    malformed_header("missing equal sign");
    return false;
  }
  if (nextp[-1] != '\n') {
    malformed_header("missing newline");
    return false;
  }

  *eq = '\0';
  nextp[-1] = '\0';
  // The value lies between the '=' and the newline. In the 9-byte record for path=a the '=' is at
  // offset 6, so the size is 9 - 6 - 2 = 1. NULs inside the value are counted too.
  handler(data, keyword, eq + 1, nextp - eq - 2);
  *eq = '=';
  // Both marks are put back because the same text can be decoded again, as happens after
  // xheader_member_path.
  nextp[-1] = '\n';
  *ptr = nextp;
  return true;
}

// A record of a member header.
void decx(void *data, char const *keyword, char const *value, size_t size) {
  // An overridden keyword is skipped because xheader_decode applies the override afterwards.
  if (xheader_keyword_deleted_p(keyword) || xheader_keyword_override_p(keyword)) return;
  keyword_table_row const *t = locate_handler(keyword);
  if (t)
    t->decoder(data, keyword, value, size);
  else if (warning_enabled(WARN_UNKNOWN_KEYWORD))
    error(0, 0, "Ignoring unknown extended header keyword `%s'", keyword);
}

// A record of a global header: the volume keywords take effect now, everything else is kept
// for the members that follow.
void decg(void *data, char const *keyword, char const *value, size_t size) {
  // data is the address of the list root. Keywords without a row are kept as well;
  // run_override_list skips them later.
  auto **kwl = static_cast<keyword_list_node **>(data);
  keyword_table_row const *t = locate_handler(keyword);
  if (t && (t->flags & XHDR_GLOBAL))
    t->decoder(nullptr, keyword, value, size);
  else
    xheader_list_append(kwl, keyword, value);
}

// Whether a record names the member. The table's decoder says so, so that every keyword that
// gives the name (the sparse layouts keep the real one in a record of their own) is found here
// as it is when the member is decoded.
bool names_member(char const *keyword) {
  keyword_table_row const *t = locate_handler(keyword);
  return t && t->decoder == path_decoder;
}

// A member record that names the member, as decx would apply it.
void decode_path_only(void *data, char const *keyword, char const *value, size_t) {
  if (!names_member(keyword)) return;
  if (xheader_keyword_deleted_p(keyword) || xheader_keyword_override_p(keyword)) return;
  decode_string(static_cast<char **>(data), value);
}

void path_from_list(keyword_list_node const *kp, char **name) {
  for (; kp; kp = kp->next)
    if (names_member(kp->pattern)) decode_string(name, kp->value);
}

}  // namespace

char *xheader_member_path(zunk_stat_info const *st) {
  // The sources are looked through in the order xheader_decode applies them, each find replacing
  // the one before, so the same source wins. The result is null if nothing names the member;
  // otherwise the caller owns it. Trailing slashes are left on it.
  char *name = nullptr;
  path_from_list(keyword_global_override_list, &name);
  path_from_list(global_header_override_list, &name);
  struct xheader const *xhdr = &st->xheader;
  if (xhdr->size && xhdr->buffer && !xhdr->stack) {
    // decode_record marks each record's end while it looks at it and puts it back.
    struct xheader scan = *xhdr;
    // The buffer begins with the header block itself; the records start after it.
    char *p = scan.buffer + BLOCKSIZE;
    quiet_records = true;
    while (decode_record(&scan, &p, decode_path_only, &name)) continue;
    // Must be cleared again, or the decoding that follows would hide its errors.
    quiet_records = false;
  }
  path_from_list(keyword_override_list, &name);
  return name;
}

// ---------------------------------------------------------------------------
// Storing and writing.

void xheader_init(struct xheader *xhdr) {
  // Created on first use only, so later calls keep the records gathered so far, and a null stack
  // means that there are none.
  if (!xhdr->stack) {
    xhdr->stack = static_cast<struct obstack *>(xmalloc(sizeof *xhdr->stack));
    obstack_init(xhdr->stack);
  }
}

void xheader_store(char const *keyword, zunk_stat_info *st, void const *data) {
  // A set buffer means that the text is finished or came from an archive, and takes no more
  // records.
  if (st->xheader.buffer) return;
  keyword_table_row const *t = locate_handler(keyword);
  if (!t || !t->coder) return;
  // xheader_finish writes the value of an overridden keyword; storing it here too would give the
  // header two records for it.
  if (xheader_keyword_deleted_p(keyword) || xheader_keyword_override_p(keyword)) return;
  xheader_init(&st->xheader);
  t->coder(st, keyword, &st->xheader, data);
}

// Starts a value built piece by piece: then come the xheader_string_add calls and
// xheader_string_end. No other record may be added to the header in between, because the last step
// finds the value by counting back from the end of the text.
void xheader_string_begin(struct xheader *xhdr) { xhdr->string_length = 0; }

void xheader_string_add(struct xheader *xhdr, char const *s) {
  if (xhdr->buffer) return;
  xheader_init(xhdr);
  size_t len = strlen(s);
  xhdr->string_length += len;
  x_obstack_grow(xhdr, s, len);
}

bool xheader_string_end(struct xheader *xhdr, char const *keyword) {
  if (xhdr->buffer) return false;
  xheader_init(xhdr);

  size_t klen = strlen(keyword);
  size_t vlen = xhdr->string_length;
  char nbuf[UINTMAX_STRSIZE_BOUND];
  size_t n;
  char const *np = record_length_text(xsum3(klen, vlen, 3), nbuf, &n);
  // Length of all that precedes the value. For YAX.sparse.map with "0,512" the base is 14 + 5 + 3
  // = 22, the length text "24" and p = 14 + 2 + 2 = 18; then 18 + 5 + 1 makes the 24 bytes.
  size_t p = klen + n + 2;

  // Room for the length, blank, keyword and '=' goes after the value; the value then moves up
  // behind it. The text is one growing object, so it stays contiguous.
  x_obstack_blank(xhdr, p);
  x_obstack_1grow(xhdr, '\n');
  // Taken only after the text has grown, since growing can move the object. Stepping back over the
  // newline, the p bytes and the value lands on the value's first byte.
  char *cp = static_cast<char *>(obstack_next_free(xhdr->stack)) - vlen - p - 1;
  // The value must move before the prefix is written over its old place; the two places overlap
  // when the value is longer than p.
  memmove(cp + p, cp, vlen);
  memcpy(cp, np, n);
  cp += n;
  *cp++ = ' ';
  memcpy(cp, keyword, klen);
  cp += klen;
  *cp = '=';
  return true;
}

// Needs a header whose obstack exists. The overrides go in last, then the object is closed. buffer
// points into the obstack and has no NUL at its end, so only size tells where the text stops. From
// then on xheader_store and the string functions add nothing.
void xheader_finish(struct xheader *xhdr) {
  for (keyword_list_node const *kp = keyword_override_list; kp; kp = kp->next)
    code_string(kp->value, kp->pattern, xhdr);
  xhdr->buffer = static_cast<char *>(obstack_finish(xhdr->stack));
}

void xheader_write(char type, char const *name, time_t t, struct xheader *xhdr) {
  // The member's own time may be one that only its records can hold (negative, or beyond
  // the octal field); the extended header's block then says 0 rather than fail the member.
  // A time the user chose for the block is written as given, and one the field cannot hold
  // is reported.
  if (t < 0 || static_cast<uint64_t>(t) > MAX_POSIX_TIME) t = 0;
  if (type == XGLTYPE && globexthdr_mtime_option)
    t = globexthdr_mtime;
  else if (type == XHDTYPE && exthdr_mtime_option)
    t = exthdr_mtime;

  // Here size counts the records alone; in a header filled by xheader_read it includes the leading
  // block.
  size_t size = xhdr->size;
  union block *header = start_private_header(name, size, t);
  header->header.typeflag = type;
  simple_finish_header(header);

  // An empty text gets no data block: a zero block there would read as the end.
  if (size > 0) write_text_to_blocks(xhdr->buffer, size);

  // Frees the text just written and resets the header, which can then collect records again.
  xheader_destroy(xhdr);
  if (type == XGLTYPE) global_header_count++;
}

// Writes a header only if there is something to put in it: records already stored in xhdr, or
// global overrides. With neither, the stack stays null and nothing goes out.
void xheader_write_global(struct xheader *xhdr) {
  if (xhdr->buffer) return;
  if (keyword_global_override_list) {
    xheader_init(xhdr);
    for (keyword_list_node const *kp = keyword_global_override_list; kp; kp = kp->next)
      code_string(kp->value, kp->pattern, xhdr);
  }
  if (xhdr->stack) {
    xheader_finish(xhdr);
    char *name = xheader_ghdr_name();
    xheader_write(XGLTYPE, name, time(nullptr), xhdr);
    free(name);
  }
}

// ---------------------------------------------------------------------------
// Reading.

void xheader_read(struct xheader *xhdr, union block *p, off_t size) {
  // A second extended header before the same member replaces the first one's data.
  xheader_destroy(xhdr);
  // Leaves room for one more block and the final NUL, so the sums below cannot wrap around.
  if (size < 0 || static_cast<uintmax_t>(size) > SIZE_MAX - BLOCKSIZE - 1) xalloc_die();
  size_t total = static_cast<size_t>(size) + BLOCKSIZE;
  // The buffer grows with the blocks actually read: a huge declared size
  // claims no memory before the archive shows the data.
  size_t capacity = 0;
  char *buffer = nullptr;
  size_t copied = 0;
  while (copied < total) {
    if (!p) {
      free(buffer);
      error(0, 0, "%s", "Unexpected EOF in archive");
      fatal_exit();
    }
    // The last piece may be shorter than a block: with 512-byte blocks and a size of 700, total is
    // 1212, copied as 512, 512 and 188. The <= in the growth test keeps a byte spare for the NUL.
    size_t len = total - copied < BLOCKSIZE ? total - copied : BLOCKSIZE;
    while (capacity - copied <= len) buffer = static_cast<char *>(x2realloc(buffer, &capacity));
    memcpy(buffer + copied, p->buffer, len);
    copied += len;
    set_next_block_after(p);
    // Another block is asked for only while text is still due, so reading stops at the header's
    // last block.
    if (copied < total) p = find_next_block();
  }
  // decode_record relies on this NUL to stop its scans; size does not count it.
  buffer[total] = '\0';
  xhdr->size = total;
  xhdr->buffer = buffer;
}

void xheader_decode(zunk_stat_info *st) {
  // The sources run from weakest to strongest, each overwriting what the earlier ones set, so this
  // order decides which value a member ends up with.
  run_override_list(keyword_global_override_list, st);
  run_override_list(global_header_override_list, st);
  struct xheader *xhdr = &st->xheader;
  // Only a header read from the archive holds records to apply; one being built does not.
  if (xhdr->size && xhdr->buffer && !xhdr->stack) {
    char *p = xhdr->buffer + BLOCKSIZE;
    while (decode_record(xhdr, &p, decx, st)) continue;
  }
  run_override_list(keyword_override_list, st);
}

void xheader_decode_global(struct xheader *xhdr) {
  // An empty header leaves the earlier global records in force; any other discards them all before
  // its own are read.
  if (!xhdr->size) return;
  xheader_list_destroy(&global_header_override_list);
  char *p = xhdr->buffer + BLOCKSIZE;
  while (decode_record(xhdr, &p, decg, &global_header_override_list)) continue;
}

void xheader_destroy(struct xheader *xhdr) {
  // With a stack, buffer points into the obstack and goes with it, so it must not be freed by
  // itself. Without one, buffer is null or the memory that xheader_read allocated.
  if (xhdr->stack) {
    obstack_free(xhdr->stack, nullptr);
    free(xhdr->stack);
    xhdr->stack = nullptr;
  } else {
    free(xhdr->buffer);
  }
  // Cleared so that a second call does no harm and xheader_store accepts records again.
  xhdr->buffer = nullptr;
  xhdr->size = 0;
}
