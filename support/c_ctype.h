// Character classes of ASCII alone, unmoved by the locale: for texts with a fixed syntax.
#ifndef SUPPORT_C_CTYPE_H
#define SUPPORT_C_CTYPE_H

// Each takes a character as an int; values outside 0 ... 255 belong to no class.
inline bool c_isascii(int c) { return 0 <= c && c <= 127; }
inline bool c_isdigit(int c) { return '0' <= c && c <= '9'; }
inline bool c_islower(int c) { return 'a' <= c && c <= 'z'; }
inline bool c_isupper(int c) { return 'A' <= c && c <= 'Z'; }
inline bool c_isalpha(int c) { return c_islower(c) || c_isupper(c); }
inline bool c_isalnum(int c) { return c_isalpha(c) || c_isdigit(c); }
inline bool c_isblank(int c) { return c == ' ' || c == '\t'; }
inline bool c_iscntrl(int c) { return (0 <= c && c <= 31) || c == 127; }
inline bool c_isgraph(int c) { return 33 <= c && c <= 126; }
inline bool c_isprint(int c) { return 32 <= c && c <= 126; }
inline bool c_ispunct(int c) { return c_isgraph(c) && !c_isalnum(c); }
inline bool c_isspace(int c) { return (9 <= c && c <= 13) || c == ' '; }
inline bool c_isxdigit(int c) {
  return c_isdigit(c) || ('A' <= c && c <= 'F') || ('a' <= c && c <= 'f');
}
inline int c_tolower(int c) { return c_isupper(c) ? c - 'A' + 'a' : c; }
inline int c_toupper(int c) { return c_islower(c) ? c - 'a' + 'A' : c; }

#endif
