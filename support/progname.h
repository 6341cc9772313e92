// The program name at the head of every diagnostic.
#ifndef SUPPORT_PROGNAME_H
#define SUPPORT_PROGNAME_H

extern char const *program_name;

// Sets program_name from argv[0] (unchanged, but for libtool's ".libs/lt-" wrappers)
// and keeps glibc's program_invocation_name equal to it, so error() prints the same head.
void set_program_name(char const *argv0);

// Makes name, exactly as given, the program name of every later diagnostic
// (--program-name).
void rename_program(char const *name);

#endif
