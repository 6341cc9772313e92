// Backup file names: simple ("name~") and numbered ("name.~N~"), chosen by word or VERSION_CONTROL.
#ifndef SUPPORT_BACKUPFILE_H
#define SUPPORT_BACKUPFILE_H

// The backup types; the global backup_type holds one of them.
enum backup_method {
  no_backups = 0,
  simple_backups = 1,
  numbered_existing_backups = 2,  // numbered when numbered backups already exist
  numbered_backups = 3
};

// The words accepted for a backup type, null-terminated, and their types.
extern char const *const backup_args[];
extern enum backup_method const backup_types[];

// The suffix of simple backups: "~" unless SIMPLE_BACKUP_SUFFIX or --suffix replaces it.
extern char const *simple_backup_suffix;

// The name under which file is backed up with the given type, as a new text,
// cut to fit the file system's name limit.
char *find_backup_file_name(char const *file, enum backup_method backup_type);

// The backup type of version, or of $VERSION_CONTROL when version is absent
// or empty; a bad word is reported with context and ends the program.
enum backup_method xget_version(char const *context, char const *version);
// The backup type of version; absent or empty gives numbered_existing_backups.
enum backup_method get_version(char const *context, char const *version);

#endif
