// The text printed by --version.
#ifndef SUPPORT_VERSION_ETC_H
#define SUPPORT_VERSION_ETC_H

#include <argp.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>

void version_etc_arn(FILE *stream, char const *command_name, char const *package,
                     char const *version, char const *const *authors, size_t n_authors);
void version_etc_ar(FILE *stream, char const *command_name, char const *package,
                    char const *version, char const *const *authors);
void version_etc_va(FILE *stream, char const *command_name, char const *package,
                    char const *version, va_list authors);
void version_etc(FILE *stream, char const *command_name, char const *package,
                 char const *version, /* char const *author1, ... */...);
void emit_bug_reporting_address();

// Installs version_etc_hook as the argument parser's --version hook.
void argp_version_setup(char const *name, char const *const *authors);
void version_etc_hook(FILE *stream, struct argp_state *state);

// The package and version every program of the project reports.
inline constexpr char const package_name[] = "YAX zunk";
inline constexpr char const package_version[] = "1.23";

#endif
