// The member record: the decoded state of one archive member, and the globals of the current one.
#include "src/member.h"

#include <cstdlib>
#include <cstring>

#include "src/xheader.h"

zunk_stat_info current_stat_info;
union block *current_header;
int current_format;

void zunk_stat_init(zunk_stat_info *st) { memset(st, 0, sizeof *st); }

void zunk_stat_destroy(zunk_stat_info *st) {
  free(st->orig_file_name);
  free(st->file_name);
  free(st->link_name);
  free(st->uname);
  free(st->gname);
  free(st->sparse_map);
  free(st->dumpdir);
  xheader_destroy(&st->xheader);
  zunk_stat_init(st);
}
