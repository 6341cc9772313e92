// Checked closing of the standard streams, so a lost listing is never reported as success.
#ifndef SUPPORT_CLOSEOUT_H
#define SUPPORT_CLOSEOUT_H

#include <cstdio>

// 0 when everything written to stream reached it and it closed; EOF otherwise.
int close_stream(FILE *stream);

void close_stdout_set_file_name(char const *file);
void close_stdout_set_ignore_EPIPE(bool ignore);

// Closes standard output, then standard error; a failure ends the process with exit_failure.
void close_stdout();

#endif
