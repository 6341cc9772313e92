// Tests of the chained hash table: sizes, growth, walk order and cell recycling.
#include "support/hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Entries are pointers to numbers; a number lands in the bucket of its value,
// so tests choose buckets and collisions directly.
size_t value_hasher(const void *entry, size_t n_buckets) {
  return *static_cast<const size_t *>(entry) % n_buckets;
}

bool value_equal(const void *a, const void *b) {
  return *static_cast<const size_t *>(a) == *static_cast<const size_t *>(b);
}

struct number_table {
  std::vector<size_t> values;
  hash_table *table;

  explicit number_table(size_t count, const hash_tuning *tuning = nullptr) : values(count) {
    for (size_t i = 0; i < count; i++) values[i] = i;
    table = hash_initialize(0, tuning, value_hasher, value_equal, nullptr);
  }
  ~number_table() { hash_free(table); }
  void *insert(size_t i) { return hash_insert(table, &values[i]); }
};

std::vector<size_t> walk(const hash_table *table) {
  std::vector<size_t> order;
  for (void *e = hash_get_first(table); e; e = hash_get_next(table, e))
    order.push_back(*static_cast<size_t *>(e));
  return order;
}

size_t free_list_length(const hash_table *table) {
  size_t n = 0;
  for (const hash_entry *cell = table->free_entry_list; cell; cell = cell->next) n++;
  return n;
}

TEST(Hash, BucketCountFromHint) {
  const hash_tuning by_buckets = {0.0f, 1.0f, 0.8f, 1.414f, true};
  struct {
    size_t hint;
    const hash_tuning *tuning;
    size_t buckets;
  } cases[] = {
      {0, nullptr, 11},      {9, nullptr, 11},      {10, nullptr, 13},
      {7, nullptr, 11},      {100, nullptr, 127},   {0, &by_buckets, 11},
      {12, &by_buckets, 13}, {14, &by_buckets, 17}, {23, &by_buckets, 23},
  };
  for (const auto &c : cases) {
    hash_table *t = hash_initialize(c.hint, c.tuning, nullptr, nullptr, nullptr);
    ASSERT_NE(t, nullptr) << c.hint;
    EXPECT_EQ(hash_get_n_buckets(t), c.buckets) << "hint " << c.hint;
    hash_free(t);
  }
  // A hint whose bucket count overflows is refused.
  for (size_t hint : {SIZE_MAX, SIZE_MAX / 2, SIZE_MAX / 8})
    EXPECT_EQ(hash_initialize(hint, nullptr, nullptr, nullptr, nullptr), nullptr) << hint;
}

TEST(Hash, GrowthSequenceKeepsEveryEntry) {
  number_table t(2000);
  std::vector<size_t> sizes = {hash_get_n_buckets(t.table)};
  for (size_t i = 0; i < t.values.size(); i++) {
    ASSERT_EQ(t.insert(i), &t.values[i]);
    if (hash_get_n_buckets(t.table) != sizes.back()) {
      sizes.push_back(hash_get_n_buckets(t.table));
      for (size_t j = 0; j <= i; j++) ASSERT_EQ(hash_lookup(t.table, &t.values[j]), &t.values[j]);
      ASSERT_TRUE(hash_table_ok(t.table));
    }
    // 11 buckets hold 9 used ones; the insertion that finds 9 in use grows.
    if (i == 8) {
      EXPECT_EQ(hash_get_n_buckets(t.table), 11u);
    }
    if (i == 9) {
      EXPECT_EQ(hash_get_n_buckets(t.table), 17u);
    }
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{11, 17, 23, 37, 53, 73, 103, 149, 211, 307, 433, 613, 877,
                                        1249, 1777, 2521}));
  EXPECT_EQ(hash_get_n_entries(t.table), 2000u);
}

TEST(Hash, CrowdedBucketsDoNotGrow) {
  // Fifty entries in two buckets: growth follows buckets in use, not entries.
  number_table t(50 * 11);
  for (size_t i = 0; i < 50; i++) {
    t.insert(i * 11);
    t.insert(i * 11 + 1);
  }
  EXPECT_EQ(hash_get_n_buckets(t.table), 11u);
  EXPECT_EQ(hash_get_n_buckets_used(t.table), 2u);
  EXPECT_EQ(hash_get_n_entries(t.table), 100u);
  EXPECT_EQ(hash_get_max_bucket_length(t.table), 50u);
}

TEST(Hash, WalkOrderAndCellReuse) {
  number_table t(50);
  for (size_t v : {1, 12, 0, 23, 5}) t.insert(v);
  // New entries go right after the bucket head.
  EXPECT_EQ(walk(t.table), (std::vector<size_t>{0, 1, 23, 12, 5}));

  // Deleting a head moves the first chained entry into it and recycles its cell.
  hash_entry *chained = t.table->bucket[1].next;
  EXPECT_EQ(hash_delete(t.table, &t.values[1]), &t.values[1]);
  EXPECT_EQ(walk(t.table), (std::vector<size_t>{0, 23, 12, 5}));
  EXPECT_EQ(t.table->free_entry_list, chained);
  EXPECT_EQ(chained->data, nullptr);

  // The next chain cell of any bucket is that one.
  t.insert(16);
  EXPECT_EQ(t.table->free_entry_list, nullptr);
  EXPECT_EQ(t.table->bucket[5].next, chained);
  EXPECT_EQ(walk(t.table), (std::vector<size_t>{0, 23, 12, 5, 16}));

  // Deleting inside a chain, then the last of a bucket.
  EXPECT_EQ(hash_delete(t.table, &t.values[12]), &t.values[12]);
  EXPECT_EQ(hash_delete(t.table, &t.values[0]), &t.values[0]);
  EXPECT_EQ(hash_delete(t.table, &t.values[0]), nullptr);
  EXPECT_EQ(walk(t.table), (std::vector<size_t>{23, 5, 16}));
  EXPECT_EQ(free_list_length(t.table), 1u);
  EXPECT_EQ(hash_get_n_entries(t.table), 3u);
  EXPECT_EQ(hash_get_n_buckets_used(t.table), 2u);
  EXPECT_TRUE(hash_table_ok(t.table));

  // Walking off the end of a chain continues at the next bucket; the last entry ends the walk.
  EXPECT_EQ(hash_get_next(t.table, &t.values[5]), &t.values[16]);
  EXPECT_EQ(hash_get_next(t.table, &t.values[16]), nullptr);

  void *some[2];
  EXPECT_EQ(hash_get_entries(t.table, some, 2), 2u);
  EXPECT_EQ(some[0], &t.values[23]);
  EXPECT_EQ(some[1], &t.values[5]);
}

TEST(Hash, RehashMovesChainsBeforeHeads) {
  // 0, 187 and 374 share bucket 0 both of 11 and of 17 buckets.
  number_table t(400);
  for (size_t v : {0, 187, 374}) t.insert(v);
  for (size_t v = 1; v <= 8; v++) t.insert(v);
  EXPECT_EQ(walk(t.table), (std::vector<size_t>{0, 374, 187, 1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(hash_get_n_buckets(t.table), 11u);

  // Nine buckets in use: this insertion grows the table first. The chain moves
  // before its head (374 into the empty head, 187 after it), then the head 0 is
  // linked right after 374 in a cell that 374 left behind; 17 then goes after
  // the head as well.
  t.insert(17);
  ASSERT_EQ(hash_get_n_buckets(t.table), 17u);
  EXPECT_EQ(walk(t.table), (std::vector<size_t>{374, 17, 0, 187, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(free_list_length(t.table), 0u);
  EXPECT_EQ(hash_get_n_buckets_used(t.table), 9u);
  EXPECT_TRUE(hash_table_ok(t.table));
}

TEST(Hash, EqualEntriesAreStoredOnce) {
  number_table t(20);
  size_t twin = 7;
  ASSERT_EQ(t.insert(7), &t.values[7]);
  EXPECT_EQ(hash_insert(t.table, &twin), &t.values[7]);
  EXPECT_EQ(hash_lookup(t.table, &twin), &t.values[7]);
  EXPECT_EQ(t.insert(7), &t.values[7]);
  EXPECT_EQ(hash_get_n_entries(t.table), 1u);
  EXPECT_EQ(hash_get_n_buckets_used(t.table), 1u);
  EXPECT_EQ(hash_delete(t.table, &twin), &t.values[7]);
  EXPECT_EQ(hash_get_first(t.table), nullptr);
}

TEST(Hash, SamePointerNeedsNoComparator) {
  static int calls;
  calls = 0;
  auto counting = [](const void *, const void *) {
    calls++;
    return false;
  };
  hash_table *t = hash_initialize(0, nullptr, nullptr, counting, nullptr);
  int x;
  EXPECT_EQ(hash_insert(t, &x), &x);
  EXPECT_EQ(hash_insert(t, &x), &x);
  EXPECT_EQ(hash_lookup(t, &x), &x);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(hash_get_n_entries(t), 1u);
  hash_free(t);
}

TEST(Hash, DefaultCallbacksUsePointers) {
  hash_table *t = hash_initialize(0, nullptr, nullptr, nullptr, nullptr);
  std::vector<long> cells(200);
  for (long &c : cells) ASSERT_EQ(hash_insert(t, &c), &c);
  for (long &c : cells) EXPECT_EQ(hash_lookup(t, &c), &c);
  long other;
  EXPECT_EQ(hash_lookup(t, &other), nullptr);
  EXPECT_TRUE(hash_table_ok(t));
  hash_free(t);
}

TEST(Hash, ForEachStopsAtFirstFalse) {
  number_table t(10);
  for (size_t i = 0; i < 5; i++) t.insert(i);
  size_t seen = 0;
  auto third_fails = [](void *, void *data) { return ++*static_cast<size_t *>(data) != 3; };
  EXPECT_EQ(hash_do_for_each(t.table, third_fails, &seen), 2u);
  EXPECT_EQ(seen, 3u);
}

TEST(Hash, TuningCheck) {
  struct {
    hash_tuning tuning;
    bool ok;
  } cases[] = {
      {{0.0f, 1.0f, 0.8f, 1.414f, false}, true},   {{0.3f, 0.5f, 0.8f, 1.5f, true}, true},
      {{0.0f, 1.0f, 0.95f, 1.414f, false}, false},  // growth threshold above 1 - 0.1
      {{0.0f, 1.0f, 0.05f, 1.414f, false}, false},  // growth threshold below 0.1
      {{0.0f, 1.0f, 0.8f, 1.05f, false}, false},    // growth factor too close to 1
      {{-0.1f, 1.0f, 0.8f, 1.414f, false}, false},  // negative shrink threshold
      {{0.3f, 0.35f, 0.8f, 1.414f, false}, false},  // shrink factor too close to the threshold
      {{0.0f, 1.2f, 0.8f, 1.414f, false}, false},   // shrink factor above 1
      {{0.75f, 0.9f, 0.8f, 1.414f, false}, false},  // shrink threshold too close to growth
  };
  for (const auto &c : cases) {
    hash_table *t = hash_initialize(0, &c.tuning, nullptr, nullptr, nullptr);
    EXPECT_EQ(t != nullptr, c.ok) << c.tuning.growth_threshold << " " << c.tuning.shrink_factor;
    if (t) hash_free(t);
  }

  hash_tuning reset = {0.3f, 0.5f, 0.5f, 2.0f, true};
  hash_reset_tuning(&reset);
  EXPECT_EQ(reset.growth_threshold, 0.8f);
  EXPECT_EQ(reset.growth_factor, 1.414f);
  EXPECT_FALSE(reset.is_n_buckets);
}

TEST(Hash, BadTuningSetLaterFallsBackAtGrowth) {
  hash_tuning tuning = {0.0f, 1.0f, 0.5f, 2.0f, true};
  number_table t(20, &tuning);
  tuning.growth_threshold = 0.95f;
  for (size_t i = 0; i < 11; i++) t.insert(i);
  EXPECT_EQ(t.table->tuning, &tuning);
  EXPECT_EQ(hash_get_n_buckets(t.table), 11u);
  // All 11 buckets in use: 11 > 0.95 * 11, the check rejects the record, and
  // the defaults still ask for growth.
  t.insert(11);
  EXPECT_EQ(t.table->tuning, &default_tuning);
  EXPECT_EQ(hash_get_n_buckets(t.table), 17u);
}

TEST(Hash, ShrinksWhenTuned) {
  const hash_tuning tuning = {0.3f, 0.5f, 0.8f, 1.414f, false};
  number_table t(40, &tuning);
  for (size_t i = 0; i < 40; i++) t.insert(i);
  ASSERT_EQ(hash_get_n_buckets(t.table), 53u);
  // Shrinks when fewer than 0.3 * 53 buckets are in use: 53 * 0.5 * 0.8 = 21.2, / 0.8 gives 26,
  // next prime 29.
  size_t i = 40;
  while (hash_get_n_buckets(t.table) == 53)
    ASSERT_NE(hash_delete(t.table, &t.values[--i]), nullptr);
  EXPECT_EQ(i, 15u);
  EXPECT_EQ(hash_get_n_buckets(t.table), 29u);
  for (size_t j = 0; j < i; j++) EXPECT_EQ(hash_lookup(t.table, &t.values[j]), &t.values[j]);
  EXPECT_TRUE(hash_table_ok(t.table));
}

TEST(Hash, RehashRefusesImpossibleSizes) {
  number_table t(30);
  for (size_t i = 0; i < 30; i++) t.insert(i);
  std::vector<size_t> before = walk(t.table);
  EXPECT_FALSE(hash_rehash(t.table, SIZE_MAX));
  EXPECT_FALSE(hash_rehash(t.table, SIZE_MAX / 4));
  EXPECT_TRUE(hash_rehash(t.table, static_cast<size_t>(hash_get_n_buckets(t.table) * 0.8f)));
  EXPECT_EQ(walk(t.table), before);
  EXPECT_TRUE(hash_rehash(t.table, 8));  // back to 11 buckets, three deep
  EXPECT_EQ(hash_get_n_buckets(t.table), 11u);
  EXPECT_EQ(hash_get_n_entries(t.table), 30u);
  EXPECT_TRUE(hash_table_ok(t.table));
  for (size_t i = 0; i < 30; i++) EXPECT_EQ(hash_lookup(t.table, &t.values[i]), &t.values[i]);
}

TEST(Hash, ClearAndFreeReleaseEveryEntry) {
  static int freed;
  freed = 0;
  auto freer = [](void *e) {
    freed++;
    free(e);
  };
  hash_table *t = hash_initialize(0, nullptr, value_hasher, value_equal, freer);
  auto add = [t](size_t v) {
    size_t *p = static_cast<size_t *>(malloc(sizeof v));
    *p = v;
    return hash_insert(t, p) == p;
  };
  for (size_t v : {1, 12, 23, 2}) EXPECT_TRUE(add(v));
  hash_clear(t);
  EXPECT_EQ(freed, 4);
  EXPECT_EQ(hash_get_n_entries(t), 0u);
  EXPECT_EQ(hash_get_n_buckets_used(t), 0u);
  EXPECT_EQ(hash_get_n_buckets(t), 11u);
  EXPECT_EQ(free_list_length(t), 2u);
  EXPECT_EQ(hash_get_first(t), nullptr);
  for (size_t v : {3, 14, 25}) EXPECT_TRUE(add(v));
  EXPECT_EQ(free_list_length(t), 0u);
  hash_free(t);
  EXPECT_EQ(freed, 7);
}

TEST(Hash, StringHash) {
  EXPECT_EQ(hash_string("", 11), 0u);
  EXPECT_EQ(hash_string("\xff", 11), 255u % 11);
  EXPECT_EQ(hash_string("\xff", 1000), 255u);
  EXPECT_EQ(hash_string("ab", 11), (97u * 31 + 98) % 11);
  EXPECT_EQ(hash_string("abc", 1777), ((97u * 31 + 98) * 31 + 99) % 1777);
}

TEST(Hash, Statistics) {
  number_table t(30);
  for (size_t v : {0, 11, 22, 3}) t.insert(v);
  char *text;
  size_t size;
  FILE *out = open_memstream(&text, &size);
  hash_print_statistics(t.table, out);
  fclose(out);
  EXPECT_STREQ(text,
               "# entries:         4\n"
               "# buckets:         11\n"
               "# buckets used:    2 (18.18%)\n"
               "max bucket length: 3\n");
  free(text);
}

TEST(HashDeathTest, InternalFaultsAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto wild = [](const void *, size_t n_buckets) { return n_buckets; };
  hash_table *t = hash_initialize(0, nullptr, wild, nullptr, nullptr);
  int x;
  EXPECT_DEATH(hash_insert(t, &x), "");
  EXPECT_DEATH(hash_lookup(t, &x), "");
  hash_free(t);
  number_table n(1);
  EXPECT_DEATH(hash_insert(n.table, nullptr), "");
}

}  // namespace
