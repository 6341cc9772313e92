// Counts of units as short human-readable text (10KiB, 1.5M, 1,234,567).
#ifndef SUPPORT_HUMAN_H
#define SUPPORT_HUMAN_H

#include <cstdint>

enum {
  HR_ROUND_UP = 0,
  HR_ROUND_NEAREST = 1,
  HR_ROUND_DOWN = 2,
  HR_GROUP_DIGITS = 0x4,
  HR_DROP_POINT_ZERO = 0x8,
  HR_AUTOSCALE = 0x10,
  HR_POWERS_OF_1024 = 0x20,
  HR_SPACE_BEFORE_UNIT = 0x40,
  HR_UNIT_LETTER = 0x80,
  HR_BYTE_SUFFIX = 0x100
};

// The digits end at this byte of the caller's buffer; the unit (up to a blank and
// three letters) and the NUL follow.
inline constexpr int HUMAN_READABLE_SUFFIX_POS = 230;
// The longest result: with a blank before the unit it takes one byte more than
// without, and the buffer must hold that too.
inline constexpr int LONGEST_HUMAN_READABLE = HUMAN_READABLE_SUFFIX_POS + 4;

// Writes n (counted in units of from_block_size) in units of to_block_size into buf
// (at least LONGEST_HUMAN_READABLE + 1 bytes); returns the text's first byte.
char *human_readable(uintmax_t n, char *buf, int opts, uintmax_t from_block_size,
                     uintmax_t to_block_size);

// Parses a block-size text (BLOCK_SIZE, BLOCKSIZE from the environment when
// size_text is null); 0 on success, a number-parse code otherwise.
int human_options(char const *size_text, int *opts, uintmax_t *block_size);

#endif
