/*
 * Exercises THashTable64 on negative keys, on keys with more bits than a double holds exactly, and
 * on removal at the cursor while iterating. The stored values are small integers cast to pointers
 * and are never dereferenced.
 */
#include "foundation/hash_tables64.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace rec;

namespace {
void* V(intptr_t n) {
    return reinterpret_cast<void*>(n);
}
}  // namespace

TEST(HashTable64, NegativeKeysAreIgnoredByLookupInsertAndStore) {
    THashTable64 t;
    t.Insert(7, V(1));
    EXPECT_EQ(t.Lookup(-1), nullptr);
    EXPECT_EQ(t.Insert(-3, V(2)), nullptr);
    t.Store(INT64_MIN, V(3));
    EXPECT_EQ(t.Count(), 1);
    // The unary plus turns each lambda into a plain function pointer, which gives the list one
    // element type.
    for (auto call : {+[](THashTable64& h) { h.HashKey(-1); }, +[](THashTable64& h) { h.Remove(-9); }}) {
        try {
            call(t);
            ADD_FAILURE() << "no error";
        } catch (const EHashTableError& e) {
            EXPECT_STREQ(e.what(), "Keys must be positive");
        }
    }
    // 134217728 is one above the largest capacity.
    EXPECT_THROW(t.SetCapacity(134217728), EHashTableError);
    EXPECT_EQ(t.Lookup(7), V(1));
}

TEST(HashTable64, KeysAboveTwoToThe53SpreadOverTheTable) {
    THashTable64 t;
    // Sector-like keys: high, and all multiples of a large power of two.
    std::set<int64_t> homes;
    // The table would grow on the 205th insert, so with 200 keys 256 remains the bound for home.
    for (int64_t i = 0; i < 200; ++i) {
        const int64_t key = (int64_t{1} << 62) + i * (int64_t{1} << 20);
        const int64_t home = t.HashKey(key);
        ASSERT_GE(home, 0);
        ASSERT_LT(home, 256);
        homes.insert(home);
        t.Insert(key, V(i + 1));
    }
    EXPECT_GT(homes.size(), 120u);
    EXPECT_LT(t.HashKey(INT64_MAX), t.Capacity());
    for (int64_t i = 0; i < 200; ++i) EXPECT_EQ(t.Lookup((int64_t{1} << 62) + i * (int64_t{1} << 20)), V(i + 1));
}

TEST(HashTable64, RemoveCurrentDuringIterationContinuesAfterTheRemovedEntry) {
    THashTable64 t;
    for (int64_t k = 0; k < 1000; ++k) t.Insert(k * 4096, V(k + 1));
    EXPECT_EQ(t.Capacity(), 2048);
    int visited = 0;
    for (void* p = t.First(); p; p = t.Next()) {
        ++visited;
        // Even values belong to odd k, so half of the 1000 pairs go and the lookups of odd k below
        // must fail.
        if (reinterpret_cast<intptr_t>(p) % 2 == 0) {
            EXPECT_EQ(t.RemoveCurrent(), p);
        }
    }
    EXPECT_EQ(visited, 1000);
    EXPECT_EQ(t.Count(), 500);
    EXPECT_EQ(t.RemoveCurrent(), nullptr);  // cursor past the end
    EXPECT_EQ(t.Count(), 500);
    for (int64_t k = 0; k < 1000; ++k) {
        EXPECT_EQ(t.Lookup(k * 4096), k % 2 == 0 ? V(k + 1) : nullptr) << k;
    }
}
