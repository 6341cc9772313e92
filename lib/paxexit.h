// Ending the process with the run's status.
#ifndef LIB_PAXEXIT_H
#define LIB_PAXEXIT_H

[[noreturn]] void pax_exit();

#endif
