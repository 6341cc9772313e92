// Decimal text of integers, written into a small buffer of the caller's.
#include "support/inttostr.h"

static_assert(sizeof(uintmax_t) == 8 && sizeof(off_t) == 8,
              "the number buffer is sized for 64-bit values");

char *umaxtostr(uintmax_t value, char *buf) {
  char *p = buf + UINTMAX_STRSIZE_BOUND - 1;
  *p = '\0';
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return p;
}

char *imaxtostr(intmax_t value, char *buf) {
  char *p = buf + UINTMAX_STRSIZE_BOUND - 1;
  *p = '\0';
  if (value < 0) {
    // Digits come from the negative value itself: negating the most negative
    // value would overflow.
    do {
      *--p = static_cast<char>('0' - value % 10);
      value /= 10;
    } while (value != 0);
    *--p = '-';
  } else {
    do {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
  }
  return p;
}

char *offtostr(off_t value, char *buf) { return imaxtostr(value, buf); }
