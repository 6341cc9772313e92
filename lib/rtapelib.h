// The remote tape client: archives named [user@]host:file, worked through a remote shell and kovi.
#ifndef LIB_RTAPELIB_H
#define LIB_RTAPELIB_H

#include <sys/types.h>

#include <cstddef>

// The first colon of the name last given to kovi_is_remote_name, or null.
extern char const *kovi_dev_name__;

// The client's own settings, set by the option decoder: --force-local makes every
// name local; --kovi-command is the server the remote shell runs on the host.
extern bool force_local_option;
extern char const *kovi_command;  // DEFAULT_KOVI_COMMAND

// Whether an archive name designates a remote archive: not with --force-local,
// and only when the name has a colon that is not its first character with no
// '/' in front of it (so /mnt/a:b and ./a:b stay local files).
bool kovi_is_remote_name(char const *name);

// Each routine fails with -1 and errno set unless said otherwise. Every routine
// but the open takes the connection slot, that is the handle minus the bias.

// Starts the remote shell and opens the file on the remote host; the slot plus
// bias on success. remote_shell null means the default remote shell.
int kovi_open__(char const *file_name, int oflag, int bias, char const *remote_shell);
// The reply's value (0); the connection is given up in any case.
int kovi_close__(int slot);
// The bytes read, 0 at the end of the file.
ssize_t kovi_read__(int slot, void *buffer, size_t length);
// The bytes written: the length on success, the server's smaller count when
// its write stopped early (the connection stays open), 0 when the request or
// its reply failed, the count that went out when the data could not all be sent.
size_t kovi_write__(int slot, void const *buffer, size_t length);
// The new offset; whence is 0, 1 or 2.
off_t kovi_lseek__(int slot, off_t offset, int whence);
// MTIOCTOP and MTIOCGET; any other request fails with EOPNOTSUPP.
int kovi_ioctl__(int slot, unsigned long request, void *argument);

#endif
