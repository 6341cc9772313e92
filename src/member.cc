// The member record: the decoded state of one archive member, and the globals of the current one.
#include "src/member.h"

#include <obstack.h>

#include <cstdlib>
#include <cstring>

zunk_stat_info current_stat_info;
union block *current_header;
int current_format;

namespace {

// Frees the accumulator with its text or, when there is none, the buffer read
// from the archive; the two never both own memory.
void release_xheader(struct xheader *xhdr) {
  if (xhdr->stack) {
    obstack_free(xhdr->stack, nullptr);
    free(xhdr->stack);
  } else {
    free(xhdr->buffer);
  }
  xhdr->stack = nullptr;
  xhdr->buffer = nullptr;
  xhdr->size = 0;
}

}  // namespace

void zunk_stat_init(zunk_stat_info *st) { memset(st, 0, sizeof *st); }

void zunk_stat_destroy(zunk_stat_info *st) {
  free(st->orig_file_name);
  free(st->file_name);
  free(st->link_name);
  free(st->uname);
  free(st->gname);
  free(st->sparse_map);
  free(st->dumpdir);
  release_xheader(&st->xheader);
  zunk_stat_init(st);
}
