// Choosing the compression program of an archive: by option, by its leading bytes, or by the
// suffix of its name.
#ifndef SRC_SUFFIX_H
#define SRC_SUFFIX_H

#include <cstddef>

// What the first record of an archive turned out to be.
enum compress_type {
  CT_PLAIN = 0,    // the first block is a valid header
  CT_UNKNOWN = 1,  // neither a header nor a known signature (or no block at all)
  CT_COMPRESS = 2,
  CT_GZIP = 3,
  CT_BZIP2 = 4,
  CT_LZIP = 5,
  CT_LZMA = 6,
  CT_LZOP = 7,
  CT_XZ = 8
};

// One row per compression type, indexed by it.
struct compression_magic {
  int type;
  size_t length;        // bytes of the signature
  char const *magic;    // the leading bytes of such a stream
  char const *program;  // run through the search path
  char const *option;   // the command-line option that selects the program
};
extern compression_magic const magic[];
extern int const nmagic;

struct compression_suffix {
  char const *suffix;  // without the dot
  size_t length;
  char const *program;
};
extern compression_suffix const compression_suffixes[];
extern int const nsuffixes;

// Reads the first record of the open archive (into the record buffer, where
// it stays) and classifies it; *pshort, when given, tells whether no block at
// all could be read.
enum compress_type check_compressed_archive(bool *pshort);

// Opens the first archive name for reading and, when it is compressed,
// replaces it by a decompressing child; the descriptor (also left in archive),
// or -1 when the name cannot be opened.
int open_compressed_archive();

// The program belonging to the suffix of name, else fallback.
char const *find_compression_program(char const *name, char const *fallback);

// Makes the program of name's suffix (or fallback) the compression program,
// when there is one; otherwise leaves the choice alone.
void set_comression_program_by_suffix(char const *name, char const *fallback);

#endif
