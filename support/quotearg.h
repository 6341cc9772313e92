// Quoting of names for messages and listings: styles, options and numbered result slots.
#ifndef SUPPORT_QUOTEARG_H
#define SUPPORT_QUOTEARG_H

#include <cstddef>
#include <cstdint>

// Quotes names in a chosen style, with an options record steering each call. Results go to a
// caller's buffer, a fresh allocation or a numbered slot whose storage is reused, so slot text
// lasts only until the next call with that number. A null record stands for one process-wide
// default, which the setters can change.
enum quoting_style {
  literal_quoting_style = 0,
  shell_quoting_style = 1,
  shell_always_quoting_style = 2,
  c_quoting_style = 3,
  c_maybe_quoting_style = 4,
  escape_quoting_style = 5,
  locale_quoting_style = 6,
  clocale_quoting_style = 7,
  custom_quoting_style = 8
};

enum quoting_flags {
  QUOTING_DROP_NULS = 0x1,
  QUOTING_BARE_IF_SAFE = 0x2,
  QUOTING_SPLIT_TRIGRAPHS = 0x4
};

// The eight style names, then a null entry; index = style.
extern char const *const quoting_style_args[];
extern enum quoting_style const quoting_style_vals[];

struct quoting_options {
  enum quoting_style style;
  int flags;
  // One bit per byte value, at bit c % 32 of word c / 32: ':' (58) is bit 26 of word 1.
  uint32_t quote_these_too[8];
  // Both quotes are kept as pointers, also in a clone, so their text must outlive the record.
  char const *left_quote;
  char const *right_quote;
};

struct quoting_options *clone_quoting_options(struct quoting_options *o);
enum quoting_style get_quoting_style(struct quoting_options const *o);
void set_quoting_style(struct quoting_options *o, enum quoting_style s);
int set_char_quoting(struct quoting_options *o, char c, int i);
int set_quoting_flags(struct quoting_options *o, int i);
void set_custom_quoting(struct quoting_options *o, char const *left_quote,
                        char const *right_quote);

// An argsize of SIZE_MAX means up to the NUL. The full length is returned even when cut short; a
// result of buffersize or more means no terminator was stored.
size_t quotearg_buffer(char *buffer, size_t buffersize, char const *arg, size_t argsize,
                       struct quoting_options const *o);
char *quotearg_alloc(char const *arg, size_t argsize, struct quoting_options const *o);
char *quotearg_alloc_mem(char const *arg, size_t argsize, size_t *size,
                         struct quoting_options const *o);
char *quotearg_n(int n, char const *arg);
char *quotearg_n_mem(int n, char const *arg, size_t argsize);
char *quotearg(char const *arg);
char *quotearg_mem(char const *arg, size_t argsize);
// Builds a fresh record, so the default's flags and marked bytes do not apply;
// custom_quoting_style aborts.
char *quotearg_n_style(int n, enum quoting_style s, char const *arg);
char *quotearg_n_style_mem(int n, enum quoting_style s, char const *arg, size_t argsize);
char *quotearg_style(enum quoting_style s, char const *arg);
char *quotearg_style_mem(enum quoting_style s, char const *arg, size_t argsize);
char *quotearg_char(char const *arg, char ch);
char *quotearg_char_mem(char const *arg, size_t argsize, char ch);
char *quotearg_colon(char const *arg);
char *quotearg_colon_mem(char const *arg, size_t argsize);
char *quotearg_n_custom(int n, char const *left_quote, char const *right_quote, char const *arg);
char *quotearg_n_custom_mem(int n, char const *left_quote, char const *right_quote,
                            char const *arg, size_t argsize);
char *quotearg_custom(char const *left_quote, char const *right_quote, char const *arg);
char *quotearg_custom_mem(char const *left_quote, char const *right_quote, char const *arg,
                          size_t argsize);
char const *quote_n(int n, char const *arg);
char const *quote(char const *arg);
// Every slot result handed out earlier becomes invalid.
void quotearg_free();

#endif
