// System functions around the archive and the child processes the archiver starts.
#include "src/system.h"

#include <unistd.h>

#include <cstring>

#include "lib/rtapelib.h"
#include "src/buffer.h"
#include "src/header.h"
#include "src/settings.h"
#include "support/safe_io.h"

struct stat archive_stat;
dev_t ar_dev;
ino_t ar_ino;
bool dev_null_output;

namespace {

bool archive_is_local() { return archive < KOVI_BIAS; }

}  // namespace

bool sys_get_archive_stat() { return fstat(archive, &archive_stat) == 0; }

void sys_save_archive_dev_ino() {
  if (archive_is_local() && S_ISREG(archive_stat.st_mode)) {
    ar_dev = archive_stat.st_dev;
    ar_ino = archive_stat.st_ino;
  } else {
    ar_dev = 0;
  }
}

bool sys_file_is_archive(zunk_stat_info const *p) {
  return ar_dev && p->stat.st_dev == ar_dev && p->stat.st_ino == ar_ino;
}

void sys_detect_dev_null_output() {
  static char const dev_null[] = "/dev/null";
  struct stat dev_null_stat;
  dev_null_output =
      strcmp(archive_name_array[0], dev_null) == 0 ||
      (archive_is_local() && S_ISCHR(archive_stat.st_mode) && stat(dev_null, &dev_null_stat) == 0 &&
       archive_stat.st_dev == dev_null_stat.st_dev && archive_stat.st_ino == dev_null_stat.st_ino);
}

size_t sys_write_archive_buffer() {
  if (!archive_is_local())
    return kovi_write__(archive - KOVI_BIAS, record_start->buffer, record_size);
  return full_write(archive, record_start->buffer, record_size);
}

int sys_truncate(int fd) {
  off_t pos = lseek(fd, 0, SEEK_CUR);
  return pos < 0 ? -1 : ftruncate(fd, pos);
}
