// Append (-r), update (-u) and concatenate (-A): new material after the end of an
// existing archive.
#ifndef SRC_UPDATE_H
#define SRC_UPDATE_H

// The whole append, update or concatenate operation.
void update_archive();

#endif
