// Exclusion lists of names and shell patterns, pattern matching and case-insensitive comparison.
#ifndef SUPPORT_EXCLUDE_H
#define SUPPORT_EXCLUDE_H

#include <fnmatch.h>

#include <cstddef>
#include <cstdint>

#include "support/hash.h"

// Exclusion options: the low bits are fnmatch's own flags (FNM_PATHNAME,
// FNM_NOESCAPE, FNM_PERIOD, FNM_LEADING_DIR, FNM_CASEFOLD) and go to it as they are.
constexpr int EXCLUDE_WILDCARDS = 1 << 28;  // a text with wildcard characters is a pattern
constexpr int EXCLUDE_INCLUDE = 1 << 29;    // names that match stay rather than being excluded
constexpr int EXCLUDE_ANCHORED = 1 << 30;   // must match the whole name, not a part after a '/'

// One entry of a pattern segment; the text belongs to the caller and must outlive the list.
struct exclude_pattern {
  const char *pattern;
  int32_t options;
};

// Segment types.
enum : uint32_t { exclude_literal_segment = 0, exclude_pattern_segment = 1 };

// A run of entries of one kind with compatible options. The fields are the
// module's; they are visible so that tests can see how entries are grouped.
struct exclude_segment {
  exclude_segment *next;
  uint32_t type;      // one of the segment types
  int32_t options;    // of the entry that opened the segment
  hash_table *table;  // literal names, owned copies
  exclude_pattern *patterns;
  size_t capacity;
  size_t count;
};

struct exclude {
  exclude_segment *head;
  exclude_segment *tail;
  // The texts of pattern files, which wildcard entries point into.
  char **file_buffers;
  size_t file_buffer_count;
  size_t file_buffer_capacity;
};

using exclude_adder = void (*)(exclude *list, const char *text, int options);

exclude *new_exclude();
void free_exclude(exclude *list);
void add_exclude(exclude *list, const char *text, int options);

// Adds every pattern of a file ("-" is standard input, read but not closed),
// one per line_end byte. Returns 0, or -1 with errno after an open, read or
// close error; the patterns read before a read error are still added.
int add_exclude_file(exclude_adder adder, exclude *list, const char *file_name, int options,
                     char line_end);

bool excluded_file_name(const exclude *list, const char *name);
bool exclude_fnmatch(const char *pattern, const char *name, int options);
bool fnmatch_pattern_has_wildcards(const char *pattern, int options);

// Compares two multibyte strings ignoring case: negative, 0 or positive.
int mbscasecmp(const char *a, const char *b);
// The length of text with its NUL when that lies within bound bytes, else bound.
size_t strnlen1(const char *text, size_t bound);

#endif
