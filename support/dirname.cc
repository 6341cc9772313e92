// File-name components: the last component, the directory part, trailing slashes.
#include "support/dirname.h"

#include <cstdlib>
#include <cstring>

#include "support/xalloc.h"

// Splits names at slashes as plain text, without asking the file system. last_component finds
// where the last component starts and the other functions measure from there; its trailing slashes
// remain until base_len discounts them, so "/a/b//" gives "b//".
char *last_component(char const *name) {
  char const *base = name;
  while (*base == '/') base++;
  bool after_slash = false;
  for (char const *p = base; *p; p++) {
    if (*p == '/') {
      after_slash = true;
    } else if (after_slash) {
      base = p;
      after_slash = false;
    }
  }
  return const_cast<char *>(base);
}

size_t base_len(char const *name) {
  size_t len = strlen(name);
  while (len > 1 && name[len - 1] == '/') len--;
  return len;
}

// The floor keeps the root slash: "/a" gives 1, "a//b" gives 1 and "a" gives 0.
size_t dir_len(char const *name) {
  size_t floor = name[0] == '/' ? 1 : 0;
  size_t len = last_component(name) - name;
  while (len > floor && name[len - 1] == '/') len--;
  return len;
}

char *mdir_name(char const *name) {
  size_t len = dir_len(name);
  bool empty = len == 0;
  // One byte for the NUL and, when the directory part is empty, one more for ".".
  char *dir = static_cast<char *>(malloc(len + 1 + empty));
  if (!dir) return nullptr;
  if (empty)
    dir[len++] = '.';
  else
    memcpy(dir, name, len);
  dir[len] = '\0';
  return dir;
}

char *dir_name(char const *name) {
  char *dir = mdir_name(name);
  if (!dir) xalloc_die();
  return dir;
}

bool strip_trailing_slashes(char *name) {
  char *base = last_component(name);
  // A name of slashes only has an empty last component: keep its first slash.
  if (!*base) base = name;
  char *end = base + base_len(base);
  // Must be read before the NUL overwrites the first surplus slash.
  bool had_slash = *end != '\0';
  *end = '\0';
  return had_slash;
}
