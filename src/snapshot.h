// The snapshot file of --listed-incremental: the directories of the last run, read and written.
#ifndef SRC_SNAPSHOT_H
#define SRC_SNAPSHOT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

struct directory;

// Open from the moment the names are gathered until the file is written back.
extern FILE *listed_incremental_stream;

// Opens the snapshot file and loads its directories and its reference time.
void read_directory_file();
// Rewrites the snapshot file in format 2 and closes it.
void write_directory_file();

// The readers of each format, on listed_incremental_stream.
void read_incr_db_01(int version, char const *initbuf);
void read_incr_db_2();

// Fields of format 2; each ends the program on a malformed field. read_num and
// read_unsigned_num answer false at the end of the file before any digit.
void read_timespec(FILE *fp, struct timespec *pval);
bool read_num(FILE *fp, uintmax_t max_val, uintmax_t *pval);
bool read_unsigned_num(int c, FILE *fp, uintmax_t max_val, uintmax_t *pval);
bool read_negative_num(FILE *fp, intmax_t min_val, intmax_t *pval);
// Appends one NUL-ended field (its NUL included) to stk; *pcount gets its length without the
// NUL. Answers the last byte read: 0, or EOF.
int read_obstack(FILE *fp, std::string &stk, size_t *pcount);

// One format-2 record; false once the stream has an error.
bool write_directory_file_entry(directory const *dir, FILE *fp);

#endif
