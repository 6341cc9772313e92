// Conversion of header texts between the locale's character set and UTF-8.
#ifndef SRC_UTF8_H
#define SRC_UTF8_H

// Converts the NUL-terminated input to UTF-8 (to_utf) or from UTF-8 into the locale's
// character set. On success *output is a new text. On failure the answer is false and
// *output is either untouched (no converter could be opened) or a new text holding the
// partial result, which the caller frees and replaces by the input.
bool utf8_convert(bool to_utf, char const *input, char **output);

// Whether no byte of the text has its high bit set.
bool string_ascii_p(char const *str);

#endif
