// Multi-volume archives, volume labels and the totals of a run.
#ifndef SRC_VOLUME_H
#define SRC_VOLUME_H

#include <sys/types.h>

#include <cstdint>
#include <ctime>

extern struct timespec start_time;
extern struct timespec volume_start_time;
extern struct timespec last_stat_time;
extern double duration;  // seconds the archive has been worked, for the totals' rates

struct zunk_stat_info;

// The label found on the current volume, or none.
extern char *volume_label;

// What the continuation header of the current volume says: the continued file's name, the
// bytes of it stored from here on, and where in the file this volume's part begins.
extern char *continued_file_name;
extern uint64_t continued_file_size;
extern uint64_t continued_file_offset;

// The label without its " Volume N" suffix (a new text), or none.
char *drop_volume_label_suffix(char const *label);

// Bookkeeping of the member whose data is being copied, for continuation headers.
extern char *save_name;
extern off_t save_totsize;
extern off_t save_sizeleft;
void mv_begin(zunk_stat_info *st);
void mv_end();
void mv_total_size(off_t size);
void mv_size_left(off_t size);

void set_start_time();
void set_volume_start_time();
void compute_duration();

// The totals report on standard error; safe to call from a signal handler.
void print_total_stats();

#endif
