// Safe member names (leading prefixes removed) and sets of owned strings.
#include "lib/paxnames.h"

#include <error.h>

#include <cstdlib>
#include <cstring>

#include "support/hash.h"
#include "support/quotearg.h"
#include "support/xalloc.h"

size_t hash_string_hasher(void const *name, size_t n_buckets) {
  return hash_string(static_cast<char const *>(name), n_buckets);
}

bool hash_string_compare(void const *name1, void const *name2) {
  return strcmp(static_cast<char const *>(name1), static_cast<char const *>(name2)) == 0;
}

bool hash_string_insert_prefix(hash_table **table, char const *string, size_t len,
                               char const **return_copy) {
  char *copy = len ? static_cast<char *>(xmemdup(string, len + 1)) : xstrdup(string);
  if (len) copy[len] = '\0';

  if (!*table) {
    *table = hash_initialize(0, nullptr, hash_string_hasher, hash_string_compare, nullptr);
    if (!*table) xalloc_die();
  }
  void *stored = hash_insert(*table, copy);
  if (!stored) xalloc_die();
  if (stored != copy) {
    free(copy);
    return false;
  }
  if (return_copy) *return_copy = copy;
  return true;
}

bool hash_string_insert(hash_table **table, char const *string) {
  return hash_string_insert_prefix(table, string, 0, nullptr);
}

bool hash_string_lookup(hash_table const *table, char const *string) {
  return table && hash_lookup(table, string);
}

namespace {

// The prefixes already reported: [0] for member names, [1] for hard-link targets.
hash_table *prefix_table[2];

// The length of the prefix to remove: everything up to the last ".." component,
// then every slash that follows it (leading slashes included).
size_t leading_prefix_length(char const *file_name) {
  size_t prefix_len = 0;
  for (size_t i = 0; file_name[i];) {
    if (file_name[i] == '.' && file_name[i + 1] == '.' &&
        (file_name[i + 2] == '/' || file_name[i + 2] == '\0'))
      prefix_len = i + 2;
    while (file_name[i] && file_name[i] != '/') i++;
    while (file_name[i] == '/') i++;
  }
  while (file_name[prefix_len] == '/') prefix_len++;
  return prefix_len;
}

}  // namespace

bool removed_prefixes_p() {
  return (prefix_table[0] && hash_get_n_entries(prefix_table[0]) != 0) ||
         (prefix_table[1] && hash_get_n_entries(prefix_table[1]) != 0);
}

char const *safer_name_suffix(char const *file_name, bool link_target, bool absolute_names) {
  char const *p = file_name;
  if (!absolute_names) {
    size_t prefix_len = leading_prefix_length(file_name);
    if (prefix_len) {
      char const *prefix;
      // The prefix comes from the archive: it is quoted like a member name, so
      // that no control character in it reaches the terminal.
      if (hash_string_insert_prefix(&prefix_table[link_target], file_name, prefix_len, &prefix))
        error(0, 0,
              link_target ? "Removing leading `%s' from hard link targets"
                          : "Removing leading `%s' from member names",
              quotearg(prefix));
      p += prefix_len;
    }
  }
  if (!*p) {
    if (p == file_name)
      error(0, 0, "%s",
            link_target ? "Substituting `.' for empty hard link target"
                        : "Substituting `.' for empty member name");
    p = ".";
  }
  return p;
}
