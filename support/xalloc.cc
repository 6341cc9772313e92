// Allocation that never returns failure: exhaustion ends the program through xalloc_die.
#include "support/xalloc.h"

#include <error.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void (*fatal_exit_hook)();

void fatal_exit() {
  // The hook runs once: if it fails fatally itself, the second call goes
  // straight to the final message instead of recursing.
  if (void (*hook)() = fatal_exit_hook) {
    fatal_exit_hook = nullptr;
    hook();
  }
  error(0, 0, "%s", "Error is not recoverable: exiting now");
  exit(2);
}

namespace {
constexpr size_t size_max = SIZE_MAX;
// x2nrealloc stops growing at two thirds of the address space, so that the
// growth by half again cannot overflow.
constexpr size_t growth_limit = 0xAAAAAAAAAAAAAAAAull;
}  // namespace

void *xmalloc(size_t n) {
  void *p = malloc(n);
  if (!p && n != 0) xalloc_die();
  return p;
}

void *xrealloc(void *p, size_t n) {
  void *r = realloc(p, n);
  if (!r && n != 0) xalloc_die();
  return r;
}

void *xzalloc(size_t n) { return memset(xmalloc(n), 0, n); }

void *xcalloc(size_t count, size_t size) {
  if (count != 0 && size_max / size < count) xalloc_die();
  void *p = calloc(count, size);
  if (!p && count != 0) xalloc_die();
  return p;
}

void *xnmalloc(size_t count, size_t size) {
  if (size_max / size < count) xalloc_die();
  return xmalloc(count * size);
}

void *xnrealloc(void *p, size_t count, size_t size) {
  if (size_max / size < count) xalloc_die();
  return xrealloc(p, count * size);
}

void *x2nrealloc(void *p, size_t *count, size_t size) {
  size_t n = *count;
  if (!p) {
    if (n == 0) {
      n = 64 / size;
      if (n == 0) n = 1;
    }
    // A caller's starting count must not wrap the byte size into a small block.
    if (size_max / size < n) xalloc_die();
  } else {
    if (growth_limit / size <= n) xalloc_die();
    n += (n + 1) / 2;
  }
  *count = n;
  return xrealloc(p, n * size);
}

void *x2realloc(void *p, size_t *size) { return x2nrealloc(p, size, 1); }

char *xcharalloc(size_t n) { return static_cast<char *>(xmalloc(n)); }

void *xmemdup(const void *p, size_t n) { return memcpy(xmalloc(n), p, n); }

char *xstrdup(const char *s) { return static_cast<char *>(xmemdup(s, strlen(s) + 1)); }

size_t xsum(size_t a, size_t b) {
  size_t s = a + b;
  return s >= a ? s : size_max;
}

size_t xsum3(size_t a, size_t b, size_t c) { return xsum(xsum(a, b), c); }

size_t xsum4(size_t a, size_t b, size_t c, size_t d) { return xsum(xsum3(a, b, c), d); }

size_t xmax(size_t a, size_t b) { return a >= b ? a : b; }

namespace {
// Concatenates k string arguments without the platform formatter.
char *xstrcat(size_t k, va_list args) {
  va_list copy;
  va_copy(copy, args);
  size_t total = 0;
  for (size_t i = 0; i < k; i++) total = xsum(total, strlen(va_arg(copy, const char *)));
  va_end(copy);
  if (total == size_max || total > INT_MAX) {
    errno = EOVERFLOW;
    return nullptr;
  }
  char *result = xcharalloc(total + 1);
  char *p = result;
  for (size_t i = 0; i < k; i++) {
    const char *s = va_arg(args, const char *);
    size_t len = strlen(s);
    memcpy(p, s, len);
    p += len;
  }
  *p = '\0';
  return result;
}
}  // namespace

char *xvasprintf(const char *format, va_list args) {
  // Formats made only of "%s" conversions are common and need no formatter.
  size_t k = 0;
  const char *f = format;
  for (;; f += 2, k++) {
    if (f[0] == '\0') return xstrcat(k, args);
    if (f[0] != '%' || f[1] != 's') break;
  }
  char *result;
  if (vasprintf(&result, format, args) < 0) {
    if (errno == ENOMEM) xalloc_die();
    return nullptr;
  }
  return result;
}

char *xasprintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *result = xvasprintf(format, args);
  va_end(args);
  return result;
}

void xalloc_install_new_handler() { std::set_new_handler([] { xalloc_die(); }); }
