// Safe member names (leading prefixes removed) and sets of owned strings.
#ifndef LIB_PAXNAMES_H
#define LIB_PAXNAMES_H

#include <cstddef>

struct hash_table;

// A string set is a hash table of owned copies, created on first insertion;
// a null pointer is a set that was never created. The copies live for the run.
bool hash_string_insert(hash_table **table, char const *string);
bool hash_string_lookup(hash_table const *table, char const *string);
// Inserts the first len bytes of string (all of it when len is 0); on a new
// insertion, *return_copy (when asked for) receives the copy kept in the set.
bool hash_string_insert_prefix(hash_table **table, char const *string, size_t len,
                               char const **return_copy);

size_t hash_string_hasher(void const *name, size_t n_buckets);
bool hash_string_compare(void const *name1, void const *name2);

// Whether a leading prefix was removed from any member name or hard-link target.
bool removed_prefixes_p();

// The part of file_name left after removing leading slashes and everything up
// to the last ".." component (unless absolute_names), or "." when nothing is
// left. Each distinct prefix is reported once per kind of name.
char const *safer_name_suffix(char const *file_name, bool link_target, bool absolute_names);

#endif
