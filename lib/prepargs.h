// Splitting the text of ZUNK_OPTIONS into words placed ahead of the command-line arguments.
#ifndef LIB_PREPARGS_H
#define LIB_PREPARGS_H

// Splits text into words at white space; a backslash makes the next character
// (white space and backslash included) part of the word, and a backslash that
// ends the text stands for itself. Copies the words into buffer, each followed
// by a NUL (strlen(text) + 1 bytes always suffice), stores their addresses in
// vector when it is not null, and returns the number of words.
int prepend_args(char const *text, char *buffer, char **vector);

// When text is not null, replaces *argv by a new vector: the old argv[0], the
// words of text, then the old arguments after argv[0] and the final null;
// *argc grows by the number of words. The new vector and the words are never freed.
void prepend_default_options(char const *text, int *argc, char ***argv);

#endif
