// Backup file names: simple ("name~") and numbered ("name.~N~"), chosen by word or VERSION_CONTROL.
#include "support/backupfile.h"

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/argmatch.h"
#include "support/dirname.h"
#include "support/safe_io.h"
#include "support/xalloc.h"

char const *simple_backup_suffix = "~";

char const *const backup_args[] = {"none", "off",      "simple", "never", "existing",
                                   "nil",  "numbered", "t",      nullptr};

enum backup_method const backup_types[] = {no_backups,
                                           no_backups,
                                           simple_backups,
                                           simple_backups,
                                           numbered_existing_backups,
                                           numbered_existing_backups,
                                           numbered_backups,
                                           numbered_backups};

namespace {
// Name limits: every file system keeps 14 bytes; most keep 255, and longer
// bases are checked against the directory itself.
constexpr size_t short_name_max = 14;
constexpr size_t long_name_max = 255;

// Room for the numbered suffix ".~N~" in the first guess at the buffer size.
constexpr size_t numbered_suffix_guess = 9;

enum numbered_backup_result {
  BACKUP_IS_SAME_LENGTH,  // the numbered name is complete as it stands
  BACKUP_IS_LONGER,       // the highest number was all 9s and grew a digit
  BACKUP_IS_NEW           // no numbered backup exists yet
};

// Cuts the base of file (filelen bytes before any suffix) so that it fits the
// directory's name limit, ending it in e.
void check_extension(char *file, size_t filelen, char e) {
  char *base = last_component(file);
  size_t baselen = base_len(base);
  size_t baselen_max = long_name_max;
  if (short_name_max < baselen) {
    // Ask the directory: the base is swapped for "." for the call.
    char tmp[sizeof "."];
    memcpy(tmp, base, sizeof ".");
    strcpy(base, ".");
    errno = 0;
    long name_max = pathconf(file, _PC_NAME_MAX);
    memcpy(base, tmp, sizeof ".");
    if (0 <= name_max)
      baselen_max = name_max;
    else if (errno == 0)
      baselen_max = SIZE_MAX;  // no limit
  }
  if (baselen_max < baselen) {
    baselen = file + filelen - base;
    if (baselen_max <= baselen) baselen = baselen_max - 1;
    base[baselen] = e;
    base[baselen + 1] = '\0';
  }
}

bool is_digit(char c) { return '0' <= c && c <= '9'; }

// Sets the suffix of *buffer (the file name, filelen bytes) to the number after
// the highest numbered backup in the file's directory.
numbered_backup_result numbered_backup(char **buffer, size_t *buffer_size, size_t filelen) {
  char *buf = *buffer;
  char *base = last_component(buf);
  size_t base_offset = base - buf;
  size_t baselen = base_len(base);

  // Open the directory through the name itself, the base swapped for ".".
  char tmp[sizeof "."];
  memcpy(tmp, base, sizeof ".");
  strcpy(base, ".");
  DIR *dirp = opendir_safer(buf);
  memcpy(base, tmp, sizeof ".");
  strcpy(base + baselen, ".~1~");
  if (!dirp) return BACKUP_IS_NEW;

  numbered_backup_result result = BACKUP_IS_NEW;
  size_t versionlenmax = 1;
  struct dirent const *dp;
  while ((dp = readdir(dirp)) != nullptr) {
    if (dp->d_ino == 0 || strlen(dp->d_name) < baselen + 4) continue;
    if (memcmp(buf + base_offset, dp->d_name, baselen + 2) != 0) continue;

    char const *p = dp->d_name + baselen + 2;
    if (!('1' <= *p && *p <= '9')) continue;
    bool all_9s = *p == '9';
    size_t versionlen;
    for (versionlen = 1; is_digit(p[versionlen]); versionlen++) all_9s &= p[versionlen] == '9';
    if (!(p[versionlen] == '~' && !p[versionlen + 1] &&
          (versionlenmax < versionlen ||
           (versionlenmax == versionlen && memcmp(buf + filelen + 2, p, versionlen) <= 0))))
      continue;

    // This number is the highest so far: the backup takes the next one. A
    // leading '0' gives a number of 9s room to carry.
    versionlenmax = all_9s + versionlen;
    result = all_9s ? BACKUP_IS_LONGER : BACKUP_IS_SAME_LENGTH;
    size_t new_buflen = filelen + 2 + versionlenmax + 1;
    if (*buffer_size <= new_buflen) {
      buf = static_cast<char *>(xrealloc(buf, new_buflen * 2));
      *buffer_size = new_buflen * 2;
    }
    char *q = buf + filelen;
    *q++ = '.';
    *q++ = '~';
    *q = '0';
    q += all_9s;
    memcpy(q, p, versionlen + 2);

    q += versionlen;
    while (*--q == '9') *q = '0';
    ++*q;
  }
  closedir(dirp);
  *buffer = buf;
  return result;
}
}  // namespace

char *find_backup_file_name(char const *file, enum backup_method backup_type) {
  size_t filelen = strlen(file);
  size_t simple_backup_suffix_size = strlen(simple_backup_suffix) + 1;
  size_t suffix_size_guess = simple_backup_suffix_size > numbered_suffix_guess
                                 ? simple_backup_suffix_size
                                 : numbered_suffix_guess;
  size_t ssize = filelen + suffix_size_guess + 1;
  char *s = static_cast<char *>(xmalloc(ssize));
  memcpy(s, file, filelen + 1);

  bool simple = true;
  if (backup_type != simple_backups) {
    switch (numbered_backup(&s, &ssize, filelen)) {
      case BACKUP_IS_SAME_LENGTH:
        return s;
      case BACKUP_IS_LONGER:
        simple = false;
        break;
      case BACKUP_IS_NEW:
        simple = backup_type == numbered_existing_backups;
        break;
    }
  }
  if (simple) strcpy(s + filelen, simple_backup_suffix);
  check_extension(s, filelen, '~');
  return s;
}

enum backup_method get_version(char const *context, char const *version) {
  if (!version || !*version) return numbered_existing_backups;
  return XARGMATCH(context, version, backup_args, backup_types);
}

enum backup_method xget_version(char const *context, char const *version) {
  if (version && *version) return get_version(context, version);
  return get_version("$VERSION_CONTROL", getenv("VERSION_CONTROL"));
}
