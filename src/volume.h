// Multi-volume archives, volume labels and the totals of a run.
#ifndef SRC_VOLUME_H
#define SRC_VOLUME_H

#include <ctime>

extern struct timespec start_time;
extern struct timespec volume_start_time;
extern struct timespec last_stat_time;
extern double duration;  // seconds the archive has been worked, for the totals' rates

void set_start_time();
void set_volume_start_time();
void compute_duration();

// The totals report on standard error; safe to call from a signal handler.
void print_total_stats();

#endif
