// --pax-option: keyword deletion and overrides, the names and times of extended header
// members, and the name templates.
#ifndef SRC_PAX_OPTIONS_H
#define SRC_PAX_OPTIONS_H

#include <cstdint>

struct zunk_stat_info;

// Name templates of per-member and of global extended headers; null until set or first used.
extern char *exthdr_name;
extern char *globexthdr_name;
// The option texts of the fixed header times, null when not given, and the times they set.
extern char *exthdr_mtime_option;
extern int64_t exthdr_mtime;
extern char *globexthdr_mtime_option;
extern int64_t globexthdr_mtime;

// Decodes one --pax-option argument (cut in place; what is kept is copied). Bad items end
// the run with the usage status.
void xheader_set_option(char *string);

// Expands a name template: %d and %f the directory and last component of st's stored name
// (nothing without st), %p the process id, %n the number n, %% a percent sign. Trailing
// slashes are removed. A new text.
char *xheader_format_name(zunk_stat_info const *st, char const *fmt, uintmax_t n);

// The name of st's extended header, and of the next global header; new texts.
char *xheader_xhdr_name(zunk_stat_info const *st);
char *xheader_ghdr_name();

#endif
