// Raw descriptor I/O that survives interruptions and huge counts, and descriptors kept off 0-2.
#ifndef SUPPORT_SAFE_IO_H
#define SUPPORT_SAFE_IO_H

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>

// The largest count handed to one read or write: some kernels refuse counts
// that do not fit a signed 32-bit number, and a multiple of 8192 keeps the
// transfers block aligned.
constexpr size_t SYS_BUFSIZE_MAX = 0x7fffe000;

// read and write, retried on EINTR and with a smaller count when the kernel
// refuses a huge one; -1 with errno on any other failure.
ssize_t safe_read(int fd, void *buf, size_t count);
ssize_t safe_write(int fd, void const *buf, size_t count);

// Writes all of buf; returns the bytes written, so a result below count is a
// failure and errno tells why (ENOSPC when a write made no progress).
size_t full_write(int fd, void const *buf, size_t count);

// A duplicate of fd numbered 3 or higher, or -1.
int dup_safer(int fd);

// Moves fd off 0, 1 and 2 (closing the original), so that a descriptor the
// program opens for itself cannot be mistaken for a standard stream.
int fd_safer(int fd);

// opendir whose stream never sits on descriptor 0, 1 or 2.
DIR *opendir_safer(char const *name);

#endif
