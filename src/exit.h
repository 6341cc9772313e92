// The run status and the fatal-exit path shared by every module of the archiver.
#ifndef SRC_EXIT_H
#define SRC_EXIT_H

// Highest status reached so far: 0 success, 1 differences, 2 errors.
extern int exit_status;

// Raises exit_status to status; never lowers it.
void set_exit_status(int status);

// Run before the program ends on a fatal error; extraction stores its finishing step here.
extern void (*fatal_exit_hook)();

// Runs the hook, prints "Error is not recoverable: exiting now" and exits with status 2.
[[noreturn]] void fatal_exit();

#endif
