// Chained hash table of caller-owned entries, with prime bucket counts and recycled chain cells.
#include "support/hash.h"

#include <cstdint>
#include <cstdlib>

// Memory comes from malloc, not xmalloc: the table reports exhaustion through
// its results and stays usable, so that each caller chooses what to do.

const hash_tuning default_tuning = {0.0f, 1.0f, 0.8f, 1.414f, false};

namespace {

// The default when no hasher is given: it hashes the address itself, so two entries with equal
// contents but different addresses generally land in different buckets. It belongs with
// raw_comparator, which compares addresses too.
size_t raw_hasher(const void *entry, size_t n_buckets) {
  // Pointers are aligned, so their low bits carry nothing: rotate them away.
  size_t value = reinterpret_cast<uintptr_t>(entry);
  return rotr_sz(value, 3) % n_buckets;
}

bool raw_comparator(const void *a, const void *b) { return a == b; }

// Trial division by odd divisors only, so the candidate must be odd; next_prime passes nothing
// below 11. For 25 the loop stops at divisor 5, where square reaches 25, and the remainder 0 says
// not prime.
bool is_prime(size_t candidate) {
  size_t divisor = 3;
  size_t square = divisor * divisor;
  while (square < candidate && candidate % divisor != 0) {
    divisor++;
    // Keeps square equal to divisor squared without multiplying: (d + 2)² = d² + 4(d + 1), and
    // divisor is d + 1 at this point. From 3 and 9 it goes to 5 and 25.
    square += 4 * divisor;
    divisor++;
  }
  return candidate % divisor != 0;
}

size_t next_prime(size_t candidate) {
  if (candidate < 10) candidate = 10;
  // The low bit makes the candidate odd, so that steps of 2 skip the even numbers. The smallest
  // result is 11, from 10 | 1.
  candidate |= 1;
  while (candidate != SIZE_MAX && !is_prime(candidate)) candidate += 2;
  return candidate;
}

// The largest size_t as float32 (2^64, rounded up); a float at or above it does not fit.
constexpr float size_max_f = static_cast<float>(SIZE_MAX);

// Gives the prime bucket count for a candidate, or 0 when it cannot be had.
size_t compute_bucket_size(size_t candidate, const hash_tuning *tuning) {
  // Unless the tuning says the candidate already counts buckets, it counts entries and is scaled
  // up to stay below the growth threshold. With the default 0.8, 20 entries give 25, and the next
  // prime is 29.
  if (!tuning->is_n_buckets) {
    float new_candidate = static_cast<float>(candidate) / tuning->growth_threshold;
    // Converting a float that does not fit into size_t is undefined, so this test has to come
    // before the cast.
    if (size_max_f <= new_candidate) return 0;
    candidate = static_cast<size_t>(new_candidate);
  }
  // Testing before the prime search too gives the same answer and spares a
  // search among huge numbers that could only end in refusal.
  if (candidate > SIZE_MAX / sizeof(hash_entry *)) return 0;
  candidate = next_prime(candidate);
  if (candidate > SIZE_MAX / sizeof(hash_entry *)) return 0;
  return candidate;
}

// A bad tuning is replaced by the defaults, so that the table stays usable.
bool check_tuning(hash_table *table) {
  // The margins of epsilon keep the thresholds and factors apart, so that a resize changes the
  // size noticeably and does not at once call for the opposite one. A NaN fails the comparisons
  // and is rejected as well.
  const hash_tuning *tuning = table->tuning;
  if (tuning == &default_tuning) return true;
  const float epsilon = 0.1f;
  if (epsilon < tuning->growth_threshold && tuning->growth_threshold < 1 - epsilon &&
      1 + epsilon < tuning->growth_factor && 0 <= tuning->shrink_threshold &&
      tuning->shrink_threshold + epsilon < tuning->shrink_factor && tuning->shrink_factor <= 1 &&
      tuning->shrink_threshold + epsilon < tuning->growth_threshold)
    return true;
  // The false result matters only to hash_initialize, which gives up. Insert and delete ignore it
  // and go on with the defaults now in place.
  table->tuning = &default_tuning;
  return false;
}

// A hasher out of range would corrupt memory; it is a programming error.
hash_entry *safe_hasher(const hash_table *table, const void *entry) {
  size_t n = table->hasher(entry, table->n_buckets);
  if (!(n < table->n_buckets)) abort();
  return table->bucket + n;
}

// Identical pointers match without a call, so a comparator never sees the same entry twice. The
// wanted entry is always its first argument and the stored one its second.
bool entries_equal(const hash_table *table, const void *wanted, const void *stored) {
  return wanted == stored || table->comparator(wanted, stored);
}

// Takes a recycled cell first and turns to malloc only when the list is empty. The cell's fields
// are stale or unset, so the caller must fill in both data and next; null means out of memory.
hash_entry *allocate_entry(hash_table *table) {
  hash_entry *cell = table->free_entry_list;
  if (cell) {
    table->free_entry_list = cell->next;
    return cell;
  }
  return static_cast<hash_entry *>(malloc(sizeof(hash_entry)));
}

// Recycles the cell, not the entry it pointed to. It overwrites next, so callers must read or copy
// that link beforehand.
void free_entry(hash_table *table, hash_entry *cell) {
  cell->data = nullptr;
  cell->next = table->free_entry_list;
  table->free_entry_list = cell;
}

void free_cell_chain(hash_entry *cell) {
  while (cell) {
    hash_entry *next = cell->next;
    free(cell);
    cell = next;
  }
}

// Finds the stored entry equal to entry and its bucket; with remove, unlinks it.
void *hash_find_entry(hash_table *table, const void *entry, hash_entry **bucket_head, bool remove) {
  // Bucket heads live in the array itself and only overflow entries have cells of their own. A
  // null data in the head means an empty bucket, and its next is then null too.
  hash_entry *bucket = safe_hasher(table, entry);
  *bucket_head = bucket;
  if (!bucket->data) return nullptr;

  if (entries_equal(table, entry, bucket->data)) {
    void *data = bucket->data;
    if (remove) {
      // A head cannot be unlinked, so the second cell is copied over it and that cell is recycled.
      // With no second cell the bucket becomes empty, which hash_delete recognizes by the null
      // data.
      if (hash_entry *next = bucket->next) {
        *bucket = *next;
        free_entry(table, next);
      } else {
        bucket->data = nullptr;
      }
    }
    return data;
  }

  // The cursor stays one cell behind the one compared, so that a match can be unlinked from its
  // predecessor.
  for (hash_entry *cursor = bucket; cursor->next; cursor = cursor->next) {
    if (entries_equal(table, entry, cursor->next->data)) {
      void *data = cursor->next->data;
      if (remove) {
        hash_entry *next = cursor->next;
        cursor->next = next->next;
        free_entry(table, next);
      }
      return data;
    }
  }
  return nullptr;
}

// Moves every entry of src into dst. Chain cells are relinked rather than
// copied; only a head landing in an occupied bucket needs a new cell, which is
// the one step that can fail. In safe mode heads stay put, so the way back
// after such a failure never allocates.
bool transfer_entries(hash_table *dst, hash_table *src, bool safe) {
  for (hash_entry *bucket = src->bucket; bucket < src->bucket_limit; bucket++) {
    if (!bucket->data) continue;

    // Overflow cells go before the head: each one that lands in an empty bucket hands its cell to
    // the free list, where a head may need it a moment later.
    for (hash_entry *cursor = bucket->next, *next; cursor; cursor = next) {
      hash_entry *new_bucket = safe_hasher(dst, cursor->data);
      next = cursor->next;
      if (new_bucket->data) {
        cursor->next = new_bucket->next;
        new_bucket->next = cursor;
      } else {
        new_bucket->data = cursor->data;
        dst->n_buckets_used++;
        free_entry(dst, cursor);
      }
    }

    void *data = bucket->data;
    // The chain has moved away by now, so the link must be cut in either mode. If the allocation
    // below fails, the head's data is still in src and no entry is lost.
    bucket->next = nullptr;
    if (safe) continue;
    hash_entry *new_bucket = safe_hasher(dst, data);
    if (new_bucket->data) {
      hash_entry *cell = allocate_entry(dst);
      if (!cell) return false;
      cell->data = data;
      cell->next = new_bucket->next;
      new_bucket->next = cell;
    } else {
      new_bucket->data = data;
      dst->n_buckets_used++;
    }
    bucket->data = nullptr;
    // Only the bucket counts follow the move. The callers' n_entries is left alone, since the
    // number of entries does not change.
    src->n_buckets_used--;
  }
  return true;
}

// The bucket count a growth or shrink step asks for, in float32 as the tuning is.
float resize_candidate(const hash_table *table, float factor) {
  // When candidates count entries, multiplying by the growth threshold cancels the division in
  // compute_bucket_size. Growing 11 buckets by 1.414 gives 15.55, times 0.8 is 12.44, cut to 12;
  // that divided by 0.8 is 15, and the next prime is 17.
  const hash_tuning *tuning = table->tuning;
  float candidate = static_cast<float>(table->n_buckets) * factor;
  if (!tuning->is_n_buckets) candidate *= tuning->growth_threshold;
  return candidate;
}

// Counts occupied buckets, not entries, so long chains alone do not trigger growth. With 11
// buckets and the default 0.8 the limit is 8.8, passed once 9 are in use.
bool needs_growth(const hash_table *table) {
  return static_cast<float>(table->n_buckets_used) >
         table->tuning->growth_threshold * static_cast<float>(table->n_buckets);
}

// The default shrink threshold is 0 and no count is below it, so a table with the default tuning
// never shrinks.
bool needs_shrink(const hash_table *table) {
  return static_cast<float>(table->n_buckets_used) <
         table->tuning->shrink_threshold * static_cast<float>(table->n_buckets);
}

}  // namespace

hash_table *hash_initialize(size_t candidate, const hash_tuning *tuning, hash_hasher hasher,
                            hash_comparator comparator, hash_data_freer data_freer) {
  hash_table *table = static_cast<hash_table *>(malloc(sizeof(hash_table)));
  if (!table) return nullptr;
  // Only the pointer is kept, so a caller's tuning must outlive the table and later changes to it
  // take effect. That is why insert and delete check it again before resizing.
  table->tuning = tuning ? tuning : &default_tuning;
  if (!check_tuning(table)) {
    free(table);
    return nullptr;
  }
  table->n_buckets = compute_bucket_size(candidate, table->tuning);
  if (table->n_buckets == 0) {
    free(table);
    return nullptr;
  }
  // calloc's zeros make every head empty from the start.
  table->bucket = static_cast<hash_entry *>(calloc(table->n_buckets, sizeof(hash_entry)));
  if (!table->bucket) {
    free(table);
    return nullptr;
  }
  table->bucket_limit = table->bucket + table->n_buckets;
  table->n_buckets_used = 0;
  table->n_entries = 0;
  table->hasher = hasher ? hasher : raw_hasher;
  table->comparator = comparator ? comparator : raw_comparator;
  table->data_freer = data_freer;
  table->free_entry_list = nullptr;
  return table;
}

// Empties the table but keeps its bucket array at the present size and puts the chain cells on the
// free list, so refilling it needs few allocations.
void hash_clear(hash_table *table) {
  for (hash_entry *bucket = table->bucket; bucket < table->bucket_limit; bucket++) {
    if (!bucket->data) continue;
    for (hash_entry *cursor = bucket->next, *next; cursor; cursor = next) {
      if (table->data_freer) table->data_freer(cursor->data);
      next = cursor->next;
      free_entry(table, cursor);
    }
    if (table->data_freer) table->data_freer(bucket->data);
    bucket->data = nullptr;
    bucket->next = nullptr;
  }
  table->n_buckets_used = 0;
  table->n_entries = 0;
}

void hash_free(hash_table *table) {
  // Entries are released in a pass of their own while the chains are still whole. Without a
  // data_freer they remain the caller's to release.
  if (table->data_freer && table->n_entries) {
    for (hash_entry *bucket = table->bucket; bucket < table->bucket_limit; bucket++)
      if (bucket->data)
        for (hash_entry *cursor = bucket; cursor; cursor = cursor->next)
          table->data_freer(cursor->data);
  }
  for (hash_entry *bucket = table->bucket; bucket < table->bucket_limit; bucket++)
    free_cell_chain(bucket->next);
  free_cell_chain(table->free_entry_list);
  free(table->bucket);
  free(table);
}

// Returns the stored entry, which may be another object than the one asked with when the
// comparator finds them equal. Null means no match.
void *hash_lookup(const hash_table *table, const void *entry) {
  const hash_entry *bucket = safe_hasher(table, entry);
  if (!bucket->data) return nullptr;
  for (const hash_entry *cursor = bucket; cursor; cursor = cursor->next)
    if (entries_equal(table, entry, cursor->data)) return cursor->data;
  return nullptr;
}

// The candidate means entries or buckets as the tuning says. On false the table still holds all
// its entries in its old array.
bool hash_rehash(hash_table *table, size_t candidate) {
  size_t new_size = compute_bucket_size(candidate, table->tuning);
  if (new_size == 0) return false;
  if (new_size == table->n_buckets) return true;

  // A temporary on the stack that shares the table's functions and tuning; only its bucket array
  // is allocated. A failure up to here has changed nothing.
  hash_table new_table;
  new_table.bucket = static_cast<hash_entry *>(calloc(new_size, sizeof(hash_entry)));
  if (!new_table.bucket) return false;
  new_table.n_buckets = new_size;
  new_table.bucket_limit = new_table.bucket + new_size;
  new_table.n_buckets_used = 0;
  new_table.n_entries = 0;
  new_table.tuning = table->tuning;
  new_table.hasher = table->hasher;
  new_table.comparator = table->comparator;
  new_table.data_freer = table->data_freer;
  // Cells freed while moving and cells needed for heads share one list.
  new_table.free_entry_list = table->free_entry_list;

  if (transfer_entries(&new_table, table, false)) {
    free(table->bucket);
    table->bucket = new_table.bucket;
    table->bucket_limit = new_table.bucket_limit;
    table->n_buckets = new_table.n_buckets;
    // The entries spread differently over the new buckets, so this count comes from the transfer.
    // n_entries is still right as it stands.
    table->n_buckets_used = new_table.n_buckets_used;
    table->free_entry_list = new_table.free_entry_list;
    return true;
  }

  // A cell could not be had half way: move everything back. The safe pass
  // empties every chain into heads or the old buckets' chains without
  // allocating, so the normal pass finds the cells it needs on the free list.
  table->free_entry_list = new_table.free_entry_list;
  if (!(transfer_entries(table, &new_table, true) && transfer_entries(table, &new_table, false)))
    abort();
  free(new_table.bucket);
  return false;
}

void *hash_insert(hash_table *table, const void *entry) {
  // A null entry could not be told from an empty bucket.
  if (!entry) abort();

  hash_entry *bucket;
  // An equal entry is not replaced but returned, so a caller learns whether its own was stored by
  // comparing the result with what it passed. Null is left to mean that memory or size ran out.
  if (void *data = hash_find_entry(table, entry, &bucket, false)) return data;

  if (needs_growth(table)) {
    check_tuning(table);
    // Tested again because check_tuning may have put in the defaults, under which the table may
    // not be full yet.
    if (needs_growth(table)) {
      float candidate = resize_candidate(table, table->tuning->growth_factor);
      if (size_max_f <= candidate) return nullptr;
      if (!hash_rehash(table, static_cast<size_t>(candidate))) return nullptr;
      // The rehash freed the array that bucket pointed into, so the search is repeated to set it
      // anew. Finding a match now, after none was found before, would mean a corrupted table or an
      // inconsistent hasher or comparator.
      if (hash_find_entry(table, entry, &bucket, false)) abort();
    }
  }

  void *data = const_cast<void *>(entry);
  if (bucket->data) {
    hash_entry *cell = allocate_entry(table);
    if (!cell) return nullptr;
    cell->data = data;
    // The new cell goes right behind the head, which spares a walk to the end of the chain.
    cell->next = bucket->next;
    bucket->next = cell;
    table->n_entries++;
    return data;
  }
  bucket->data = data;
  table->n_entries++;
  table->n_buckets_used++;
  return data;
}

// Unlinks the entry and hands it back without calling data_freer, so releasing it is up to the
// caller. Null means there was nothing to delete.
void *hash_delete(hash_table *table, const void *entry) {
  hash_entry *bucket;
  void *data = hash_find_entry(table, entry, &bucket, true);
  if (!data) return nullptr;

  table->n_entries--;
  // Only a bucket that has just become empty lowers the used count, so only then can shrinking
  // become due.
  if (!bucket->data) {
    table->n_buckets_used--;
    if (needs_shrink(table)) {
      check_tuning(table);
      if (needs_shrink(table)) {
        float candidate = resize_candidate(table, table->tuning->shrink_factor);
        // A failed shrink is not reported: the entry is already out and the table works on at its
        // old size.
        if (!hash_rehash(table, static_cast<size_t>(candidate))) {
          // Memory is short: give back the recycled cells.
          free_cell_chain(table->free_entry_list);
          table->free_entry_list = nullptr;
        }
      }
    }
  }
  return data;
}

void *hash_get_first(const hash_table *table) {
  if (table->n_entries == 0) return nullptr;
  for (const hash_entry *bucket = table->bucket; bucket < table->bucket_limit; bucket++)
    if (bucket->data) return bucket->data;
  // Reached only if n_entries claims entries that no bucket holds.
  abort();
}

// Finds its place by address, not by the comparator, so pass the very pointer a previous call
// returned. The last entry of a chain leads on to the next occupied bucket. A rehash between calls
// changes the order, so entries could be skipped or repeated.
void *hash_get_next(const hash_table *table, const void *entry) {
  const hash_entry *bucket = safe_hasher(table, entry);
  for (const hash_entry *cursor = bucket; cursor; cursor = cursor->next)
    if (cursor->data == entry && cursor->next) return cursor->next->data;
  while (++bucket < table->bucket_limit)
    if (bucket->data) return bucket->data;
  return nullptr;
}

size_t hash_get_entries(const hash_table *table, void **buffer, size_t buffer_size) {
  size_t counter = 0;
  for (const hash_entry *bucket = table->bucket; bucket < table->bucket_limit; bucket++) {
    if (!bucket->data) continue;
    for (const hash_entry *cursor = bucket; cursor; cursor = cursor->next) {
      // A full buffer ends the walk quietly. A result equal to buffer_size may mean there are more
      // entries; hash_get_n_entries tells the size needed.
      if (counter >= buffer_size) return counter;
      buffer[counter++] = cursor->data;
    }
  }
  return counter;
}

size_t hash_do_for_each(const hash_table *table, hash_processor processor, void *processor_data) {
  size_t counter = 0;
  for (const hash_entry *bucket = table->bucket; bucket < table->bucket_limit; bucket++) {
    if (!bucket->data) continue;
    for (const hash_entry *cursor = bucket; cursor; cursor = cursor->next) {
      // The entry refused by the processor is not counted: stopping at the third gives 2. The walk
      // reads cursor->next after the call, so the processor must not change the table.
      if (!processor(cursor->data, processor_data)) return counter;
      counter++;
    }
  }
  return counter;
}

size_t hash_get_n_buckets(const hash_table *table) { return table->n_buckets; }
size_t hash_get_n_buckets_used(const hash_table *table) { return table->n_buckets_used; }
size_t hash_get_n_entries(const hash_table *table) { return table->n_entries; }

size_t hash_get_max_bucket_length(const hash_table *table) {
  size_t max_length = 0;
  for (const hash_entry *bucket = table->bucket; bucket < table->bucket_limit; bucket++) {
    if (!bucket->data) continue;
    size_t length = 0;
    for (const hash_entry *cursor = bucket; cursor; cursor = cursor->next) length++;
    if (length > max_length) max_length = length;
  }
  return max_length;
}

// Recounts buckets and entries and compares them with the running totals. It does not check that
// each entry sits in the bucket its hash names.
bool hash_table_ok(const hash_table *table) {
  size_t n_buckets_used = 0;
  size_t n_entries = 0;
  for (const hash_entry *bucket = table->bucket; bucket < table->bucket_limit; bucket++) {
    if (!bucket->data) continue;
    n_buckets_used++;
    for (const hash_entry *cursor = bucket; cursor; cursor = cursor->next) n_entries++;
  }
  return n_buckets_used == table->n_buckets_used && n_entries == table->n_entries;
}

void hash_print_statistics(const hash_table *table, FILE *stream) {
  size_t n_entries = hash_get_n_entries(table);
  size_t n_buckets = hash_get_n_buckets(table);
  size_t n_buckets_used = hash_get_n_buckets_used(table);
  size_t max_bucket_length = hash_get_max_bucket_length(table);
  fprintf(stream, "# entries:         %lu\n", static_cast<unsigned long>(n_entries));
  fprintf(stream, "# buckets:         %lu\n", static_cast<unsigned long>(n_buckets));
  fprintf(stream, "# buckets used:    %lu (%.2f%%)\n", static_cast<unsigned long>(n_buckets_used),
          100.0 * static_cast<double>(n_buckets_used) / static_cast<double>(n_buckets));
  fprintf(stream, "max bucket length: %lu\n", static_cast<unsigned long>(max_bucket_length));
}

// Reducing at every step keeps the result below n_buckets, as safe_hasher demands. With 11 buckets
// "ab" gives 97 % 11 = 9, then (9 * 31 + 98) % 11 = 3. Reading unsigned bytes keeps characters
// above 127 from turning negative.
size_t hash_string(const char *string, size_t n_buckets) {
  uint64_t value = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(string); *p; p++)
    value = (value * 31 + *p) % n_buckets;
  return value;
}

// Gives the caller a copy of the defaults to adjust. Being at another address, the copy goes
// through the full checks in check_tuning.
void hash_reset_tuning(hash_tuning *tuning) { *tuning = default_tuning; }
