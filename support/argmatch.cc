// Keyword arguments matched by unambiguous abbreviation against a table of words.
#include "support/argmatch.h"

#include <error.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/exitfail.h"
#include "support/quotearg.h"

namespace {
// Looks a word up in a null-terminated table that runs parallel to an array of values. argmatch
// yields an index or a negative code, and __xargmatch_internal turns a negative code into a
// message, the list of valid words and a call of the exit function. Values are compared as raw
// bytes, which is how synonyms are recognized.
void __argmatch_die() { exit(exit_failure); }

bool same_value(void const *vallist, size_t valsize, ptrdiff_t a, ptrdiff_t b) {
  char const *v = static_cast<char const *>(vallist);
  return memcmp(v + valsize * a, v + valsize * b, valsize) == 0;
}
}  // namespace

argmatch_exit_fn argmatch_die = __argmatch_die;

ptrdiff_t argmatch(char const *arg, char const *const *arglist, void const *vallist,
                   size_t valsize) {
  size_t arglen = strlen(arg);
  ptrdiff_t matchind = -1;
  bool ambiguous = false;

  for (ptrdiff_t i = 0; arglist[i]; i++) {
    if (strncmp(arglist[i], arg, arglen) != 0) continue;
    // An exact match wins even after an ambiguity was noted, so a word that is also a prefix of
    // others stays reachable.
    if (strlen(arglist[i]) == arglen) return i;
    // Against backup_args, "n" meets "none" and then "never", whose value differs: -2. Without
    // vallist, a second prefix match is ambiguous.
    if (matchind == -1)
      matchind = i;
    else if (!vallist || !same_value(vallist, valsize, matchind, i))
      ambiguous = true;
  }
  return ambiguous ? -2 : matchind;
}

void argmatch_invalid(char const *context, char const *value, ptrdiff_t problem) {
  char const *format =
      problem == -1 ? "invalid argument %s for %s" : "ambiguous argument %s for %s";
  error(0, 0, format, quotearg_n_style(0, locale_quoting_style, value), quote_n(1, context));
}

void argmatch_valid(char const *const *arglist, void const *vallist, size_t valsize) {
  fputs("Valid arguments are:", stderr);
  for (ptrdiff_t i = 0; arglist[i]; i++) {
    // Only neighbours are compared, so synonyms must be adjacent in the table to share a line.
    if (i == 0 || !same_value(vallist, valsize, i - 1, i))
      fprintf(stderr, "\n  - `%s'", arglist[i]);
    else
      fprintf(stderr, ", `%s'", arglist[i]);
  }
  putc('\n', stderr);
}

ptrdiff_t __xargmatch_internal(char const *context, char const *arg, char const *const *arglist,
                               void const *vallist, size_t valsize, argmatch_exit_fn exit_fn) {
  ptrdiff_t res = argmatch(arg, arglist, vallist, valsize);
  if (res >= 0) return res;
  argmatch_invalid(context, arg, res);
  argmatch_valid(arglist, vallist, valsize);
  // exit_fn must not return: XARGMATCH uses the result as an index.
  exit_fn();
  return -1;
}

char const *argmatch_to_argument(void const *value, char const *const *arglist,
                                 void const *vallist, size_t valsize) {
  char const *v = static_cast<char const *>(vallist);
  for (size_t i = 0; arglist[i]; i++)
    if (memcmp(value, v + valsize * i, valsize) == 0) return arglist[i];
  return nullptr;
}
