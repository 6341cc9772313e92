// The status with which support routines end the program when they must stop at once.
#ifndef SUPPORT_EXITFAIL_H
#define SUPPORT_EXITFAIL_H

extern int exit_failure;

#endif
