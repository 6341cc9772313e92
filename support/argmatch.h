// Keyword arguments matched by unambiguous abbreviation against a table of words.
#ifndef SUPPORT_ARGMATCH_H
#define SUPPORT_ARGMATCH_H

#include <cstddef>

// Index of the word matching arg: exact, or the only prefix match (prefix matches of
// synonyms, whose values compare equal, count as one); -1 none, -2 ambiguous.
ptrdiff_t argmatch(char const *arg, char const *const *arglist, void const *vallist,
                   size_t valsize);

// "invalid argument %s for %s" (problem -1) or "ambiguous argument %s for %s" (-2).
void argmatch_invalid(char const *context, char const *value, ptrdiff_t problem);

// "Valid arguments are:" and the words, synonyms on one line.
void argmatch_valid(char const *const *arglist, void const *vallist, size_t valsize);

using argmatch_exit_fn = void (*)();
// Called after an invalid argument was reported; by default it exits with exit_failure.
extern argmatch_exit_fn argmatch_die;

ptrdiff_t __xargmatch_internal(char const *context, char const *arg, char const *const *arglist,
                               void const *vallist, size_t valsize, argmatch_exit_fn exit_fn);

// The first word whose value equals value, or null.
char const *argmatch_to_argument(void const *value, char const *const *arglist,
                                 void const *vallist, size_t valsize);

// The value matching arg; reports and exits on failure.
#define XARGMATCH(Context, Arg, Arglist, Vallist)                                         \
  ((Vallist)[__xargmatch_internal(Context, Arg, Arglist, (void const *)(Vallist),        \
                                  sizeof *(Vallist), argmatch_die)])

#endif
