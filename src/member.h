// The member record: the decoded state of one archive member, and the globals of the current one.
#ifndef SRC_MEMBER_H
#define SRC_MEMBER_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

struct obstack;
union block;

// One data region of a sparse file.
struct sparse_map_entry {
  off_t offset;       // position in the real file
  uint64_t numbytes;  // bytes of data there
};

// The pax record accumulator of one member: empty (all zero), accumulating
// (stack only), finished (stack, buffer inside it) or read (buffer only).
struct xheader {
  struct obstack *stack;   // growing text while records are stored; owned
  size_t size;             // bytes accumulated, or 512 + data size after reading
  char *buffer;            // the finished text, or the copy of the header member read
  uint64_t string_length;  // length of the value being built piecewise
};

struct zunk_stat_info {
  char *orig_file_name;  // the name as stored in the archive, or as given
  char *file_name;       // the name as used
  bool had_trailing_slash;
  char *link_name;  // empty text when the member has none
  char *uname;      // none when the header's field is empty
  char *gname;
  struct stat stat;
  bool uid_from_record;  // the ids came from extended header records, not the fields
  bool gid_from_record;
  struct timespec atime;
  struct timespec mtime;
  struct timespec ctime;
  off_t archived_size;  // data bytes after the header (differs from stat.st_size when sparse)
  bool is_sparse;
  // The size a posix sparse record gives. It becomes stat.st_size only once the member is
  // found sparse: for any other member the data that follows is what its size says.
  off_t sparse_real_size;
  bool sparse_real_size_given;
  uint32_t sparse_major;
  uint32_t sparse_minor;
  size_t sparse_map_count;
  size_t sparse_map_capacity;
  size_t sparse_map_declared;  // entries a "YAX.sparse.numblocks" record allows; more are excess
  struct sparse_map_entry *sparse_map;
  struct xheader xheader;
  bool is_dumpdir;
  bool skipped;   // the data was already consumed: skipping it does nothing
  char *dumpdir;  // NUL-separated entries ending with an empty one
};

// The member being read, its header block inside the record buffer (valid
// until the buffer moves on) and the format recognised for it.
extern zunk_stat_info current_stat_info;
extern union block *current_header;
extern int current_format;

// Empties a record that holds nothing yet.
void zunk_stat_init(zunk_stat_info *st);

// Releases everything the record owns and empties it; it may be used again at once.
void zunk_stat_destroy(zunk_stat_info *st);

#endif
