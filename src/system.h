// System functions around the archive and the child processes the archiver starts.
#ifndef SRC_SYSTEM_H
#define SRC_SYSTEM_H

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "src/member.h"

extern struct stat archive_stat;  // status of the open archive, read once after opening
extern dev_t ar_dev;              // identity of a local regular-file archive; 0 unknown
extern ino_t ar_ino;
extern bool dev_null_output;           // records are counted but not written
extern pid_t global_pid;               // the running --to-command, -1 when there is none
extern struct sigaction pipe_handler;  // SIGPIPE action from before that command started

// fstat of the archive into archive_stat succeeded.
bool sys_get_archive_stat();
// Remembers the archive's identity so that it is never archived into itself.
void sys_save_archive_dev_ino();
bool sys_file_is_archive(zunk_stat_info const *p);
void sys_detect_dev_null_output();
// Writes the current record whole; the bytes written.
size_t sys_write_archive_buffer();

// The compression program as a child connected by a pipe: archive becomes the
// pipe; the child's process id.
pid_t sys_child_open_for_compress();
pid_t sys_child_open_for_uncompress();
// Waits for the compression child at the close of the archive; a failure is
// fatal, but for a death by SIGPIPE before the end of the archive was reached
// (eof false), which only means the archiver stopped reading early. False
// when the child could not be waited for.
bool sys_wait_for_child(pid_t pid, bool eof);

// Starts the --to-command for one member, described to it in ZUNK_* variables;
// the descriptor to write the member's data to.
int sys_exec_command(char const *file_name, int typechar, zunk_stat_info const *st);
// Waits for that command once its descriptor was closed.
void sys_wait_command();
// Runs the new-volume script for the given volume; a line it writes on ZUNK_FD
// replaces *archive_name when it succeeds. The script's exit status, or -1.
int sys_exec_info_script(char const **archive_name, int volume_number);
void sys_exec_checkpoint_script(char const *script_name, char const *archive_name,
                                int checkpoint_number);
// The interactive subshell of the volume prompt.
void sys_spawn_shell();

bool sys_compare_uid(struct stat const *a, struct stat const *b);
bool sys_compare_gid(struct stat const *a, struct stat const *b);
bool sys_compare_links(struct stat const *a, struct stat const *b);
// Truncates the file at its current offset.
int sys_truncate(int fd);
// A regular file, or nothing at all by that name.
bool is_regular_file(char const *name);
// Moves descriptor from to to; failures are fatal.
void xdup2(int from, int to);
// close of a pipe end, reported as "(pipe)".
void xclose(int fd);

#endif
