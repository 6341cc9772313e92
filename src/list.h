// Reading members: headers and the extra header members before them, and the read loop.
#ifndef SRC_LIST_H
#define SRC_LIST_H

#include <sys/types.h>

#include <cstddef>

#include "src/header.h"
#include "src/member.h"
#include "src/transform.h"

// How read_header treats the extra header members in front of a member.
enum read_header_mode {
  read_header_auto = 0,    // absorb them all, stop at the member's own header
  read_header_x_raw = 1,   // stop at the first one, unabsorbed
  read_header_x_global = 2 // like auto, but stop right after a pax global header
};

extern char *recent_long_name;
extern size_t recent_long_name_blocks;
extern char *recent_long_link;
extern size_t recent_long_link_blocks;
extern union block *recent_global_header;

// Takes in the pax global header at header, its text size bytes long: the header block
// becomes recent_global_header and its keywords apply from here on. keep, when given, gets
// the text before it is released (delete writes it into the new archive).
void read_global_header(union block *header, off_t size,
                        void (*keep)(char const *text, size_t size) = nullptr);
enum read_header read_header(union block **return_block, zunk_stat_info *info,
                             enum read_header_mode mode);
void decode_header(union block *header, zunk_stat_info *stat_info, int *format_pointer,
                   bool do_user_group);
bool transform_member_name(char **pinput, int type);
void skip_member();
void skip_file(off_t size);
// Reports a bad header block by what came before it; with note_block, the
// --block-number note goes to the listing stream ahead of the skip.
void report_bad_header(enum read_header previous, bool note_block);
void read_and(void (*do_something)());
void list_archive();
void test_archive_label();

#endif
