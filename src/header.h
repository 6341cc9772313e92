// Header block layouts, the numeric field encoders and decoders, the checksum and format
// recognition.
#ifndef SRC_HEADER_H
#define SRC_HEADER_H

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "src/settings.h"

// The POSIX ustar view of a header block; its first 257 bytes are also the v7 layout.
struct posix_header {
  char name[100];      //   0
  char mode[8];        // 100
  char uid[8];         // 108
  char gid[8];         // 116
  char size[12];       // 124
  char mtime[12];      // 136
  char chksum[8];      // 148
  char typeflag;       // 156
  char linkname[100];  // 157
  char magic[6];       // 257
  char version[2];     // 263
  char uname[32];      // 265
  char gname[32];      // 297
  char devmajor[8];    // 329
  char devminor[8];    // 337
  char prefix[155];    // 345
                       // 500
};

// One region of a sparse map as stored in a header.
struct sparse_entry {
  char offset[12];
  char numbytes[12];
};

constexpr int SPARSES_IN_YAX_HEADER = 4;
constexpr int SPARSES_IN_SPARSE_HEADER = 21;
constexpr int SPARSES_IN_STAR_HEADER = 4;

// The tail of the extension formats (yax, oldyax), from offset 345.
struct yax_header {
  char unused_pad1[345];
  char atime[12];                                 // 345
  char ctime[12];                                 // 357
  char continuation_offset[12];                   // 369
  char long_names[4];                             // 381
  char unused_pad2;                               // 385
  struct sparse_entry sp[SPARSES_IN_YAX_HEADER];  // 386
  char is_extended;                               // 482
  char realsize[12];                              // 483
  char unused_pad3[17];                           // 495
};

// The tail of the star layout (read only).
struct star_header {
  char unused_pad1[345];
  char prefix[131];       // 345
  char atime[12];         // 476
  char ctime[12];         // 488
  char unused_pad2[8];    // 500
  char trailer_magic[4];  // 508
};

// The tail of a star sparse member (type 'S' in a star header; read only).
struct star_sparse_header {
  char unused_pad1[345];
  char prefix[1];                                  // 345
  char unused_pad2[9];                             // 346
  char is_extended;                                // 355
  struct sparse_entry sp[SPARSES_IN_STAR_HEADER];  // 356
  char realsize[12];                               // 452
  char continuation_offset[12];                    // 464
  char atime[12];                                  // 476
  char ctime[12];                                  // 488
  char unused_pad3[8];                             // 500
  char trailer_magic[4];                           // 508
};

// A sparse extension block, following a sparse header whose is_extended is set.
struct sparse_header {
  struct sparse_entry sp[SPARSES_IN_SPARSE_HEADER];  //   0
  char is_extended;                                  // 504
  char unused_pad[7];                                // 505
};

// A 512-byte archive block under each of its views.
union block {
  char buffer[BLOCKSIZE];
  struct posix_header header;
  struct yax_header yax_header;
  struct star_header star_header;
  struct star_sparse_header star_sparse_header;
  struct sparse_header sparse_header;
};

// The latest time the 12-byte octal mtime field of a posix header holds; a later
// (or negative) time goes to a pax record.
constexpr uint64_t MAX_POSIX_TIME = 8589934591;

// Magic and version: ustar and posix have "ustar" NUL then "00"; the extension
// formats have the eight bytes "ustar", blank, blank, NUL over both fields.
constexpr char TMAGIC[] = "ustar";       // with its NUL, the 6 magic bytes
constexpr char TVERSION[] = "00";        // without a NUL
constexpr char YAX_MAGIC[] = "ustar  ";  // with its NUL, magic and version together

// Type flags.
constexpr char REGTYPE = '0';
constexpr char AREGTYPE = '\0';
constexpr char LNKTYPE = '1';
constexpr char SYMTYPE = '2';
constexpr char CHRTYPE = '3';
constexpr char BLKTYPE = '4';
constexpr char DIRTYPE = '5';
constexpr char FIFOTYPE = '6';
constexpr char CONTTYPE = '7';
constexpr char XHDTYPE = 'x';      // pax extended header for the next member
constexpr char XGLTYPE = 'g';      // pax global extended header
constexpr char XHDTYPE_ALT = 'X';  // read as 'x'
constexpr char YAXTYPE_DUMPDIR = 'D';
constexpr char YAXTYPE_LONGLINK = 'K';
constexpr char YAXTYPE_LONGNAME = 'L';
constexpr char YAXTYPE_MULTIVOL = 'M';
constexpr char YAXTYPE_SPARSE = 'S';
constexpr char YAXTYPE_VOLHDR = 'V';

// Permission bits as the header stores them.
constexpr unsigned TSUID = 04000;
constexpr unsigned TSGID = 02000;
constexpr unsigned TSVTX = 01000;
constexpr unsigned TUREAD = 00400;
constexpr unsigned TUWRITE = 00200;
constexpr unsigned TUEXEC = 00100;
constexpr unsigned TGREAD = 00040;
constexpr unsigned TGWRITE = 00020;
constexpr unsigned TGEXEC = 00010;
constexpr unsigned TOREAD = 00004;
constexpr unsigned TOWRITE = 00002;
constexpr unsigned TOEXEC = 00001;

// Result of reading a header block.
enum read_header {
  HEADER_STILL_UNREAD = 0,
  HEADER_SUCCESS = 1,
  HEADER_SUCCESS_EXTENDED = 2,
  HEADER_ZERO_BLOCK = 3,
  HEADER_END_OF_FILE = 4,
  HEADER_FAILURE = 5
};

// Text fields. zunk_copy_str stops after the NUL or after width bytes and
// leaves the rest of the field alone; the name copy keeps oldyax names to 99
// characters; string_to_chars always ends the field with a NUL.
void zunk_copy_str(char *field, char const *text, size_t width);
void zunk_name_copy_str(char *field, char const *text, size_t width);
void string_to_chars(char const *text, char *field, size_t width);

// A new copy of a fixed-width text field, cut at its first NUL.
char *field_copy(char const *field, size_t width);

// Numeric encoders: octal when the value fits width - 1 digits, else base-256
// in the extension formats; otherwise the value is reported and false returned
// with the field untouched.
bool to_chars(bool negative, uintmax_t value, char *field, size_t width, char const *type);
bool uid_to_chars(int32_t v, char *field, size_t width);
bool gid_to_chars(int32_t v, char *field, size_t width);
bool major_to_chars(uint32_t v, char *field, size_t width);
bool minor_to_chars(uint32_t v, char *field, size_t width);
bool mode_to_chars(uint32_t v, char *field, size_t width);
bool off_to_chars(int64_t v, char *field, size_t width);
bool size_to_chars(uint64_t v, char *field, size_t width);
bool time_to_chars(int64_t v, char *field, size_t width);
bool uintmax_to_chars(uintmax_t v, char *field, size_t width);

// Numeric decoder: the value of the field, or -1 when it is invalid (reported
// unless type is null or silent is set).
intmax_t from_header(char const *field, size_t width, char const *type, uintmax_t minus_minval,
                     uintmax_t maxval, bool octal_only, bool silent);
int32_t uid_from_header(char const *field, size_t width);
int32_t gid_from_header(char const *field, size_t width);
uint32_t major_from_header(char const *field, size_t width);
uint32_t minor_from_header(char const *field, size_t width);
// The twelve permission bits; the rest of the stored value goes to *hbits.
uint32_t mode_from_header(char const *field, size_t width, uint32_t *hbits);
int64_t off_from_header(char const *field, size_t width);
uint64_t size_from_header(char const *field, size_t width);
int64_t time_from_header(char const *field, size_t width);
uintmax_t uintmax_from_header(char const *field, size_t width);

// The same with the width taken from the field itself.
template <size_t N>
int64_t off_from_header(char const (&field)[N]) {
  return off_from_header(field, N);
}
template <size_t N>
uint64_t size_from_header(char const (&field)[N]) {
  return size_from_header(field, N);
}
template <size_t N>
int64_t time_from_header(char const (&field)[N]) {
  return time_from_header(field, N);
}

// Checks a block read from the archive: zero block, success or failure. The
// recorded sum may have been made with signed or unsigned bytes.
enum read_header zunk_checksum(union block const *header);

// Writes the checksum of a finished header and marks the block used.
void simple_finish_header(union block *header);

// The format of a header read from the archive: mode_high_bits are the mode
// bits beyond the permissions (mode_from_header), after_xheader tells that a
// pax extended header preceded the member.
int header_format(union block const *header, uint32_t mode_high_bits, bool after_xheader);

// The digit values of the obsolete base-64 fields: 64 or more for a byte that
// is not a digit. The table is constant, built at compile time.
extern std::array<unsigned char, 256> const base64_map;

#endif
