// File-name components: the last component, the directory part, trailing slashes.
#ifndef SUPPORT_DIRNAME_H
#define SUPPORT_DIRNAME_H

#include <cstddef>

// The start of the last component of name; trailing slashes belong to it, and a
// name made only of slashes (or empty) gives the empty text at its end.
char *last_component(char const *name);

// Length of name without its trailing slashes, never below 1 for a non-empty name.
size_t base_len(char const *name);

// Length of the directory part of name, keeping the root slash of an absolute name.
size_t dir_len(char const *name);

// The directory part as a new text, "." when it is empty; null when memory runs out.
char *mdir_name(char const *name);

// mdir_name that ends the program through xalloc_die when memory runs out.
char *dir_name(char const *name);

// Removes the trailing slashes of name in place; whether any was removed.
bool strip_trailing_slashes(char *name);

#endif
