// The text printed by --version.
#include "support/version_etc.h"

#include "support/closeout.h"

namespace {
char const *program_canonical_name;
// Only the pointer is kept, so the array must outlive argument parsing; it must end in a null
// pointer, because the hook has its entries counted by version_etc_ar.
char const *const *program_authors;

constexpr int copyright_year = 2010;

void print_notice(FILE *stream) {
  fprintf(stream, "Copyright (C) %d The zunk developers.\n\n", copyright_year);
  fputs(
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n"
      "See the project's licence for the full terms.\n\n",
      stream);
}
}  // namespace

void version_etc_arn(FILE *stream, char const *command_name, char const *package,
                     char const *version, char const *const *authors, size_t n_authors) {
  // With "zunk", "YAX zunk" and "1.23" the line reads "zunk (YAX zunk) 1.23"; a null command_name
  // leaves "YAX zunk 1.23".
  if (command_name)
    fprintf(stream, "%s (%s) %s\n", command_name, package, version);
  else
    fprintf(stream, "%s %s\n", package, version);
  print_notice(stream);

  char const *const *a = authors;
  switch (n_authors) {
    case 0:
      break;
    case 1:
      fprintf(stream, "Written by %s.\n", a[0]);
      break;
    case 2:
      fprintf(stream, "Written by %s and %s.\n", a[0], a[1]);
      break;
    case 3:
      fprintf(stream, "Written by %s, %s, and %s.\n", a[0], a[1], a[2]);
      break;
    case 4:
      fprintf(stream, "Written by %s, %s, %s,\nand %s.\n", a[0], a[1], a[2], a[3]);
      break;
    case 5:
      fprintf(stream, "Written by %s, %s, %s,\n%s, and %s.\n", a[0], a[1], a[2], a[3], a[4]);
      break;
    case 6:
      fprintf(stream, "Written by %s, %s, %s,\n%s, %s, and %s.\n", a[0], a[1], a[2], a[3], a[4],
              a[5]);
      break;
    case 7:
      fprintf(stream, "Written by %s, %s, %s,\n%s, %s, %s, and %s.\n", a[0], a[1], a[2], a[3],
              a[4], a[5], a[6]);
      break;
    case 8:
      fprintf(stream, "Written by %s, %s, %s,\n%s, %s, %s, %s,\nand %s.\n", a[0], a[1], a[2],
              a[3], a[4], a[5], a[6], a[7]);
      break;
    case 9:
      fprintf(stream, "Written by %s, %s, %s,\n%s, %s, %s, %s,\n%s, and %s.\n", a[0], a[1], a[2],
              a[3], a[4], a[5], a[6], a[7], a[8]);
      break;
    // Ten or more authors: only the first nine entries are read, and the rest become "and others".
    default:
      fprintf(stream, "Written by %s, %s, %s,\n%s, %s, %s, %s,\n%s, %s, and others.\n", a[0],
              a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
      break;
  }
}

void version_etc_ar(FILE *stream, char const *command_name, char const *package,
                    char const *version, char const *const *authors) {
  // The count stops at the null terminator; a list holding only that gives 0, and no "Written by"
  // line.
  size_t n = 0;
  while (authors[n]) n++;
  version_etc_arn(stream, command_name, package, version, authors, n);
}

void version_etc_va(FILE *stream, char const *command_name, char const *package,
                    char const *version, va_list authors) {
  // Nine names are the most ever printed, and a tenth serves only to select "and others". Twelve
  // arguments therefore stop at n = 10, with no null stored, which is why the count is passed
  // along. Shorter lists must end in a null pointer.
  char const *list[10];
  size_t n = 0;
  while (n < 10 && (list[n] = va_arg(authors, char const *)) != nullptr) n++;
  version_etc_arn(stream, command_name, package, version, list, n);
}

void version_etc(FILE *stream, char const *command_name, char const *package,
                 char const *version, ...) {
  va_list authors;
  va_start(authors, version);
  version_etc_va(stream, command_name, package, version, authors);
  va_end(authors);
}

void emit_bug_reporting_address() {
  printf("\nReport bugs to the zunk developers through the project's issue tracker.\n");
}

void argp_version_setup(char const *name, char const *const *authors) {
  argp_program_version_hook = version_etc_hook;
  program_canonical_name = name;
  program_authors = authors;
}

void version_etc_hook(FILE *stream, struct argp_state *) {
  version_etc_ar(stream, program_canonical_name, package_name, package_version, program_authors);
  // The parser exits right after the hook; a version text lost on a full disk or a
  // closed pipe must not end with success.
  if (stream == stdout) close_stdout();
}
