// Changing into a directory whose name is longer than the platform's path limit.
#ifndef SUPPORT_CHDIR_LONG_H
#define SUPPORT_CHDIR_LONG_H

// chdir, also for names too long for one system call: 0, or -1 with errno.
int chdir_long(char const *dir);

#endif
