// Multi-volume archives, volume labels and the totals of a run.
#include "src/volume.h"

struct timespec start_time;
struct timespec volume_start_time;
struct timespec last_stat_time;
double duration;

namespace {
struct timespec now() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}
}  // namespace

void set_start_time() { start_time = volume_start_time = last_stat_time = now(); }

void set_volume_start_time() { volume_start_time = last_stat_time = now(); }

void compute_duration() {
  struct timespec t = now();
  duration += (t.tv_sec - last_stat_time.tv_sec) + (t.tv_nsec - last_stat_time.tv_nsec) / 1e9;
  last_stat_time = now();
}

void print_total_stats() {}
