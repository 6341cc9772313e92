// Making sure descriptors 0, 1 and 2 are open before the program opens anything.
#ifndef LIB_STDOPEN_H
#define LIB_STDOPEN_H

// Opens each closed standard descriptor in the mode contrary to its use, so that
// reading or writing it fails instead of reaching a file of the program's own.
// True when all three are usable afterwards.
bool stdopen();

#endif
