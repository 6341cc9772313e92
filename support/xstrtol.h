// Unsigned number parsing with overflow detection and optional size suffixes.
#ifndef SUPPORT_XSTRTOL_H
#define SUPPORT_XSTRTOL_H

#include <cstdint>

enum strtol_error {
  LONGINT_OK = 0,
  LONGINT_OVERFLOW = 1,
  LONGINT_INVALID_SUFFIX_CHAR = 2,
  LONGINT_INVALID_SUFFIX_CHAR_WITH_OVERFLOW = LONGINT_INVALID_SUFFIX_CHAR | LONGINT_OVERFLOW,
  LONGINT_INVALID = 4
};

// Parses text in base (0..36) into *result. A negative number is invalid.
// With valid_suffixes null, trailing characters are only reported through *end.
strtol_error xstrtoumax(char const *text, char **end, int base, uintmax_t *result,
                        char const *valid_suffixes);

// Multiply *x in place, saturating at the largest value; 1 (overflow) or 0.
int bkm_scale(uintmax_t *x, int scale_factor);
int bkm_scale_by_power(uintmax_t *x, int base, int power);

#endif
