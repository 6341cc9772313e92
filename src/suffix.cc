// Choosing the compression program of an archive: by option, by its leading bytes, or by the
// suffix of its name.
#include "src/suffix.h"

#include <error.h>
#include <fcntl.h>

#include <cstring>

#include "lib/paxexit.h"
#include "src/buffer.h"
#include "src/header.h"
#include "src/settings.h"
#include "src/system.h"

compression_magic const magic[] = {
    {CT_PLAIN, 0, nullptr, nullptr, nullptr},
    {CT_UNKNOWN, 0, nullptr, nullptr, nullptr},
    {CT_COMPRESS, 2, "\037\235", "compress", "-Z"},
    {CT_GZIP, 2, "\037\213", "gzip", "-z"},
    {CT_BZIP2, 3, "BZh", "bzip2", "-j"},
    {CT_LZIP, 4, "LZIP", "lzip", "--lzip"},
    {CT_LZMA, 6, "\377LZMA\0", "lzma", "--lzma"},
    {CT_LZOP, 4, "\211LZO", "lzop", "--lzop"},
    {CT_XZ, 6, "\3757zXZ\0", "xz", "-J"},
};
int const nmagic = sizeof magic / sizeof magic[0];

#define S(suffix, program) \
  { suffix, sizeof suffix - 1, program }
compression_suffix const compression_suffixes[] = {
    S("gz", "gzip"),      S("zgz", "gzip"),  S("zaz", "gzip"),  S("Z", "compress"),
    S("zaZ", "compress"), S("bz2", "bzip2"), S("zbz", "bzip2"), S("zbz2", "bzip2"),
    S("zz2", "bzip2"),    S("lz", "lzip"),   S("lzma", "lzma"), S("zlz", "lzma"),
    S("lzo", "lzop"),     S("xz", "xz"),
};
#undef S
int const nsuffixes = sizeof compression_suffixes / sizeof compression_suffixes[0];

namespace {

void report_empty_archive() {
  error(0, 0, "%s", "This does not look like a zunk archive");
  set_exit_status(2);
}

}  // namespace

namespace {

// A signature is tested only over bytes that were read: the zero fill after a
// short archive must not complete one that ends in a zero byte.
enum compress_type match_signature(char const *bytes, size_t available) {
  for (int i = CT_COMPRESS; i < nmagic; i++)
    if (magic[i].length <= available && memcmp(bytes, magic[i].magic, magic[i].length) == 0)
      return static_cast<enum compress_type>(magic[i].type);
  return CT_UNKNOWN;
}

}  // namespace

enum compress_type check_compressed_archive(bool *pshort) {
  // A compressed archive of a few small members can be shorter than one
  // block, which the record buffer drops as a partial block; its bytes still
  // land in the buffer, and zeros before the read keep an empty input from
  // matching a leftover signature (no signature starts with a zero byte).
  memset(record_start->buffer, 0, BLOCKSIZE);

  // Pipes and short-reading devices must yield a whole record, or a signature
  // could be cut off and a header look damaged.
  record_end = record_start;
  bool saved = read_full_records;
  read_full_records = true;
  bool got_block = find_next_block() != nullptr;
  read_full_records = saved;

  if (pshort) *pshort = !got_block;
  // Without a whole block the read was short and said how much it brought.
  if (!got_block) return match_signature(record_start->buffer, record_bytes_read);

  // A valid header comes first: a plain archive whose first bytes happen to
  // look like a signature is still a plain archive.
  if (zunk_checksum(record_start) == HEADER_SUCCESS) return CT_PLAIN;
  return match_signature(record_start->buffer, BLOCKSIZE);
}

int open_compressed_archive() {
  char const *name = archive_name_array[0];
  archive = archive_open(name, O_RDONLY, 0666);
  if (archive == -1) return archive;

  // Later volumes could not be examined anyway: the archive is read as it is.
  if (!multi_volume_option) {
    if (!use_compress_program_option) {
      bool shortfile;
      enum compress_type type = check_compressed_archive(&shortfile);
      switch (type) {
        case CT_PLAIN:
          if (shortfile) report_empty_archive();
          return archive;
        case CT_UNKNOWN:
          if (shortfile) report_empty_archive();
          set_comression_program_by_suffix(name, nullptr);
          if (!use_compress_program_option) return archive;
          break;
        default:
          // A signature in less than a block is a small compressed archive,
          // not an empty one: nothing to report.
          use_compress_program_option = magic[type].program;
          break;
      }
    }

    // The child opens the archive again itself and reads it from the start.
    archive_close();
    hit_eof = false;
    child_pid = sys_child_open_for_uncompress();
    read_full_records = true;
  }

  records_read = 0;
  record_end = record_start;
  return archive;
}

char const *find_compression_program(char const *name, char const *fallback) {
  char const *dot = strrchr(name, '.');
  if (!dot) return fallback;
  char const *suffix = dot + 1;
  size_t length = strlen(suffix);
  for (int i = 0; i < nsuffixes; i++)
    if (compression_suffixes[i].length == length &&
        memcmp(compression_suffixes[i].suffix, suffix, length) == 0)
      return compression_suffixes[i].program;
  return fallback;
}

void set_comression_program_by_suffix(char const *name, char const *fallback) {
  if (char const *program = find_compression_program(name, fallback))
    use_compress_program_option = program;
}
