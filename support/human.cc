// Counts of units as short human-readable text (10KiB, 1.5M, 1,234,567).
#include "support/human.h"

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/argmatch.h"
#include "support/xstrtol.h"

namespace {
// Indexed by exponent. Slot 0 is a placeholder, since the suffix code writes a letter only for a
// nonzero exponent.
constexpr char power_letter[] = {0, 'K', 'M', 'G', 'T', 'P', 'E', 'Z', 'Y'};
constexpr int max_exponent = 8;

// Rounds by hand for up and down, and leaves nearest to printf. The cast truncates, so 2.3 gives u
// = 2, and rounding up adds 1 because 2 differs from 2.3. Values from UINTMAX_MAX upward pass
// unchanged because casting them would be undefined.
long double adjust_value(int rounding, long double value) {
  if (rounding != HR_ROUND_NEAREST && value < static_cast<long double>(UINTMAX_MAX)) {
    uintmax_t u = static_cast<uintmax_t>(value);
    value = u + (rounding == HR_ROUND_UP && u != value);
  }
  return value;
}

// Regroups the count digits ending just before number + numberlen; returns the new start.
char *group_number(char *number, size_t numberlen, char const *grouping, char const *sep) {
  // Works from the right on a copy, because the separators push digits left over the original
  // text. With grouping "\3" and ",", 1234567 becomes 567, then 234, then 1, giving 1,234,567. The
  // end stays put, so the caller needs spare room before number.
  size_t seplen = strlen(sep);
  char buf[LONGEST_HUMAN_READABLE + 1];
  size_t i = numberlen;
  size_t grouplen = SIZE_MAX;
  memcpy(buf, number, numberlen);
  char *d = number + numberlen;
  for (;;) {
    unsigned char g = *grouping;
    if (g) {
      // As in lconv, each byte is the size of the next group to the left. A value of 127 takes all
      // the remaining digits as one group. The terminating zero byte is not stepped over, so the
      // last size repeats; an empty grouping leaves SIZE_MAX, which the clamp below turns into one
      // undivided group.
      grouplen = g < 127 ? g : i;
      grouping++;
    }
    if (grouplen > i) grouplen = i;
    d -= grouplen;
    i -= grouplen;
    memcpy(d, buf + i, grouplen);
    if (i == 0) return d;
    d -= seplen;
    memcpy(d, sep, seplen);
  }
}

// Writes the decimal digits of amount backwards ending before p.
char *write_digits(char *p, uintmax_t amount) {
  // The body runs before the test, so 0 still yields one digit.
  do *--p = static_cast<char>('0' + amount % 10);
  while ((amount /= 10) != 0);
  return p;
}
}  // namespace

char *human_readable(uintmax_t n, char *buf, int opts, uintmax_t from_block_size,
                     uintmax_t to_block_size) {
  int inexact_style = opts & (HR_ROUND_NEAREST | HR_ROUND_DOWN | HR_ROUND_UP);
  unsigned base = opts & HR_POWERS_OF_1024 ? 1024 : 1000;
  // Stays -1 unless autoscaling picks a power; the suffix code then derives the unit from
  // to_block_size instead.
  int exponent = -1;
  int exponent_max = max_exponent;

  char const *decimal_point = ".";
  size_t decimal_pointlen = 1;
  char const *grouping = "";
  char const *thousands_sep = "";
  struct lconv const *l = localeconv();
  size_t pointlen = strlen(l->decimal_point);
  // An empty or overlong decimal point falls back to ".", and an overlong thousands separator to
  // none, which bounds the room the text takes in buf.
  if (0 < pointlen && pointlen <= 5) {
    decimal_point = l->decimal_point;
    decimal_pointlen = pointlen;
  }
  grouping = l->grouping;
  if (strlen(l->thousands_sep) <= 5) thousands_sep = l->thousands_sep;

  char *psuffix = buf + HUMAN_READABLE_SUFFIX_POS;
  char *p = psuffix;

  uintmax_t amount;
  // The fraction is kept as one decimal digit in tenths, plus rounding for what lies below it: 0
  // nothing, 1 less than half a tenth, 2 exactly half, 3 more than half.
  int tenths = 0;
  int rounding = 0;

  if (to_block_size <= from_block_size) {
    if (from_block_size % to_block_size == 0) {
      uintmax_t multiplier = from_block_size / to_block_size;
      amount = n * multiplier;
      // Dividing back detects a wrapped product; on overflow control falls through to the long
      // double path.
      if (amount / multiplier == n) goto use_integer_arithmetic;
    }
  } else if (from_block_size != 0 && to_block_size % from_block_size == 0) {
    uintmax_t divisor = to_block_size / from_block_size;
    uintmax_t r10 = (n % divisor) * 10;
    uintmax_t r2 = (r10 % divisor) * 2;
    amount = n / divisor;
    tenths = static_cast<int>(r10 / divisor);
    // For n = 1500 bytes in units of 1024, the remainder 476 gives r10 = 4760, so tenths = 4 with
    // 664 left; doubled, that is 1328, above 1024, so rounding = 3.
    rounding = r2 < divisor ? 0 < r2 : 2 + (divisor < r2);
    goto use_integer_arithmetic;
  }

  {
    // No exact way: long double arithmetic.
    long double dto_block_size = to_block_size;
    long double damt = n * (from_block_size / dto_block_size);
    size_t buflen;
    size_t nonintegerlen;
    if (!(opts & HR_AUTOSCALE)) {
      snprintf(buf, LONGEST_HUMAN_READABLE + 1, "%.0Lf", adjust_value(inexact_style, damt));
      buflen = strlen(buf);
      nonintegerlen = 0;
    } else {
      long double e = 1;
      exponent = 0;
      // The body runs at least once, so exponent is at least 1 here, and it stops at the last
      // entry of power_letter.
      do {
        e *= base;
        exponent++;
      } while (e * base <= damt && exponent < exponent_max);
      damt /= e;
      snprintf(buf, LONGEST_HUMAN_READABLE + 1, "%.1Lf", adjust_value(inexact_style, damt));
      buflen = strlen(buf);
      nonintegerlen = decimal_pointlen + 1;
      // The fraction is kept only while the integer part is short. In powers of 1024, "12.3" is 4
      // bytes against a limit of 3, so it is printed again as a whole number.
      if (1 + nonintegerlen + !(opts & HR_POWERS_OF_1024) < buflen ||
          ((opts & HR_DROP_POINT_ZERO) && buf[buflen - 1] == '0')) {
        snprintf(buf, LONGEST_HUMAN_READABLE + 1, "%.0Lf",
                 adjust_value(inexact_style, damt * 10) / 10);
        buflen = strlen(buf);
        nonintegerlen = 0;
      }
    }
    p = psuffix - buflen;
    // Source and target lie in the same buffer and may overlap, hence memmove.
    memmove(p, buf, buflen);
    char *integerlim = p + buflen - nonintegerlen;
    if (opts & HR_GROUP_DIGITS) p = group_number(p, integerlim - p, grouping, thousands_sep);
    goto do_suffix;
  }

// The text is built backwards from the suffix position: fraction digit, decimal point, then
// integer digits.
use_integer_arithmetic : {
  char *integerlim = p;
  if (opts & HR_AUTOSCALE) {
    exponent = 0;
    if (base <= amount) {
      do {
        // Each division feeds the old tenths and rounding into the new ones, so nothing below the
        // last digit is forgotten. 1536 in powers of 1024 gives r10 = 5120, hence amount 1, tenths
        // 5, rounding 0: 1.5.
        unsigned r10 = static_cast<unsigned>((amount % base) * 10 + tenths);
        unsigned r2 = (r10 % base) * 2 + (rounding >> 1);
        amount /= base;
        tenths = static_cast<int>(r10 / base);
        rounding = r2 < base ? (r2 + rounding) != 0 : 2 + (base < r2 + rounding);
        exponent++;
      } while (base <= amount && exponent < exponent_max);

      if (amount < 10) {
        // Nearest sends an exact half to the even digit: rounding 3 goes up at once, rounding 2
        // only when tenths is odd.
        if (inexact_style == HR_ROUND_NEAREST ? 2 < rounding + (tenths & 1)
                                              : inexact_style == HR_ROUND_UP && 0 < rounding) {
          tenths++;
          rounding = 0;
          // The carry can lift amount to 10, and then the test below prints no fraction. 10239
          // bytes rounded up go from 9.9 to 10K.
          if (tenths == 10) {
            amount++;
            tenths = 0;
          }
        }
        if (amount < 10 && (tenths || !(opts & HR_DROP_POINT_ZERO))) {
          *--p = static_cast<char>('0' + tenths);
          p -= decimal_pointlen;
          memcpy(p, decimal_point, decimal_pointlen);
          // The fraction is already rounded and printed, so the whole-number rounding below must
          // find nothing left.
          tenths = rounding = 0;
        }
      }
    }
  }
  integerlim = p;

  // Same rule for whole numbers: 2.5 goes to 2 and 3.5 to 4 under nearest, while rounding up
  // reacts to any remainder.
  if (inexact_style == HR_ROUND_NEAREST ? 5 < tenths + (0 < rounding + (amount & 1))
                                        : inexact_style == HR_ROUND_UP && 0 < tenths + rounding) {
    amount++;
    // Rounding can reach the next power: 1048575 bytes rounded up become 1024K, which is rewritten
    // as 1.0M, or 1M when a zero fraction is dropped.
    if ((opts & HR_AUTOSCALE) && amount == base && exponent < exponent_max) {
      exponent++;
      if (!(opts & HR_DROP_POINT_ZERO)) {
        *--p = '0';
        p -= decimal_pointlen;
        memcpy(p, decimal_point, decimal_pointlen);
      }
      amount = 1;
    }
  }
  // Marks the end of the integer digits, so grouping leaves a fraction to their right alone.
  integerlim = p;
  p = write_digits(p, amount);
  if (opts & HR_GROUP_DIGITS) p = group_number(p, integerlim - p, grouping, thousands_sep);
}

do_suffix:
  if (opts & HR_UNIT_LETTER) {
    if (exponent < 0) {
      uintmax_t power;
      exponent = 0;
      // Counts the powers needed to reach to_block_size: 1 gives no letter, 1048576 takes two
      // steps of 1024 and gives M.
      for (power = 1; power < to_block_size; power *= base)
        if (++exponent == exponent_max) break;
    }
    if ((exponent || (opts & HR_BYTE_SUFFIX)) && (opts & HR_SPACE_BEFORE_UNIT)) *psuffix++ = ' ';
    if (exponent)
      *psuffix++ = (!(opts & HR_POWERS_OF_1024) && exponent == 1) ? 'k' : power_letter[exponent];
    if (opts & HR_BYTE_SUFFIX) {
      // The "i" appears only together with the B, so powers of 1024 read 10K or 10KiB.
      if ((opts & HR_POWERS_OF_1024) && exponent) *psuffix++ = 'i';
      *psuffix++ = 'B';
    }
  }
  *psuffix = '\0';
  return p;
}

namespace {
char const *const block_size_args[] = {"human-readable", "si", nullptr};
// Entries run parallel to block_size_args, because the index argmatch returns selects from this
// table.
int const block_size_opts[] = {HR_AUTOSCALE + HR_POWERS_OF_1024 + HR_UNIT_LETTER,
                               HR_AUTOSCALE + HR_UNIT_LETTER};

uintmax_t default_block_size() { return getenv("POSIXLY_CORRECT") ? 512 : 1024; }

// The argument wins over BLOCK_SIZE, which wins over BLOCKSIZE; with none of them the default size
// applies without options.
int humblock(char const *size_text, uintmax_t *block_size, int *options) {
  int opts = 0;
  if (!size_text && !(size_text = getenv("BLOCK_SIZE")) && !(size_text = getenv("BLOCKSIZE"))) {
    *block_size = default_block_size();
  } else {
    // A leading apostrophe asks for digit grouping, and the rest is parsed as usual.
    if (*size_text == '\'') {
      opts |= HR_GROUP_DIGITS;
      size_text++;
    }
    ptrdiff_t i = argmatch(size_text, block_size_args, block_size_opts, sizeof *block_size_opts);
    if (i >= 0) {
      opts |= block_size_opts[i];
      *block_size = 1;
    } else {
      char *ptr;
      strtol_error e = xstrtoumax(size_text, &ptr, 0, block_size, "eEgGkKmMpPtTyYzZ0");
      if (e != LONGINT_OK) {
        *options = 0;
        return e;
      }
      // Looks for a digit before the end of the parsed text. "1M" has one and sets no unit
      // options. A bare unit has none, so the output shows it: "M" and "MiB" select powers of
      // 1024, while "MB" leaves powers of 1000.
      for (; !('0' <= *size_text && *size_text <= '9'); size_text++)
        if (size_text == ptr) {
          opts |= HR_UNIT_LETTER;
          if (ptr[-1] == 'B') {
            opts |= HR_BYTE_SUFFIX;
            if (ptr[-2] != 'i') break;
          }
          opts |= HR_POWERS_OF_1024;
          break;
        }
    }
  }
  *options = opts;
  return LONGINT_OK;
}
}  // namespace

int human_options(char const *size_text, int *opts, uintmax_t *block_size) {
  int e = humblock(size_text, block_size, opts);
  // human_readable divides by the block size, so a zero is replaced even though the result reports
  // an invalid size.
  if (*block_size == 0) {
    *block_size = default_block_size();
    e = LONGINT_INVALID;
  }
  return e;
}
