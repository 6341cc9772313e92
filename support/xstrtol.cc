// Unsigned number parsing with overflow detection and optional size suffixes.
#include "support/xstrtol.h"

#include <errno.h>

#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

// Parses an unsigned integer with an optional unit suffix and reports problems as flags that can
// be combined. xstrtoumax reads the digits, then apply_suffix chooses a multiplier and moves the
// end pointer past the suffix. The scaling functions saturate at UINTMAX_MAX, so an overflow never
// leaves a wrapped value.
int bkm_scale(uintmax_t *x, int scale_factor) {
  uintmax_t factor = static_cast<uintmax_t>(scale_factor);
  // Dividing first avoids a wrapped product: with 64 bits and factor 1024, 2^54 - 1 still fits and
  // 2^54 saturates. The zero test protects the division.
  if (factor != 0 && UINTMAX_MAX / factor < *x) {
    *x = UINTMAX_MAX;
    return LONGINT_OVERFLOW;
  }
  *x *= factor;
  return LONGINT_OK;
}

int bkm_scale_by_power(uintmax_t *x, int base, int power) {
  int err = LONGINT_OK;
  while (power--) err |= bkm_scale(x, base);
  // An overflow in any step survives the OR. power must not be negative, as the loop stops only at
  // zero.
  return err;
}

namespace {
// Applies the suffix at **p (already known to be among the valid ones).
int apply_suffix(uintmax_t *value, char **p, char const *valid_suffixes) {
  int base = 1024;
  int suffixes = 1;
  // A '0' in valid_suffixes enables two- and three-character suffixes: "2kB" gives 2000, "2KiB"
  // and "2k" give 2048. Without it one character is consumed.
  if (strchr(valid_suffixes, '0')) {
    // "KB"/"KD" mean powers of 1000; "KiB" keeps 1024.
    switch ((*p)[1]) {
      case 'i':
        if ((*p)[2] == 'B') suffixes += 2;
        break;
      case 'B':
      case 'D':
        base = 1000;
        suffixes++;
        break;
    }
  }
  int err;
  switch (**p) {
    case 'b': err = bkm_scale(value, 512); break;
    case 'B': err = bkm_scale(value, 1024); break;
    case 'c': err = LONGINT_OK; break;
    case 'w': err = bkm_scale(value, 2); break;
    case 'k': case 'K': err = bkm_scale_by_power(value, base, 1); break;
    case 'm': case 'M': err = bkm_scale_by_power(value, base, 2); break;
    case 'g': case 'G': err = bkm_scale_by_power(value, base, 3); break;
    case 't': case 'T': err = bkm_scale_by_power(value, base, 4); break;
    case 'P': err = bkm_scale_by_power(value, base, 5); break;
    case 'E': err = bkm_scale_by_power(value, base, 6); break;
    case 'Z': err = bkm_scale_by_power(value, base, 7); break;
    case 'Y': err = bkm_scale_by_power(value, base, 8); break;
    default: return -1;
  }
  *p += suffixes;
  return err;
}
}  // namespace

strtol_error xstrtoumax(char const *text, char **end, int base, uintmax_t *result,
                        char const *valid_suffixes) {
  if (base < 0 || base > 36) abort();
  char *t_end;
  char **p = end ? end : &t_end;
  int err = LONGINT_OK;

  char const *q = text;
  while (isspace(static_cast<unsigned char>(*q))) q++;
  // strtoumax would accept "-1" and wrap it to a huge value. This return leaves *end and *result
  // unwritten.
  if (*q == '-') return LONGINT_INVALID;

  errno = 0;
  uintmax_t value = strtoumax(text, p, base);
  if (*p == text) {
    // A bare suffix counts as one, so "k" can mean 1024. The **p test matters because strchr also
    // finds the terminating null, which would turn empty text into 1.
    if (valid_suffixes && **p && strchr(valid_suffixes, **p))
      value = 1;
    else
      return LONGINT_INVALID;
  } else if (errno != 0) {
    if (errno != ERANGE) return LONGINT_INVALID;
    // The value is already UINTMAX_MAX here; parsing goes on so that the suffix is still consumed.
    err = LONGINT_OVERFLOW;
  }

  if (!valid_suffixes) {
    *result = value;
    return static_cast<strtol_error>(err);
  }

  if (**p != '\0') {
    if (!strchr(valid_suffixes, **p)) {
      *result = value;
      return static_cast<strtol_error>(err | LONGINT_INVALID_SUFFIX_CHAR);
    }
    int overflow = apply_suffix(&value, p, valid_suffixes);
    if (overflow < 0) {
      *result = value;
      return static_cast<strtol_error>(err | LONGINT_INVALID_SUFFIX_CHAR);
    }
    err |= overflow;
    // Text after the suffix is flagged, yet the scaled value is stored: "2kx" yields 2048.
    if (**p != '\0') err |= LONGINT_INVALID_SUFFIX_CHAR;
  }
  *result = value;
  return static_cast<strtol_error>(err);
}
