// Tests of the sparse map helpers: the zero test of the scan and the growth of the map.
#include "src/sparse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/member.h"
#include "support/xalloc.h"

namespace {

TEST(ZeroBlock, OnlyAllZeroBytesAreAHole) {
  struct {
    size_t size;
    long nonzero_at;  // -1: none
    bool expected;
  } const cases[] = {
      {0, -1, true},      // an empty piece
      {512, -1, true},    // a whole zero block
      {488, -1, true},    // the short last piece of a file
      {512, 0, false},    // data in the first byte
      {512, 511, false},  // data in the last byte only
      {1, 0, false},
  };
  for (auto const &c : cases) {
    std::vector<char> buffer(c.size + 1, 0);
    buffer[c.size] = 1;  // beyond the piece: must not be looked at
    if (c.nonzero_at >= 0) buffer[c.nonzero_at] = '\x80';
    EXPECT_EQ(zero_block_p(buffer.data(), c.size), c.expected)
        << "size " << c.size << " data at " << c.nonzero_at;
  }
}

class SparseMap : public ::testing::Test {
 protected:
  void SetUp() override { zunk_stat_init(&st); }
  void TearDown() override { zunk_stat_destroy(&st); }
  zunk_stat_info st;
};

TEST_F(SparseMap, GrowsFromFourByHalfAndKeepsTheOrder) {
  std::vector<size_t> capacities;
  for (int i = 0; i < 10; i++) {
    sparse_map_entry sp = {static_cast<off_t>(i) * 8192, 512};
    sparse_add_map(&st, &sp);
    if (capacities.empty() || capacities.back() != st.sparse_map_capacity)
      capacities.push_back(st.sparse_map_capacity);
  }
  EXPECT_EQ(capacities, (std::vector<size_t>{4, 6, 9, 14}));
  ASSERT_EQ(st.sparse_map_count, 10u);
  for (size_t i = 0; i < 10; i++) {
    EXPECT_EQ(st.sparse_map[i].offset, static_cast<off_t>(i) * 8192);
    EXPECT_EQ(st.sparse_map[i].numbytes, 512u);
  }
}

TEST_F(SparseMap, AnArrayDeclaredEmptyStillGrows) {
  // A declared entry count of 0 leaves an allocated array with no room.
  st.sparse_map = static_cast<sparse_map_entry *>(xcalloc(0, sizeof *st.sparse_map));
  st.sparse_map_capacity = 0;
  sparse_map_entry sp = {1000, 0};
  sparse_add_map(&st, &sp);
  ASSERT_EQ(st.sparse_map_count, 1u);
  EXPECT_GE(st.sparse_map_capacity, 1u);
  EXPECT_EQ(st.sparse_map[0].offset, 1000);
}

TEST_F(SparseMap, TextLengthCountsEveryLine) {
  // "3\n" "0\n512\n" "8192\n512\n" "1048576\n0\n"
  sparse_map_entry const entries[] = {{0, 512}, {8192, 512}, {1048576, 0}};
  for (auto const &e : entries) sparse_add_map(&st, &e);
  EXPECT_EQ(sparse_map_text_length(&st), 2u + 6u + 9u + 10u);
}

}  // namespace
