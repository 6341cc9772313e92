// The run status and ending the process with it.
#ifndef LIB_PAXEXIT_H
#define LIB_PAXEXIT_H

// Highest status reached so far: 0 success, 1 differences, 2 errors.
extern int exit_status;

// Raises exit_status to status; never lowers it.
void set_exit_status(int status);

// Ends the process with the run's status.
[[noreturn]] void pax_exit();

#endif
