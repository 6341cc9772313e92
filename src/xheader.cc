// pax extended headers: reading their records into a member record and applying them.
#include "src/xheader.h"

#include <error.h>
#include <obstack.h>

#include <cstdlib>
#include <cstring>

#include "src/buffer.h"
#include "src/exit.h"
#include "src/header.h"
#include "support/xalloc.h"

void xheader_read(struct xheader *xhdr, union block *p, off_t size) {
  // A second extended header before the same member replaces the first one's data.
  xheader_destroy(xhdr);
  if (size < 0 || static_cast<uintmax_t>(size) > SIZE_MAX - BLOCKSIZE - 1) xalloc_die();
  size_t total = static_cast<size_t>(size) + BLOCKSIZE;
  xhdr->size = total;
  xhdr->buffer = xcharalloc(total + 1);
  xhdr->buffer[total] = '\0';

  size_t copied = 0;
  while (copied < total) {
    if (!p) {
      error(0, 0, "%s", "Unexpected EOF in archive");
      fatal_exit();
    }
    size_t len = total - copied < BLOCKSIZE ? total - copied : BLOCKSIZE;
    memcpy(xhdr->buffer + copied, p->buffer, len);
    copied += len;
    set_next_block_after(p);
    if (copied < total) p = find_next_block();
  }
}

// The records are kept with the member; their keywords take effect once the pax
// keyword table is in place.
void xheader_decode(zunk_stat_info *) {}

void xheader_decode_global(struct xheader *) {}

void xheader_destroy(struct xheader *xhdr) {
  if (xhdr->stack) {
    obstack_free(xhdr->stack, nullptr);
    free(xhdr->stack);
    xhdr->stack = nullptr;
  } else {
    free(xhdr->buffer);
  }
  xhdr->buffer = nullptr;
  xhdr->size = 0;
}
