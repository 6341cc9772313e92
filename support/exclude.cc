// Exclusion lists of names and shell patterns, pattern matching and case-insensitive comparison.
#include "support/exclude.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "support/xalloc.h"

namespace {

// ---- Multibyte characters and their iterator ----

// One character of a string in the locale's encoding; an invalid byte sequence
// is a character too, so that comparisons can go past it.
struct mbchar {
  const char *start;
  size_t length;
  bool valid;
  wchar_t wide;
};

struct mbuiter_multi {
  bool shifted;  // inside a shift sequence or a multibyte character
  mbstate_t conv_state;
  bool decoded;
  mbchar current;
};

// The bytes every locale maps to the same wide character: tab, vertical tab,
// form feed and the printable ASCII bytes but '$', '@' and '`'.
constexpr uint32_t is_basic_table[4] = {0x00001a00, 0xffffffef, 0xfffffffe, 0x7ffffffe};

bool is_basic(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 128 && (is_basic_table[u >> 5] >> (u & 31)) & 1;
}

void mbuiter_multi_init(mbuiter_multi *iter, const char *text) {
  iter->shifted = false;
  memset(&iter->conv_state, 0, sizeof iter->conv_state);
  iter->decoded = false;
  iter->current.start = text;
}

void mbuiter_multi_next(mbuiter_multi *iter) {
  if (iter->decoded) return;
  mbchar &cur = iter->current;
  // Basic bytes bypass mbrtowc: that is nearly every byte of most names.
  if (!iter->shifted && is_basic(*cur.start)) {
    cur.length = 1;
    cur.wide = static_cast<unsigned char>(*cur.start);
    cur.valid = true;
  } else {
    iter->shifted = true;
    size_t n = mbrtowc(&cur.wide, cur.start, strnlen1(cur.start, MB_CUR_MAX), &iter->conv_state);
    if (n == static_cast<size_t>(-1)) {
      cur.length = 1;
      cur.valid = false;
    } else if (n == static_cast<size_t>(-2)) {
      // An incomplete character at the end of the string takes the rest of it.
      cur.length = strlen(cur.start);
      cur.valid = false;
    } else {
      cur.length = n == 0 ? 1 : n;
      cur.valid = true;
      if (mbsinit(&iter->conv_state)) iter->shifted = false;
    }
  }
  iter->decoded = true;
}

// Decodes the current character; false at the string's NUL.
bool mbuiter_multi_avail(mbuiter_multi *iter) {
  mbuiter_multi_next(iter);
  return !(iter->current.valid && iter->current.wide == 0);
}

void mbuiter_multi_advance(mbuiter_multi *iter) {
  iter->current.start += iter->current.length;
  iter->decoded = false;
}

// Orders two characters ignoring case; invalid ones sort after valid ones and
// among themselves by their bytes.
int mb_casecmp(const mbchar &a, const mbchar &b) {
  if (a.valid && b.valid)
    return static_cast<int>(towlower(a.wide)) - static_cast<int>(towlower(b.wide));
  if (a.valid) return -1;
  if (b.valid) return 1;
  if (a.length == b.length) return memcmp(a.start, b.start, a.length);
  if (a.length < b.length) return memcmp(a.start, b.start, a.length) > 0 ? 1 : -1;
  return memcmp(a.start, b.start, b.length) >= 0 ? 1 : -1;
}

// ---- Callbacks of literal segments ----

size_t string_hasher(const void *data, size_t n_buckets) {
  return hash_string(static_cast<const char *>(data), n_buckets);
}

bool string_compare(const void *a, const void *b) {
  return strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

// Hashes the lowered characters, so that names equal but for case meet in one bucket.
size_t string_hasher_ci(const void *data, size_t n_buckets) {
  uint64_t value = 0;
  mbuiter_multi iter;
  for (mbuiter_multi_init(&iter, static_cast<const char *>(data)); mbuiter_multi_avail(&iter);
       mbuiter_multi_advance(&iter)) {
    const mbchar &m = iter.current;
    uint64_t c =
        m.valid ? static_cast<uint64_t>(towlower(m.wide))
                : static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*m.start)));
    value = (value * 31 + c) % n_buckets;
  }
  return value;
}

bool string_compare_ci(const void *a, const void *b) {
  return mbscasecmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

void string_free(void *data) { free(data); }

// ---- Segments ----

exclude_segment *new_exclude_segment(exclude *list, uint32_t type, int options) {
  exclude_segment *seg = static_cast<exclude_segment *>(xzalloc(sizeof *seg));
  seg->type = type;
  seg->options = options;
  if (type == exclude_literal_segment) {
    bool casefold = options & FNM_CASEFOLD;
    seg->table = hash_initialize(0, nullptr, casefold ? string_hasher_ci : string_hasher,
                                 casefold ? string_compare_ci : string_compare, string_free);
    if (!seg->table) xalloc_die();
  }
  if (list->tail)
    list->tail->next = seg;
  else
    list->head = seg;
  list->tail = seg;
  return seg;
}

void free_exclude_segment(exclude_segment *seg) {
  if (seg->type == exclude_literal_segment)
    hash_free(seg->table);
  else
    free(seg->patterns);
  free(seg);
}

// Removes the backslashes that escape the next byte. A literal name that was
// written with escapes must be looked up as the text fnmatch would match.
void unescape_pattern(char *text) {
  char *to = text;
  for (const char *from = text; *from; from++) {
    if (*from == '\\' && from[1]) from++;
    *to++ = *from;
  }
  *to = '\0';
}

// Whether a literal segment's verdict for name is "excluded". The buffer has
// room for the name and its NUL.
bool excluded_file_name_p(const exclude_segment *seg, const char *name, char *buffer) {
  int options = seg->options;
  bool include = options & EXCLUDE_INCLUDE;
  for (const char *f = name; f;) {
    strcpy(buffer, f);
    for (;;) {
      if (hash_lookup(seg->table, buffer)) return !include;
      if (!(options & FNM_LEADING_DIR)) break;
      char *slash = strrchr(buffer, '/');
      if (!slash) break;
      *slash = '\0';
    }
    if (options & EXCLUDE_ANCHORED) break;
    f = strchr(f, '/');
    if (f) f++;
  }
  return include;
}

bool excluded_file_pattern_p(const exclude_segment *seg, const char *name) {
  bool include = seg->patterns[0].options & EXCLUDE_INCLUDE;
  for (size_t i = 0; i < seg->count; i++)
    if (exclude_fnmatch(seg->patterns[i].pattern, name, seg->patterns[i].options)) return !include;
  return include;
}

// Compares a pattern without wildcards as fnmatch would; 0 for a match.
int fnmatch_no_wildcards(const char *pattern, const char *name, int options) {
  if (!(options & FNM_LEADING_DIR))
    return (options & FNM_CASEFOLD) ? mbscasecmp(pattern, name) : strcmp(pattern, name);

  if (!(options & FNM_CASEFOLD)) {
    size_t length = strlen(pattern);
    int r = strncmp(pattern, name, length);
    if (r == 0) {
      r = static_cast<unsigned char>(name[length]);
      if (r == '/') r = 0;
    }
    return r;
  }

  // A case-folded pattern can match a prefix of another byte length, so each
  // leading directory is compared whole. The prefixes grow, so once the
  // pattern sorts at or before one, no longer one can match.
  char *copy = xstrdup(name);
  int r;
  for (char *p = copy;; *p++ = '/') {
    p = strchr(p, '/');
    if (p) *p = '\0';
    r = mbscasecmp(pattern, copy);
    if (!p || r <= 0) break;
  }
  free(copy);
  return r;
}

const unsigned char *as_bytes(const char *s) { return reinterpret_cast<const unsigned char *>(s); }

int fold_byte(unsigned char c) { return isupper(c) ? tolower(c) : c; }

int single_byte_casecmp(const char *a, const char *b) {
  const unsigned char *p = as_bytes(a);
  const unsigned char *q = as_bytes(b);
  int ca, cb;
  do {
    ca = fold_byte(*p++);
    cb = fold_byte(*q++);
  } while (ca != '\0' && ca == cb);
  return ca - cb;
}

}  // namespace

size_t strnlen1(const char *text, size_t bound) {
  const void *end = memchr(text, '\0', bound);
  return end ? static_cast<const char *>(end) - text + 1 : bound;
}

int mbscasecmp(const char *a, const char *b) {
  if (a == b) return 0;
  if (MB_CUR_MAX == 1) return single_byte_casecmp(a, b);

  mbuiter_multi ia, ib;
  mbuiter_multi_init(&ia, a);
  mbuiter_multi_init(&ib, b);
  while (mbuiter_multi_avail(&ia) && mbuiter_multi_avail(&ib)) {
    int cmp = mb_casecmp(ia.current, ib.current);
    if (cmp != 0) return cmp;
    mbuiter_multi_advance(&ia);
    mbuiter_multi_advance(&ib);
  }
  if (mbuiter_multi_avail(&ia)) return 1;
  if (mbuiter_multi_avail(&ib)) return -1;
  return 0;
}

exclude *new_exclude() { return static_cast<exclude *>(xzalloc(sizeof(exclude))); }

void free_exclude(exclude *list) {
  for (exclude_segment *seg = list->head, *next; seg; seg = next) {
    next = seg->next;
    free_exclude_segment(seg);
  }
  for (size_t i = 0; i < list->file_buffer_count; i++) free(list->file_buffers[i]);
  free(list->file_buffers);
  free(list);
}

bool fnmatch_pattern_has_wildcards(const char *pattern, int options) {
  const char *specials = (options & FNM_NOESCAPE) ? "?*[]" : "\\?*[]";
  for (const char *p = pattern;;) {
    p += strcspn(p, specials);
    if (*p == '\0') return false;
    if (*p != '\\') return true;
    p++;
    if (*p) p++;
  }
}

void add_exclude(exclude *list, const char *text, int options) {
  exclude_segment *tail = list->tail;

  if ((options & EXCLUDE_WILDCARDS) && fnmatch_pattern_has_wildcards(text, options)) {
    if (!(tail && tail->type == exclude_pattern_segment &&
          (tail->options & EXCLUDE_INCLUDE) == (options & EXCLUDE_INCLUDE)))
      tail = new_exclude_segment(list, exclude_pattern_segment, options);
    if (tail->count == tail->capacity)
      tail->patterns = static_cast<exclude_pattern *>(
          x2nrealloc(tail->patterns, &tail->capacity, sizeof *tail->patterns));
    tail->patterns[tail->count++] = {text, options};
    return;
  }

  // The bits that change how a literal segment matches.
  constexpr int literal_bits = EXCLUDE_ANCHORED | EXCLUDE_INCLUDE | FNM_CASEFOLD | FNM_LEADING_DIR;
  if (!(tail && tail->type == exclude_literal_segment &&
        (tail->options & literal_bits) == (options & literal_bits)))
    tail = new_exclude_segment(list, exclude_literal_segment, options);
  char *copy = xstrdup(text);
  if ((options & (EXCLUDE_WILDCARDS | FNM_NOESCAPE)) == EXCLUDE_WILDCARDS) unescape_pattern(copy);
  void *stored = hash_insert(tail->table, copy);
  if (!stored) xalloc_die();
  if (stored != copy) free(copy);
}

int add_exclude_file(exclude_adder adder, exclude *list, const char *file_name, int options,
                     char line_end) {
  bool use_stdin = file_name[0] == '-' && file_name[1] == '\0';
  FILE *in = use_stdin ? stdin : fopen(file_name, "r");
  if (!in) return -1;

  char *buf = nullptr;
  size_t buf_alloc = 0;
  size_t buf_count = 0;
  for (int c; (c = getc(in)) != EOF;) {
    if (buf_count == buf_alloc) buf = static_cast<char *>(x2realloc(buf, &buf_alloc));
    buf[buf_count++] = static_cast<char>(c);
  }
  int error = 0;
  if (ferror(in)) error = errno;
  if (!use_stdin && fclose(in) != 0) error = errno;

  // The terminator after the data ends a last line that lacks its own.
  buf = static_cast<char *>(xrealloc(buf, buf_count + 1));
  buf[buf_count] = line_end;
  const char *limit = buf + buf_count + !(buf_count == 0 || buf[buf_count - 1] == line_end);

  bool trim = isspace(static_cast<unsigned char>(line_end));
  char *pattern = buf;
  for (char *p = buf; p < limit; p++) {
    if (*p != line_end) continue;
    char *end = p;
    if (trim)
      while (end > pattern && isspace(static_cast<unsigned char>(end[-1]))) end--;
    if (!(trim && end == pattern)) {
      *end = '\0';
      adder(list, pattern, options);
    }
    pattern = p + 1;
  }
  // The buffer stays with the list: pattern entries point into it. Without a list
  // the adder has kept copies of what it needs.
  if (!list) {
    free(buf);
  } else {
    if (list->file_buffer_count == list->file_buffer_capacity)
      list->file_buffers = static_cast<char **>(
          x2nrealloc(list->file_buffers, &list->file_buffer_capacity, sizeof *list->file_buffers));
    list->file_buffers[list->file_buffer_count++] = buf;
  }

  errno = error;
  return error ? -1 : 0;
}

bool exclude_fnmatch(const char *pattern, const char *name, int options) {
  int (*matcher)(const char *, const char *, int) =
      (options & EXCLUDE_WILDCARDS) ? fnmatch : fnmatch_no_wildcards;
  bool matched = matcher(pattern, name, options) == 0;
  if (!(options & EXCLUDE_ANCHORED))
    for (const char *p = name; *p && !matched; p++)
      if (*p == '/' && p[1] != '/') matched = matcher(pattern, p + 1, options) == 0;
  return matched;
}

bool excluded_file_name(const exclude *list, const char *name) {
  if (!list->head) return false;

  bool verdict_default = list->head->options & EXCLUDE_INCLUDE;
  bool verdict = verdict_default;
  char *buffer = nullptr;
  for (const exclude_segment *seg = list->head; seg && verdict == verdict_default;
       seg = seg->next) {
    switch (seg->type) {
      case exclude_literal_segment:
        if (!buffer) buffer = xcharalloc(strlen(name) + 1);
        verdict = excluded_file_name_p(seg, name, buffer);
        break;
      case exclude_pattern_segment:
        verdict = excluded_file_pattern_p(seg, name);
        break;
      default:
        abort();
    }
  }
  free(buffer);
  return verdict;
}
