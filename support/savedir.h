// Reading all the entry names of a directory into one buffer.
#ifndef SUPPORT_SAVEDIR_H
#define SUPPORT_SAVEDIR_H

#include <dirent.h>

// Each returns the names of the directory's entries but "." and "..", in the
// order the directory gives them, each followed by a NUL, and an empty name at
// the end; the caller frees the buffer. Null with errno on failure.
char *savedir(char const *dir);
// Reads the directory open on fd and closes the descriptor in every case: with the
// stream, or alone when no stream could be made on it.
char *fdsavedir(int fd);
// Reads and closes dirp; a null dirp (a failed open) gives null.
char *savedirstream(DIR *dirp);

#endif
