// pax extended headers: reading their records into a member record and applying them.
#ifndef SRC_XHEADER_H
#define SRC_XHEADER_H

#include <sys/types.h>

#include "src/member.h"

union block;

// Copies a header block and its data blocks (consuming them) into xhdr.
void xheader_read(struct xheader *xhdr, union block *header, off_t size);

// Applies the member's records to st.
void xheader_decode(zunk_stat_info *st);

// Applies or remembers the records of a global header read into xhdr.
void xheader_decode_global(struct xheader *xhdr);

void xheader_destroy(struct xheader *xhdr);

#endif
