// The create driver: files of the file system turned into archive members.
#ifndef SRC_CREATE_H
#define SRC_CREATE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct zunk_stat_info;

// Result of writing (or extracting, or passing over) a member's data.
enum dump_status {
  dump_status_ok = 0,
  dump_status_short = 1,  // a read error or a file that shrank: padded with zeros
  dump_status_fail = 2,   // the header could not be written
  dump_status_not_implemented = 3
};

// What an exclusion tag found in a directory asks for.
enum exclusion_tag_type {
  exclusion_tag_none = 0,
  exclusion_tag_contents = 1,  // the directory's header and the tag file only
  exclusion_tag_under = 2,     // the directory's header only
  exclusion_tag_all = 3        // nothing of the directory
};

// The -c operation: opens the archive, dumps every name, writes the end and closes.
void create_archive();

// Dumps one file, and for a directory everything below it.
void dump_file(char const *name, bool top_level, dev_t parent_device);

// Header and data of a regular file; fd is negative when the data need not be read.
enum dump_status dump_regular_file(int fd, zunk_stat_info *st);

// Reports the files with several links of which not every name was archived.
void check_links();

// Adds a tag (newest first). predicate, when given, must accept the tag file's path. A name
// that cannot be a file inside the directory (empty, only slashes, a "." or ".." component) is
// left out: it never matches.
void add_exclusion_tag(char const *name, enum exclusion_tag_type type,
                       bool (*predicate)(char const *name));

// The kind of the first tag present in the directory; *tag_file_name (when asked for) gets the
// tag's name.
enum exclusion_tag_type check_exclusion_tags(char const *dirname, char const **tag_file_name);

// "%s: contains a cache directory tag %s; %s" when verbose and the cachedir warning is on.
void exclusion_tag_warning(char const *dirname, char const *tagname, char const *message);

// Whether the file carries the Cache Directory Tagging signature.
bool cachedir_file_p(char const *name);

// Leaves *pstr ending in exactly one slash.
void ensure_slash(char **pstr);

// "%s: Unknown file type; file ignored".
void unknown_file_error(char const *name);

#endif
