// Whether this process may unlink directories, and the privilege switches around it.
#ifndef SUPPORT_UNLINKDIR_H
#define SUPPORT_UNLINKDIR_H

// True unless the process runs with effective user id 0; computed once.
bool cannot_unlink_dir();

// No separate privilege for unlinking directories exists here: both answer -1.
int priv_set_remove_linkdir();
int priv_set_restore_linkdir();

#endif
