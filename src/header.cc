// Header block layouts, the numeric field encoders and decoders, the checksum and format
// recognition.
#include "src/header.h"

#include <error.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "lib/paxexit.h"
#include "src/buffer.h"
#include "support/inttostr.h"
#include "support/quotearg.h"
#include "support/xalloc.h"

// The layouts are part of the archive format: any drift is an incompatible archive.
static_assert(sizeof(union block) == 512);
// This view ends at byte 500; the last 12 bytes of a block are reached through buffer or through
// the views that span all 512 bytes.
static_assert(sizeof(posix_header) == 500);
static_assert(offsetof(posix_header, name) == 0);
static_assert(offsetof(posix_header, mode) == 100);
static_assert(offsetof(posix_header, uid) == 108);
static_assert(offsetof(posix_header, gid) == 116);
static_assert(offsetof(posix_header, size) == 124);
static_assert(offsetof(posix_header, mtime) == 136);
static_assert(offsetof(posix_header, chksum) == 148);
static_assert(offsetof(posix_header, typeflag) == 156);
static_assert(offsetof(posix_header, linkname) == 157);
static_assert(offsetof(posix_header, magic) == 257);
static_assert(offsetof(posix_header, version) == 263);
static_assert(offsetof(posix_header, uname) == 265);
static_assert(offsetof(posix_header, gname) == 297);
static_assert(offsetof(posix_header, devmajor) == 329);
static_assert(offsetof(posix_header, devminor) == 337);
static_assert(offsetof(posix_header, prefix) == 345);
static_assert(sizeof(sparse_entry) == 24);
static_assert(sizeof(yax_header) == 512);
static_assert(offsetof(yax_header, atime) == 345);
static_assert(offsetof(yax_header, ctime) == 357);
static_assert(offsetof(yax_header, continuation_offset) == 369);
static_assert(offsetof(yax_header, long_names) == 381);
static_assert(offsetof(yax_header, sp) == 386);
static_assert(offsetof(yax_header, is_extended) == 482);
static_assert(offsetof(yax_header, realsize) == 483);
static_assert(sizeof(star_header) == 512);
static_assert(offsetof(star_header, prefix) == 345);
static_assert(offsetof(star_header, atime) == 476);
static_assert(offsetof(star_header, ctime) == 488);
static_assert(offsetof(star_header, trailer_magic) == 508);
static_assert(sizeof(star_sparse_header) == 512);
static_assert(offsetof(star_sparse_header, is_extended) == 355);
static_assert(offsetof(star_sparse_header, sp) == 356);
static_assert(offsetof(star_sparse_header, realsize) == 452);
static_assert(offsetof(star_sparse_header, continuation_offset) == 464);
static_assert(offsetof(star_sparse_header, atime) == 476);
static_assert(offsetof(star_sparse_header, ctime) == 488);
static_assert(sizeof(sparse_header) == 512);
static_assert(offsetof(sparse_header, is_extended) == 504);
// sizeof counts the closing NUL, and header_format compares that many bytes: 6 for TMAGIC, which
// is magic alone, and 8 for YAX_MAGIC, which runs on through version. The two fields must
// therefore stay adjacent.
static_assert(sizeof(TMAGIC) == sizeof(posix_header::magic));
static_assert(sizeof(YAX_MAGIC) == sizeof(posix_header::magic) + sizeof(posix_header::version));

namespace {

constexpr int LG_8 = 3;
constexpr int LG_64 = 6;
constexpr int LG_256 = 8;
constexpr int uintmax_bits = 64;

// The largest value that `digits` digits of 2^lg can hold.
constexpr uintmax_t max_val_with_digits(size_t digits, int lg) {
  // Shifting a 64-bit value by 64 or more is undefined, hence the cap. Seven octal digits give
  // 2^21 - 1 = 2097151 and eleven give 2^33 - 1 = 8589934591, while eleven base-256 digits would
  // be 88 bits and yield UINTMAX_MAX.
  return digits * lg >= uintmax_bits ? UINTMAX_MAX : (uintmax_t{1} << (digits * lg)) - 1;
}

// The header's permission bits and the platform's, one to one.
struct mode_bit {
  unsigned header;
  mode_t platform;
};
// Used in both directions, by mode_to_chars and mode_from_header. A bit without a row here is lost
// when the mode is translated.
constexpr mode_bit mode_bits[] = {
    {TSUID, S_ISUID},   {TSGID, S_ISGID},  {TSVTX, S_ISVTX},   {TUREAD, S_IRUSR},
    {TUWRITE, S_IWUSR}, {TUEXEC, S_IXUSR}, {TGREAD, S_IRGRP},  {TGWRITE, S_IWGRP},
    {TGEXEC, S_IXGRP},  {TOREAD, S_IROTH}, {TOWRITE, S_IWOTH}, {TOEXEC, S_IXOTH},
};
// mode_from_header hands on whatever lies outside these twelve bits, and header_format uses that
// remainder to tell the two extension formats apart.
constexpr unsigned header_mode_bits = 07777;

// Decimal text of a value given as sign and magnitude.
std::string signed_text(bool negative, uintmax_t magnitude) {
  char buf[UINTMAX_STRSIZE_BOUND];
  std::string text = negative ? "-" : "";
  return text + umaxtostr(magnitude, buf);
}

// Unlike isspace, this does not depend on the locale. NUL is not a blank, so from_header has to
// test for it separately.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_octal(char c) { return '0' <= c && c <= '7'; }

// The other formats have octal fields only, so a negative or too large value cannot be stored in
// them.
bool writes_base_256() { return archive_format == YAX_FORMAT || archive_format == OLDYAX_FORMAT; }

// Fills the field from the right with leading zeros: 0644 in 8 bytes becomes "0000644" and a NUL.
// Higher digits that do not fit would be dropped silently, so to_chars checks the range first.
void to_octal(uintmax_t value, char *where, size_t size) {
  where[size - 1] = '\0';
  for (size_t i = size - 1; i-- > 0;) {
    where[i] = static_cast<char>('0' + (value & 7));
    value >>= LG_8;
  }
}

// Big-endian two's complement in bytes 1..size-1, sign-extended past 64 bits.
void to_base256(bool negative, uintmax_t value, char *where, size_t size) {
  where[0] = static_cast<char>(negative ? 0xff : 0x80);
  for (size_t i = size - 1; i > 0; i--) {
    where[i] = static_cast<char>(value & 0xff);
    // A negative value is refilled with ones from the top, as an arithmetic shift would do. In a
    // 12-byte field the value's own 8 bytes land in bytes 4 to 11, and bytes 3 to 1 then come out
    // as 0xff, or as 0 for a positive value.
    value = negative ? (value >> LG_256) | (uintmax_t{0xff} << (uintmax_bits - LG_256))
                     : value >> LG_256;
  }
}

constexpr std::array<unsigned char, 256> make_base64_map() {
  std::array<unsigned char, 256> map{};
  constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 64 is one past the largest digit value; from_header stops at the first byte that maps to it.
  for (auto &v : map) v = 64;
  for (int i = 0; i < 64; i++) map[static_cast<unsigned char>(digits[i])] = i;
  return map;
}

// The obsolete signed base-64 form announces itself once per run.
bool warned_once;

}  // namespace

// A constexpr object would have internal linkage by default; the extern declaration in the header
// is what makes this table visible to other sources.
constexpr std::array<unsigned char, 256> base64_map = make_base64_map();

// Text of width characters or more fills the field and leaves no NUL, so a reader must bound its
// scan by the width, as field_copy does.
void zunk_copy_str(char *field, char const *text, size_t width) {
  for (size_t i = 0; i < width; i++)
    if ((field[i] = text[i]) == '\0') break;
}

void zunk_name_copy_str(char *field, char const *text, size_t width) {
  zunk_copy_str(field, text, width);
  // name_field_limit allows one character less for this format to match, so a 100-character member
  // name gets a long-name record before it is cut here.
  if (archive_format == OLDYAX_FORMAT) field[width - 1] = '\0';
}

void string_to_chars(char const *text, char *field, size_t width) {
  zunk_copy_str(field, text, width);
  // The width must be at least 1. Text that fills the field loses its last character: a
  // 32-character name in a 32-byte field keeps 31.
  field[width - 1] = '\0';
}

// A negative value arrives in two's complement form with the flag set. Octal is tried first in
// every format. For an 8-byte field its limit is 2097151, so 2097152 becomes the bytes 80 00 00 00
// 00 20 00 00 in the extension formats and is refused in the others.
bool to_chars(bool negative, uintmax_t value, char *where, size_t size, char const *type) {
  uintmax_t octal_max = max_val_with_digits(size - 1, LG_8);
  if (!negative && value <= octal_max) {
    to_octal(value, where, size);
    return true;
  }
  // ~value is the magnitude less one for a negative value.
  if (writes_base_256() && (negative ? ~value : value) <= max_val_with_digits(size - 1, LG_256)) {
    to_base256(negative, value, where, size);
    return true;
  }
  char maxbuf[UINTMAX_STRSIZE_BOUND];
  // With a status of 0, error() prints and returns, so the caller must act on the false result.
  error(0, 0, "value %s out of %s range %s..%s",
        signed_text(negative, negative ? -value : value).c_str(), type, "0",
        umaxtostr(octal_max, maxbuf));
  set_exit_status(2);
  return false;
}

bool uid_to_chars(int32_t v, char *p, size_t s) {
  // Widening through intmax_t extends the sign, so that -1 becomes 2^64 - 1, the form to_chars
  // expects of a negative value.
  return to_chars(v < 0, static_cast<uintmax_t>(static_cast<intmax_t>(v)), p, s, "uid_t");
}

bool gid_to_chars(int32_t v, char *p, size_t s) {
  return to_chars(v < 0, static_cast<uintmax_t>(static_cast<intmax_t>(v)), p, s, "gid_t");
}

bool major_to_chars(uint32_t v, char *p, size_t s) { return to_chars(false, v, p, s, "major_t"); }

bool minor_to_chars(uint32_t v, char *p, size_t s) { return to_chars(false, v, p, s, "minor_t"); }

bool mode_to_chars(uint32_t v, char *p, size_t s) {
  uintmax_t u = v;
  // Formats that follow the standard store only the permissions; v7 and oldyax
  // keep the whole mode, file type included, which is how oldyax is told apart.
  if (archive_format == POSIX_FORMAT || archive_format == USTAR_FORMAT ||
      archive_format == YAX_FORMAT) {
    u = 0;
    // The file type bits have no row in the table, so they drop out: a regular file's 0100644 is
    // stored as 0644.
    for (auto const &b : mode_bits)
      if (v & b.platform) u |= b.header;
  }
  return to_chars(false, u, p, s, "mode_t");
}

bool off_to_chars(int64_t v, char *p, size_t s) {
  return to_chars(v < 0, static_cast<uintmax_t>(v), p, s, "off_t");
}

bool size_to_chars(uint64_t v, char *p, size_t s) { return to_chars(false, v, p, s, "size_t"); }

bool time_to_chars(int64_t v, char *p, size_t s) {
  return to_chars(v < 0, static_cast<uintmax_t>(v), p, s, "time_t");
}

bool uintmax_to_chars(uintmax_t v, char *p, size_t s) {
  return to_chars(false, v, p, s, "uintmax_t");
}

// Skips one leading NUL and any blanks, lets the first remaining byte choose between octal, signed
// base-64 and base-256, then checks what follows the digits and finally the range. value holds a
// magnitude and negative its sign; minus_minval is the magnitude of the lowest value allowed, 0
// when negatives are not. A stored -1 that is in range returns the same -1 as a failure.
intmax_t from_header(char const *where0, size_t digs, char const *type, uintmax_t minus_minval,
                     uintmax_t maxval, bool octal_only, bool silent) {
  char const *where = where0;
  char const *lim = where0 + digs;
  bool report = type && !silent;
  uintmax_t value = 0;
  bool negative = false;

  // Some writers put a NUL before the digits.
  if (where != lim && *where == '\0') where++;

  for (;; where++) {
    if (where == lim) {
      if (report) {
        error(0, 0, "Blanks in header where numeric %s value expected", type);
        set_exit_status(2);
      }
      return -1;
    }
    // A NUL also ends this loop. A field of several NULs thus matches no number form, passes the
    // check on what follows and decodes as 0, whereas a field of blanks alone is an error.
    if (!is_blank(*where)) break;
  }

  if (is_octal(*where)) {
    // At most 12 digits in the fields of this format: no overflow is possible.
    for (; where != lim && is_octal(*where); where++)
      value = (value << LG_8) | static_cast<unsigned>(*where - '0');
  } else if (octal_only) {
    // The checksum admits octal only; what follows decides validity below.
  } else if (*where == '-' || *where == '+') {
    if (!warned_once && !silent) {
      warned_once = true;
      error(0, 0, "%s", "Archive contains obsolescent base-64 headers");
    }
    negative = *where++ == '-';
    for (; where != lim; where++) {
      unsigned char dig = base64_map[static_cast<unsigned char>(*where)];
      if (dig >= 64) break;
      // The top six bits must be clear before the shift or they would be lost. Ten digits take 60
      // bits and always fit; an eleventh fits only while the value is below 2^58.
      if (value >> (uintmax_bits - LG_64)) {
        if (report) {
          std::string field(where0, digs);
          error(0, 0, "Archive signed base-64 string %s is out of %s range",
                quotearg_style(locale_quoting_style, field.c_str()), type);
          set_exit_status(2);
        }
        return -1;
      }
      value = (value << LG_64) | dig;
    }
  } else if (static_cast<unsigned char>(*where) == 0x80 ||
             static_cast<unsigned char>(*where) == 0xff) {
    // Two's complement, most significant byte first, worked out in unsigned
    // arithmetic so that the whole 64-bit range reads back. The bits shifted
    // out must all be copies of the sign, or the value does not fit 64 bits.
    negative = static_cast<unsigned char>(*where) == 0xff;
    uintmax_t topbits = negative ? uintmax_t{0xff} << (uintmax_bits - LG_256) : 0;
    value = negative ? ~uintmax_t{0} : 0;  // byte 0's value bits are those of its sign
    // A 12-byte field has 11 bytes after the marker, so the first three must repeat the sign. For
    // ff ff ff ff ff ff ff fe the value starts as all ones and ends in fe; negated below, it gives
    // the magnitude 2, and the result is -2.
    for (where++; where != lim; where++) {
      if ((value & (uintmax_t{0xff} << (uintmax_bits - LG_256))) != topbits) {
        if (report) {
          error(0, 0, "Archive base-256 value is out of %s range", type);
          set_exit_status(2);
        }
        return -1;
      }
      value = (value << LG_256) | static_cast<unsigned char>(*where);
    }
    if (negative) {
      value = -value;
      // -2^64 wraps to a zero magnitude; it fits no type.
      if (value == 0) {
        if (report) {
          error(0, 0, "Archive base-256 value is out of %s range", type);
          set_exit_status(2);
        }
        return -1;
      }
    }
  }

  // A number ends at the field's edge, a NUL or a blank, and what comes after that is not looked
  // at. An 8 or 9 among octal digits fails here, as does a base-64 or base-256 marker when only
  // octal is allowed.
  if (where != lim && *where && !is_blank(*where)) {
    if (report) {
      char buf[1000];
      while (lim != where0 && lim[-1] == '\0') lim--;
      quoting_options o{};
      set_quoting_style(&o, locale_quoting_style);
      // The returned length can exceed the buffer when the quoted text was cut, hence the min in
      // the message below.
      size_t n = quotearg_buffer(buf, sizeof buf, where0, lim - where0, &o);
      error(0, 0, "Archive contains %.*s where numeric %s value expected",
            static_cast<int>(std::min(n, sizeof buf - 1)), buf, type);
      set_exit_status(2);
    }
    return -1;
  }

  // Magnitudes are compared, so the lowest value passes too: with minus_minval at 2^31,
  // -2147483648 is accepted and -2147483649 is not.
  if (value <= (negative ? minus_minval : maxval))
    return static_cast<intmax_t>(negative ? -value : value);

  if (report) {
    error(0, 0, "Archive value %s is out of %s range %s..%s", signed_text(negative, value).c_str(),
          type, signed_text(minus_minval != 0, minus_minval).c_str(),
          signed_text(false, maxval).c_str());
    set_exit_status(2);
  }
  return -1;
}

int32_t uid_from_header(char const *p, size_t s) {
  return static_cast<int32_t>(
      from_header(p, s, "uid_t", uintmax_t{1} << 31, INT32_MAX, false, false));
}

int32_t gid_from_header(char const *p, size_t s) {
  return static_cast<int32_t>(
      from_header(p, s, "gid_t", uintmax_t{1} << 31, INT32_MAX, false, false));
}

uint32_t major_from_header(char const *p, size_t s) {
  return static_cast<uint32_t>(from_header(p, s, "major_t", 0, UINT32_MAX, false, false));
}

uint32_t minor_from_header(char const *p, size_t s) {
  return static_cast<uint32_t>(from_header(p, s, "minor_t", 0, UINT32_MAX, false, false));
}

// Any 64-bit value is accepted and cut to 32 bits. A stored 0100644 returns the permissions 0644
// and leaves 0100000 in *hbits.
uint32_t mode_from_header(char const *p, size_t s, uint32_t *hbits) {
  auto u = static_cast<uint32_t>(from_header(p, s, "mode_t", 0, UINTMAX_MAX, false, false));
  uint32_t mode = 0;
  for (auto const &b : mode_bits)
    if (u & b.header) mode |= b.platform;
  *hbits = u & ~header_mode_bits;
  return mode;
}

int64_t off_from_header(char const *p, size_t s) {
  // A lower bound of 0 makes a negative offset an error, although the return type is signed.
  return from_header(p, s, "off_t", 0, INT64_MAX, false, false);
}

uint64_t size_from_header(char const *p, size_t s) {
  return static_cast<uint64_t>(from_header(p, s, "size_t", 0, UINT64_MAX, false, false));
}

int64_t time_from_header(char const *p, size_t s) {
  return from_header(p, s, "time_t", uintmax_t{1} << 63, INT64_MAX, false, false);
}

uintmax_t uintmax_from_header(char const *p, size_t s) {
  // Values above INT64_MAX pass through intmax_t as negative numbers, and this cast restores them.
  return static_cast<uintmax_t>(from_header(p, s, "uintmax_t", 0, UINTMAX_MAX, false, false));
}

enum read_header zunk_checksum(union block const *header) {
  uintmax_t unsigned_sum = 0;
  intmax_t signed_sum = 0;
  for (size_t i = 0; i < sizeof header->buffer; i++) {
    unsigned_sum += static_cast<unsigned char>(header->buffer[i]);
    // The two sums differ once a byte has its high bit set: 0xe9 adds 233 to one and -23 to the
    // other.
    signed_sum += static_cast<signed char>(header->buffer[i]);
  }
  // This has to come before the comparison: a zero block records 0, while its sum with a blanked
  // checksum field is 8 * 32 = 256, so it would be taken for a damaged header.
  if (unsigned_sum == 0) return HEADER_ZERO_BLOCK;

  // The sum was taken with the checksum field itself filled with blanks.
  for (char c : header->header.chksum) {
    unsigned_sum -= static_cast<unsigned char>(c);
    signed_sum -= static_cast<signed char>(c);
  }
  unsigned_sum += ' ' * sizeof header->header.chksum;
  signed_sum += ' ' * sizeof header->header.chksum;

  // A null type and silent keep a bad checksum field from being reported here; the caller learns
  // of it only by the result.
  intmax_t recorded = from_header(header->header.chksum, sizeof header->header.chksum, nullptr, 0,
                                  INT32_MAX, true, true);
  // Negative values are outside the range asked for, so below zero can only mean that the field
  // did not decode.
  if (recorded < 0) return HEADER_FAILURE;
  if (static_cast<uintmax_t>(recorded) != unsigned_sum && recorded != signed_sum)
    return HEADER_FAILURE;
  return HEADER_SUCCESS;
}

void simple_finish_header(union block *header) {
  // The blanks must be in place before summing, since zunk_checksum counts the field that way. Any
  // change to the block after this function makes its sum wrong. The largest sum, 512 * 255 =
  // 130560, fits the six octal digits.
  memset(header->header.chksum, ' ', sizeof header->header.chksum);
  uintmax_t sum = 0;
  for (char c : header->buffer) sum += static_cast<unsigned char>(c);
  // Six digits and a NUL; the eighth byte keeps its blank.
  uintmax_to_chars(sum, header->header.chksum, 7);
  set_next_block_after(header);
}

int header_format(union block const *header, uint32_t mode_high_bits, bool after_xheader) {
  char const *b = header->buffer;
  if (memcmp(header->header.magic, TMAGIC, sizeof TMAGIC) == 0) {
    // These offsets are the end of star's 131-byte prefix and its two 12-byte times, each eleven
    // digits and a blank. In ustar they all lie inside the 155-byte prefix, where a short prefix
    // leaves zeros, and a NUL is no octal digit.
    if (b[475] == '\0' && is_octal(b[476]) && b[487] == ' ' && is_octal(b[488]) && b[499] == ' ')
      return STAR_FORMAT;
    // Both formats carry the same magic, so only a preceding extended header tells them apart.
    return after_xheader ? POSIX_FORMAT : USTAR_FORMAT;
  }
  // The sixth byte is a blank here and a NUL in TMAGIC, so no header matches both.
  if (memcmp(header->header.magic, YAX_MAGIC, sizeof YAX_MAGIC) == 0)
    return mode_high_bits ? OLDYAX_FORMAT : YAX_FORMAT;
  return V7_FORMAT;
}

char *field_copy(char const *field, size_t width) {
  // A full field has no NUL, so the search must stop at width; the extra byte allocated below
  // makes room for one. The caller owns the copy.
  size_t len = strnlen(field, width);
  char *copy = xcharalloc(len + 1);
  memcpy(copy, field, len);
  copy[len] = '\0';
  return copy;
}
