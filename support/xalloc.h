// Allocation that never returns failure: exhaustion ends the program through xalloc_die.
#ifndef SUPPORT_XALLOC_H
#define SUPPORT_XALLOC_H

#include <cstdarg>
#include <cstddef>

// Run before the program ends on a fatal error; extraction stores its finishing step here.
extern void (*fatal_exit_hook)();

// Runs the hook, prints "Error is not recoverable: exiting now" and exits with status 2.
[[noreturn]] void fatal_exit();

// "memory exhausted", then fatal_exit. A program may supply its own instead: the
// remote tape server answers its client with an error reply.
[[noreturn]] void xalloc_die();

void *xmalloc(size_t n);
void *xrealloc(void *p, size_t n);
void *xzalloc(size_t n);
void *xcalloc(size_t count, size_t size);
void *xnmalloc(size_t count, size_t size);
void *xnrealloc(void *p, size_t count, size_t size);
void *x2nrealloc(void *p, size_t *count, size_t size);
void *x2realloc(void *p, size_t *size);
char *xcharalloc(size_t n);
void *xmemdup(const void *p, size_t n);
char *xstrdup(const char *s);
char *xasprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *xvasprintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

size_t xsum(size_t a, size_t b);
size_t xsum3(size_t a, size_t b, size_t c);
size_t xsum4(size_t a, size_t b, size_t c, size_t d);
size_t xmax(size_t a, size_t b);

// Routes failures of operator new to xalloc_die.
void xalloc_install_new_handler();

#endif
