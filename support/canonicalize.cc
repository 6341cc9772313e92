// Canonical file names, link reading of any length, and the set of files seen.
#include "support/canonicalize.h"

#include <errno.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/hash.h"
#include "support/save_cwd.h"
#include "support/xalloc.h"

namespace {
// The path limit of the platforms the names come from: the starting size of
// the result and link buffers.
constexpr size_t path_max = 1024;

// A first guess of 7 buckets: few names in one call meet links at all.
constexpr size_t triple_set_hint = 7;

// The system's own limit on links followed in one name. Past it a link is taken as a loop: a
// link that expands into itself ("a" -> "a/x") makes a new name each time, which the set of
// triples never sees twice.
constexpr int max_link_expansions = 40;

// Backs dest up to just after the slash that starts its last component.
char *drop_last_component(char *rname, char *dest) {
  if (dest > rname + 1)
    while ((--dest)[-1] != '/') continue;
  return dest;
}

// The working state of one canonicalization.
struct canon_state {
  char *rname = nullptr;  // the result so far
  char *dest = nullptr;   // its end
  char *rname_limit = nullptr;
  char *extra_buf = nullptr;  // link target followed by the rest of the name
  size_t extra_len = 0;
  struct hash_table *ht = nullptr;
  int expansions = 0;  // links followed so far

  void release() {
    free(rname);
    free(extra_buf);
    if (ht) hash_free(ht);
  }
};

bool start_result(canon_state &s, char const *name) {
  if (name[0] != '/') {
    s.rname = xgetcwd();
    if (!s.rname) return false;
    size_t len = strlen(s.rname);
    size_t size = len + 1;
    if (len < path_max) {
      size = path_max;
      s.rname = static_cast<char *>(xrealloc(s.rname, size));
    }
    s.dest = s.rname + len;
    s.rname_limit = s.rname + size;
  } else {
    s.rname = static_cast<char *>(xmalloc(path_max));
    s.rname_limit = s.rname + path_max;
    s.rname[0] = '/';
    s.dest = s.rname + 1;
  }
  return true;
}

// Appends "/" and the component [start, end) to the result.
void append_component(canon_state &s, char const *start, char const *end) {
  size_t len = end - start;
  if (s.dest[-1] != '/') *s.dest++ = '/';
  if (s.dest + len >= s.rname_limit) {
    ptrdiff_t dest_offset = s.dest - s.rname;
    size_t new_size = (s.rname_limit - s.rname) + (len + 1 > path_max ? len + 1 : path_max);
    s.rname = static_cast<char *>(xrealloc(s.rname, new_size));
    s.rname_limit = s.rname + new_size;
    s.dest = s.rname + dest_offset;
  }
  memcpy(s.dest, start, len);
  s.dest += len;
  *s.dest = '\0';
}

// Makes the link target followed by the rest of the name the text to resolve.
char *splice_link(canon_state &s, char const *target, char const *rest) {
  size_t n = strlen(target);
  size_t len = strlen(rest);
  if (s.extra_len == 0) {
    s.extra_len = n + len + 1 > path_max ? n + len + 1 : path_max;
    s.extra_buf = static_cast<char *>(xmalloc(s.extra_len));
  } else if (n + len + 1 > s.extra_len) {
    // Since the first link the name being resolved lives in extra_buf, and rest with it: the
    // growth may move the buffer, so rest must follow.
    size_t rest_offset = rest - s.extra_buf;
    s.extra_len = n + len + 1;
    s.extra_buf = static_cast<char *>(xrealloc(s.extra_buf, s.extra_len));
    rest = s.extra_buf + rest_offset;
  }
  // rest may already live in extra_buf.
  memmove(s.extra_buf + n, rest, len + 1);
  memcpy(s.extra_buf, target, n);
  return s.extra_buf;
}
}  // namespace

char *canonicalize_filename_mode(char const *name, int can_mode) {
  if (!name) {
    errno = EINVAL;
    return nullptr;
  }
  if (name[0] == '\0') {
    errno = ENOENT;
    return nullptr;
  }

  canon_state s;
  if (!start_result(s, name)) return nullptr;

  int saved_errno = 0;
  char const *end;
  for (char const *start = name; *start; start = end) {
    while (*start == '/') ++start;
    for (end = start; *end && *end != '/'; ++end) continue;
    size_t len = end - start;

    if (len == 0) break;
    if (len == 1 && start[0] == '.') continue;
    if (len == 2 && start[0] == '.' && start[1] == '.') {
      s.dest = drop_last_component(s.rname, s.dest);
      continue;
    }

    append_component(s, start, end);

    struct stat st;
    if (lstat(s.rname, &st) != 0) {
      saved_errno = errno;
      if (can_mode == CAN_EXISTING) goto error;
      if (can_mode == CAN_ALL_BUT_LAST) {
        if (end[strspn(end, "/")] || saved_errno != ENOENT) goto error;
        continue;
      }
      // A missing component is taken as an existing plain file.
      st.st_mode = 0;
    }

    if (S_ISLNK(st.st_mode)) {
      if (s.expansions >= max_link_expansions || seen_triple(&s.ht, name, &st)) {
        if (can_mode == CAN_MISSING) continue;
        saved_errno = ELOOP;
        goto error;
      }
      char *target = areadlink_with_size(s.rname, st.st_size);
      if (!target) {
        if (can_mode == CAN_MISSING && errno != ENOMEM) continue;
        saved_errno = errno;
        goto error;
      }
      s.expansions++;
      name = end = splice_link(s, target, end);
      if (target[0] == '/')
        s.dest = s.rname + 1;
      else
        s.dest = drop_last_component(s.rname, s.dest);
      free(target);
    } else if (!S_ISDIR(st.st_mode) && *end && can_mode != CAN_MISSING) {
      saved_errno = ENOTDIR;
      goto error;
    }
  }

  if (s.dest > s.rname + 1 && s.dest[-1] == '/') --s.dest;
  *s.dest = '\0';
  {
    char *result = static_cast<char *>(xrealloc(s.rname, s.dest - s.rname + 1));
    s.rname = nullptr;
    s.release();
    return result;
  }

error:
  s.release();
  errno = saved_errno;
  return nullptr;
}

char *areadlink_with_size(char const *name, size_t size) {
  constexpr size_t initial_limit = path_max + 1;
  constexpr size_t max_size = SSIZE_MAX;
  size_t buf_size = size < initial_limit ? size + 1 : initial_limit;

  for (;;) {
    char *buffer = static_cast<char *>(malloc(buf_size));
    if (!buffer) return nullptr;
    ssize_t r = readlink(name, buffer, buf_size);
    size_t link_length = r;
    if (r < 0 && errno != ERANGE) {
      int saved_errno = errno;
      free(buffer);
      errno = saved_errno;
      return nullptr;
    }
    if (r >= 0 && link_length < buf_size) {
      buffer[link_length] = '\0';
      return buffer;
    }
    // The target may have been cut: try again with room to spare.
    free(buffer);
    if (buf_size <= max_size / 2) {
      buf_size *= 2;
    } else if (buf_size < max_size) {
      buf_size = max_size;
    } else {
      errno = ENOMEM;
      return nullptr;
    }
  }
}

bool seen_triple(struct hash_table **ht, char const *name, struct stat const *st) {
  if (!*ht) {
    *ht =
        hash_initialize(triple_set_hint, nullptr, triple_hash, triple_compare_ino_str, triple_free);
    if (!*ht) xalloc_die();
  }
  if (seen_file(*ht, name, st)) return true;
  record_file(*ht, name, st);
  return false;
}

void record_file(struct hash_table *ht, char const *file, struct stat const *stats) {
  if (!ht) return;
  auto *ent = static_cast<file_triple *>(xmalloc(sizeof(file_triple)));
  ent->name = xstrdup(file);
  ent->st_ino = stats->st_ino;
  ent->st_dev = stats->st_dev;
  void *stored = hash_insert(ht, ent);
  if (!stored) xalloc_die();
  if (stored != ent) triple_free(ent);
}

bool seen_file(struct hash_table const *ht, char const *file, struct stat const *stats) {
  if (!ht) return false;
  file_triple probe;
  probe.name = const_cast<char *>(file);
  probe.st_ino = stats->st_ino;
  probe.st_dev = stats->st_dev;
  return hash_lookup(ht, &probe) != nullptr;
}

size_t triple_hash(void const *x, size_t table_size) {
  auto const *p = static_cast<file_triple const *>(x);
  size_t tmp = hash_pjw(p->name, table_size);
  return (tmp ^ p->st_ino) % table_size;
}

bool triple_compare_ino_str(void const *x, void const *y) {
  auto const *a = static_cast<file_triple const *>(x);
  auto const *b = static_cast<file_triple const *>(y);
  return a->st_ino == b->st_ino && a->st_dev == b->st_dev && strcmp(a->name, b->name) == 0;
}

void triple_free(void *x) {
  auto *a = static_cast<file_triple *>(x);
  free(a->name);
  free(a);
}

size_t hash_pjw(char const *s, size_t tablesize) {
  constexpr int width = sizeof(size_t) * CHAR_BIT;
  size_t h = 0;
  for (; *s; s++) {
    // Bytes of 0x80 and above are added as negative values, as the signed
    // characters of the reference platform do.
    signed char c = static_cast<signed char>(*s);
    h = static_cast<size_t>(c) + ((h << 9) | (h >> (width - 9)));
  }
  return h % tablesize;
}
