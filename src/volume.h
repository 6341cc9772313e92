// Multi-volume archives, volume labels and the totals of a run.
#ifndef SRC_VOLUME_H
#define SRC_VOLUME_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

extern struct timespec start_time;
extern struct timespec volume_start_time;
extern struct timespec last_stat_time;
extern double duration;  // seconds the archive has been worked, for the totals' rates

struct zunk_stat_info;

// Volume numbers: across runs (kept in the --volno-file file), and within this run.
extern int global_volno;
extern int volno;

// The label found on the current volume, or none.
extern char *volume_label;

// What the continuation header of the current volume says: the continued file's name, the
// bytes of it stored from here on, and where in the file this volume's part begins.
extern char *continued_file_name;
extern uint64_t continued_file_size;
extern uint64_t continued_file_offset;

// The label without its " Volume N" suffix (a new text), or none.
char *drop_volume_label_suffix(char const *label);
// The label matches the --label pattern, whole or (with -M) without its suffix.
bool check_label_pattern(char const *label);

// Bookkeeping of the member whose data is being copied, for continuation headers.
extern char *save_name;
extern off_t save_totsize;
extern off_t save_sizeleft;
// The same, taken at the last record boundary; the name is made safe.
extern char *real_s_name;
extern off_t real_s_totsize;
extern off_t real_s_sizeleft;
void mv_begin(zunk_stat_info *st);
void mv_end();
void mv_total_size(off_t size);
void mv_size_left(off_t size);
void multi_volume_sync();

// The record hooks that switch volumes; open_archive installs them for every run.
void yax_flush_read();
void yax_flush_write(size_t level);

// Closes the volume, finds and opens the next one (mode: the access mode).
bool new_volume(int mode);
// Reading: opens the next volume and checks its headers.
bool try_new_volume();
// The interactive volume prompt, answered from input.
void change_tape_menu(FILE *input);

// Volume labels: written at the open for writing, checked at the open for reading.
void write_volume_label();
void match_volume_label();

// The volume-number file.
void init_volume_number();
void closeout_volume_number();
void increase_volume_number();

void set_start_time();
void set_volume_start_time();
void compute_duration();

// The totals report on standard error; safe to call from a signal handler: it
// neither allocates nor uses stdio, and writes with one write(2).
void print_total_stats();
// One totals line on stream, in the same way.
void print_stats(FILE *stream, char const *text, double n);

#endif
