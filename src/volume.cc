// Multi-volume archives, volume labels and the totals of a run.
#include "src/volume.h"

#include <cstdlib>
#include <cstring>

#include "src/member.h"
#include "src/misc.h"
#include "src/settings.h"
#include "support/xalloc.h"

char *volume_label;
char *continued_file_name;
uint64_t continued_file_size;
uint64_t continued_file_offset;
char *save_name;
off_t save_totsize;
off_t save_sizeleft;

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

char *drop_volume_label_suffix(char const *label) {
  static constexpr char volume_text[] = " Volume ";
  constexpr size_t vlen = sizeof volume_text - 1;
  size_t len = strlen(label);
  if (len < 1) return nullptr;
  char const *p = label + len - 1;
  while (p > label && '0' <= *p && *p <= '9') p--;
  // p must be on the blank that ends " Volume ", which starts after the first byte.
  ptrdiff_t start = p - label + 1 - static_cast<ptrdiff_t>(vlen);
  if (start >= 1 && memcmp(label + start, volume_text, vlen) == 0) {
    size_t keep = static_cast<size_t>(start);
    char *s = xcharalloc(keep + 1);
    memcpy(s, label, keep);
    s[keep] = '\0';
    return s;
  }
  return nullptr;
}

void mv_begin(zunk_stat_info *st) {
  if (multi_volume_option) {
    assign_string(&save_name, st->orig_file_name);
    save_totsize = save_sizeleft = st->stat.st_size;
  }
}

void mv_end() {
  if (multi_volume_option) assign_string(&save_name, nullptr);
}

void mv_total_size(off_t size) { save_totsize = size; }

void mv_size_left(off_t size) { save_sizeleft = size; }
