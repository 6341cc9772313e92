// Decimal text of integers, written into a small buffer of the caller's.
#ifndef SUPPORT_INTTOSTR_H
#define SUPPORT_INTTOSTR_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Room for the 20 digits of the largest unsigned 64-bit value (or 19 digits
// and a minus sign) and the terminating NUL.
constexpr size_t UINTMAX_STRSIZE_BOUND = 21;

// Each writes the text right-aligned so that it ends at buf[20] and returns a
// pointer to its first character inside buf.
char *umaxtostr(uintmax_t value, char *buf);
char *imaxtostr(intmax_t value, char *buf);
char *offtostr(off_t value, char *buf);

#endif
