// Tests of the member record's life cycle: everything it owns is released and it reads as empty.
#include "src/member.h"

#include <gtest/gtest.h>
#include <obstack.h>

#include <cstdlib>
#include <cstring>

#include "support/xalloc.h"

#define obstack_chunk_alloc xmalloc
#define obstack_chunk_free free

namespace {

bool all_zero(zunk_stat_info const &st) {
  zunk_stat_info zero;
  memset(&zero, 0, sizeof zero);
  return memcmp(&st, &zero, sizeof st) == 0;
}

void fill(zunk_stat_info *st) {
  st->orig_file_name = xstrdup("dir/name/");
  st->file_name = xstrdup("dir/name");
  st->had_trailing_slash = true;
  st->link_name = xstrdup("");
  st->uname = xstrdup("user");
  st->gname = xstrdup("group");
  st->stat.st_size = 1234;
  st->archived_size = 512;
  st->is_sparse = true;
  st->sparse_map_capacity = 4;
  st->sparse_map_count = 1;
  st->sparse_map = static_cast<sparse_map_entry *>(xcalloc(4, sizeof *st->sparse_map));
  st->is_dumpdir = true;
  st->skipped = true;
  st->dumpdir = static_cast<char *>(xmemdup("Yfile\0\0", 7));
}

TEST(MemberRecord, DestroyReleasesEverythingAndEmptiesTheRecord) {
  zunk_stat_info st;
  zunk_stat_init(&st);
  EXPECT_TRUE(all_zero(st));

  // An extended header read from the archive: the buffer alone is owned.
  fill(&st);
  st.xheader.buffer = static_cast<char *>(xzalloc(1025));
  st.xheader.size = 1024;
  zunk_stat_destroy(&st);
  EXPECT_TRUE(all_zero(st));
  EXPECT_FALSE(st.is_sparse || st.is_dumpdir || st.skipped);
  EXPECT_EQ(st.archived_size, 0);

  // One being built: the accumulator owns the text the buffer points into.
  fill(&st);
  st.xheader.stack = static_cast<struct obstack *>(xmalloc(sizeof(struct obstack)));
  obstack_init(st.xheader.stack);
  obstack_grow(st.xheader.stack, "12 path=foo\n", 12);
  st.xheader.size = 12;
  st.xheader.buffer = static_cast<char *>(obstack_finish(st.xheader.stack));
  zunk_stat_destroy(&st);
  EXPECT_TRUE(all_zero(st));

  // A second destroy finds nothing to release.
  zunk_stat_destroy(&st);
  EXPECT_TRUE(all_zero(st));
}

}  // namespace
