// pax extended headers: the records, the keyword table, storing, writing, reading and applying
// them, and the keyword lists that --pax-option fills.
#ifndef SRC_XHEADER_H
#define SRC_XHEADER_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "src/member.h"

union block;

// Writes one record for the keyword; data means what the keyword's row says (a time, a map
// index, a text, an offset) or is null.
using keyword_coder = void (*)(zunk_stat_info const *st, char const *keyword, struct xheader *xhdr,
                               void const *data);
// Stores a value: target is the member record, except for the global keywords, whose decoders
// touch only globals.
using keyword_decoder = void (*)(void *target, char const *keyword, char const *value, size_t size);

inline constexpr int XHDR_PROTECTED = 0x1;  // not to be overridden or deleted by --pax-option
inline constexpr int XHDR_GLOBAL = 0x2;     // applied at once when met in a global header

struct keyword_table_row {
  char const *keyword;
  keyword_coder coder;  // none when the archiver never writes the keyword this way
  keyword_decoder decoder;
  int flags;
};

// Ends with a row whose keyword is null.
extern keyword_table_row const xhdr_tab[];

// The first row for exactly this keyword, or null.
keyword_table_row const *locate_handler(char const *keyword);

// A node of a keyword list; lists run newest first.
struct keyword_list_node {
  keyword_list_node *next;
  char *pattern;  // keyword or pattern (owned)
  char *value;    // owned; null for patterns
};

extern keyword_list_node *keyword_pattern_list;          // delete patterns
extern keyword_list_node *keyword_global_override_list;  // keyword=value options
extern keyword_list_node *keyword_override_list;         // keyword:=value options
extern keyword_list_node *global_header_override_list;   // records of the last global header

// Global headers written so far by this run.
extern size_t global_header_count;

// Puts a new node (copies of keyword and value, value may be null) at the head of *root.
void xheader_list_append(keyword_list_node **root, char const *keyword, char const *value);
void xheader_list_destroy(keyword_list_node **root);

// Creates the record accumulator when there is none.
void xheader_init(struct xheader *xhdr);

// Runs the keyword's coder into the member's buffer, unless the keyword is unknown, has no
// coder, is deleted or overridden, or the buffer already holds a finished text.
void xheader_store(char const *keyword, zunk_stat_info *st, void const *data);

// Whether a delete pattern matches the whole keyword.
bool xheader_keyword_deleted_p(char const *keyword);

// The value builder: a record whose value is put together piece by piece.
void xheader_string_begin(struct xheader *xhdr);
void xheader_string_add(struct xheader *xhdr, char const *s);
// Turns the built value into a record; false when the buffer already holds a text.
bool xheader_string_end(struct xheader *xhdr, char const *keyword);

// Appends the member-override records and freezes the text.
void xheader_finish(struct xheader *xhdr);

// Writes the finished text as an extended header member of the given type ('x' or 'g') and
// empties the buffer.
void xheader_write(char type, char const *name, time_t t, struct xheader *xhdr);

// Writes a global header when there is anything to put in it: the global overrides and what
// was stored in xhdr before.
void xheader_write_global(struct xheader *xhdr);

// Copies a header block and its data blocks (consuming them) into xhdr.
void xheader_read(struct xheader *xhdr, union block *header, off_t size);

// The member's name as its pax records and the overrides give it, before any
// transformation, trailing slashes kept; none when nothing names it. The records
// are only looked at: faults in them are left to xheader_decode to report.
char *xheader_member_path(zunk_stat_info const *st);

// Applies, in this order, the global overrides, the records of the last global header, the
// member's own records and the member overrides to st.
void xheader_decode(zunk_stat_info *st);

// Applies the volume keywords of a global header read into xhdr and remembers its other
// records for every later member, in place of those of the previous global header.
void xheader_decode_global(struct xheader *xhdr);

void xheader_destroy(struct xheader *xhdr);

#endif
