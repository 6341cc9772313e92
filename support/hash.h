// Chained hash table of caller-owned entries, with prime bucket counts and recycled chain cells.
#ifndef SUPPORT_HASH_H
#define SUPPORT_HASH_H

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The growth policy of a table; a table keeps a pointer to the caller's record.
struct hash_tuning {
  float shrink_threshold;  // shrink when the share of buckets in use falls below this
  float shrink_factor;     // ... to this fraction of the bucket count
  float growth_threshold;  // grow when the share of buckets in use rises above this
  float growth_factor;     // ... by this factor
  bool is_n_buckets;       // size hints and growth results count buckets, not entries
};

// Returns the bucket index of an entry; it must be below the bucket count.
using hash_hasher = size_t (*)(const void *entry, size_t n_buckets);
// Returns true when two entries are equal: the searched-for entry first, the stored one second.
using hash_comparator = bool (*)(const void *a, const void *b);
using hash_data_freer = void (*)(void *entry);
using hash_processor = bool (*)(void *entry, void *processor_data);

// A bucket head or a chain cell; data null in a head marks an empty bucket.
struct hash_entry {
  void *data;
  hash_entry *next;
};

// The fields belong to the module; they are visible so that tests can check the cell recycling.
struct hash_table {
  hash_entry *bucket;
  const hash_entry *bucket_limit;
  size_t n_buckets;
  size_t n_buckets_used;
  size_t n_entries;
  const hash_tuning *tuning;
  hash_hasher hasher;
  hash_comparator comparator;
  hash_data_freer data_freer;
  hash_entry *free_entry_list;
};

extern const hash_tuning default_tuning;

// Every function that can run out of memory reports it by its result (null or
// false) and leaves the table as it was; callers decide what exhaustion means.
hash_table *hash_initialize(size_t candidate, const hash_tuning *tuning, hash_hasher hasher,
                            hash_comparator comparator, hash_data_freer data_freer);
void hash_free(hash_table *table);
void hash_clear(hash_table *table);

// Returns entry when it was added, the equal stored entry when there is one,
// null on memory exhaustion. A null entry aborts.
void *hash_insert(hash_table *table, const void *entry);
void *hash_lookup(const hash_table *table, const void *entry);
void *hash_delete(hash_table *table, const void *entry);
bool hash_rehash(hash_table *table, size_t candidate);

// Walk order: bucket array order, and within a bucket the head, then its chain.
void *hash_get_first(const hash_table *table);
void *hash_get_next(const hash_table *table, const void *entry);
size_t hash_get_entries(const hash_table *table, void **buffer, size_t buffer_size);
size_t hash_do_for_each(const hash_table *table, hash_processor processor, void *processor_data);

size_t hash_get_n_buckets(const hash_table *table);
size_t hash_get_n_buckets_used(const hash_table *table);
size_t hash_get_n_entries(const hash_table *table);
size_t hash_get_max_bucket_length(const hash_table *table);
bool hash_table_ok(const hash_table *table);
void hash_print_statistics(const hash_table *table, FILE *stream);

size_t hash_string(const char *string, size_t n_buckets);
void hash_reset_tuning(hash_tuning *tuning);

// Bit rotations; n runs from 1 to the width minus 1.
constexpr uint8_t rotl8(uint8_t x, int n) { return std::rotl(x, n); }
constexpr uint8_t rotr8(uint8_t x, int n) { return std::rotr(x, n); }
constexpr uint16_t rotl16(uint16_t x, int n) { return std::rotl(x, n); }
constexpr uint16_t rotr16(uint16_t x, int n) { return std::rotr(x, n); }
constexpr uint32_t rotl32(uint32_t x, int n) { return std::rotl(x, n); }
constexpr uint32_t rotr32(uint32_t x, int n) { return std::rotr(x, n); }
constexpr uint64_t rotl64(uint64_t x, int n) { return std::rotl(x, n); }
constexpr uint64_t rotr64(uint64_t x, int n) { return std::rotr(x, n); }
constexpr size_t rotl_sz(size_t x, int n) { return std::rotl(x, n); }
constexpr size_t rotr_sz(size_t x, int n) { return std::rotr(x, n); }

#endif
