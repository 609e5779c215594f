/*
 * Checks the integer and string tables from the outside: growth, hashing, duplicates, deletion,
 * iteration and refused calls. Values are integers cast to pointers by V, so results can be
 * compared without allocating anything. The order of calls matters in several tests, because
 * Lookup, FindNext and Next share one cursor, and the expected capacities follow from the load
 * limit of 0.8.
 */
#include "foundation/hash_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace rec;

namespace {

// With n = 0 the value could not be told from the nullptr of a failed lookup, so the tests start
// at 1.
void* V(intptr_t n) {
    return reinterpret_cast<void*>(n);
}

// Keys whose home entry in a 256-entry table is the same, so they share one probe run.
std::vector<int32_t> CollidingKeys(THashTable& t, size_t n) {
    std::vector<int32_t> keys;
    // The home entry depends on the capacity, so the keys are sure to collide only until t is
    // resized. Key 1 is itself the first one found.
    const int32_t home = t.HashKey(1);
    for (int32_t k = 1; keys.size() < n; ++k)
        if (t.HashKey(k) == home) keys.push_back(k);
    return keys;
}

// Only EHashTableError is turned into text; an exception of another type passes through to the
// caller.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EHashTableError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(HashTable, GrowsOnThe205thInsertAndKeepsEveryPair) {
    THashTable t;
    // The limit is Round(204.8) = 205 and Insert grows when Count + 1 reaches it: the 204th insert
    // compares 204 and stays, the next compares 205 and doubles.
    for (int32_t k = 0; k < 204; ++k) t.Insert(k * 7919, V(k + 1));
    EXPECT_EQ(t.Capacity(), 256);
    t.Insert(204 * 7919, V(205));
    EXPECT_EQ(t.Capacity(), 512);
    EXPECT_EQ(t.Count(), 205);
    for (int32_t k = 0; k <= 204; ++k) EXPECT_EQ(t.Lookup(k * 7919), V(k + 1)) << k;
    EXPECT_EQ(t.Lookup(3), nullptr);
}

TEST(HashTable, IndexIsTheGoldenRatioFractionOfTheKey) {
    THashTable t;
    const long double a = (std::sqrt(5.0L) - 1) / 2;
    int compared = 0;
    for (int32_t k = 0; k < 100000; k += 37) {
        const long double scaled = (k * a - std::floor(k * a)) * 256;
        // Close to a whole number the floating-point reference may fall on the other side of an
        // entry boundary, so such keys are skipped. The count below makes sure that most of the
        // 2703 keys were still compared.
        if (scaled - std::floor(scaled) < 1e-6L || scaled - std::floor(scaled) > 1 - 1e-6L) continue;
        ASSERT_EQ(t.HashKey(k), static_cast<int32_t>(scaled)) << k;
        ++compared;
    }
    EXPECT_GT(compared, 2000);
    EXPECT_LT(t.HashKey(INT32_MAX), 256);
}

TEST(HashTable, DuplicateKeysAreStoredSideBySide) {
    THashTable t;
    t.Insert(42, V(1));
    t.Insert(42, V(2));
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.Lookup(42), V(1));
    // The second pair lies further along the probe run, and the FindNext after it ends on an empty
    // entry.
    EXPECT_EQ(t.FindNext(42), V(2));
    EXPECT_EQ(t.FindNext(42), nullptr);
    t.Store(42, V(3));  // replaces the first one found
    EXPECT_EQ(t.Lookup(42), V(3));
    EXPECT_EQ(t.FindNext(42), V(2));
}

TEST(HashTable, RemovalInsideAProbeRunKeepsLaterKeysReachable) {
    THashTable t;
    const auto keys = CollidingKeys(t, 4);
    // The three keys fill consecutive entries from their common home, so removing the first leaves
    // a deleted mark that searches for the other two must cross.
    for (size_t i = 0; i < 3; ++i) t.Insert(keys[i], V(static_cast<intptr_t>(i + 1)));
    EXPECT_EQ(t.Remove(keys[0]), V(1));
    EXPECT_EQ(t.Remove(keys[0]), nullptr);
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.Lookup(keys[1]), V(2));
    EXPECT_EQ(t.Lookup(keys[2]), V(3));
    // A new key reuses the deleted entry at the head of the run.
    t.Insert(keys[3], V(4));
    EXPECT_EQ(t.Lookup(keys[3]), V(4));
    EXPECT_EQ(t.Cursor(), t.HashKey(keys[3]));
    // Store of an absent key inserts.
    t.Store(keys[0], V(5));
    EXPECT_EQ(t.Count(), 4);
    EXPECT_EQ(t.Lookup(keys[0]), V(5));
}

TEST(HashTable, IterationVisitsEveryPairOnceInTableOrder) {
    THashTable t;
    // 300 pairs pass the limit of 205 but not the 410 of the doubled table, so the capacity is
    // 512, and Clear keeps it.
    for (int32_t k = 0; k < 300; ++k) t.Insert(k * 3, V(k + 1));
    for (int32_t k = 0; k < 300; k += 2) t.Remove(k * 3);
    std::set<void*> seen;
    int32_t lastCursor = -1;
    for (void* p = t.First(); p; p = t.Next()) {
        EXPECT_GT(t.Cursor(), lastCursor);
        lastCursor = t.Cursor();
        EXPECT_EQ(t.Current(), p);
        EXPECT_TRUE(seen.insert(p).second);
    }
    EXPECT_EQ(seen.size(), 150u);
    EXPECT_EQ(t.Next(), nullptr);
    EXPECT_EQ(t.Current(), nullptr);
    for (int32_t k = 1; k < 300; k += 2) EXPECT_TRUE(seen.count(V(k + 1))) << k;
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.First(), nullptr);
    EXPECT_EQ(t.Capacity(), 512);
}

TEST(HashTable, RefusalsCarryTheirTextsAndChangeNothing) {
    THashTable t;
    for (int32_t k = 0; k < 90; ++k) t.Insert(k, V(k + 1));
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"HashKey", [&] { t.HashKey(-1); }, "Keys must be positive"},
        {"Lookup", [&] { t.Lookup(-5); }, "Keys must be positive"},
        {"Insert", [&] { t.Insert(-2, V(1)); }, "Keys must be positive"},
        {"Store", [&] { t.Store(INT32_MIN, V(1)); }, "Keys must be positive"},
        {"Remove", [&] { t.Remove(-1); }, "Keys must be positive"},
        {"90 keys in 100 entries", [&] { t.SetCapacity(100); }, "Invalid capacity"},
        {"90 keys in 113 entries", [&] { t.SetCapacity(113); }, "Invalid capacity"},
        {"zero entries", [&] { t.SetCapacity(0); }, "Invalid capacity"},
        {"negative", [&] { t.SetCapacity(-256); }, "Invalid capacity"},
        {"2^26 entries", [&] { t.SetCapacity(67108864); }, "Invalid capacity"},
    };
    // 100 entries give a limit of 80. 113 give Round(90.4) = 90, and 90 is not below 90. 67108864
    // is one above the largest capacity.
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf(c.call), c.message) << c.what;
        EXPECT_EQ(t.Count(), 90) << c.what;
        EXPECT_EQ(t.Capacity(), 256) << c.what;
    }
    t.SetCapacity(114);  // 90 < Round(91.2)
    EXPECT_EQ(t.Capacity(), 114);
    for (int32_t k = 0; k < 90; ++k) ASSERT_EQ(t.Lookup(k), V(k + 1));
}

TEST(StringTable, KeysAreExactAndCollisionsAreBothFound) {
    TStringTable t;
    // "A\xC8" and "BE" have the same integer key: 65 * 131 + 200 = 66 * 131 + 69.
    ASSERT_EQ(TStringTable::HashString("A\xC8"), TStringTable::HashString("BE"));
    // Keys that differ only in case hash differently here, while the pair sharing one integer key
    // is told apart by the node's text alone.
    t.Insert("Open", V(1));
    t.Insert("open", V(2));
    t.Insert("A\xC8", V(3));
    t.Insert("BE", V(4));
    t.Insert("", V(5));
    EXPECT_EQ(t.Lookup("Open"), V(1));
    EXPECT_EQ(t.Lookup("open"), V(2));
    EXPECT_EQ(t.Lookup("OPEN"), nullptr);
    EXPECT_EQ(t.Lookup("A\xC8"), V(3));
    EXPECT_EQ(t.Lookup("BE"), V(4));
    EXPECT_EQ(t.Lookup(""), V(5));
    TStringTableNode* node = nullptr;
    ASSERT_TRUE(t.FindNode("BE", node));
    EXPECT_EQ(node->Key, "BE");
    // A failed search sets node to nullptr, though it pointed at a found node before.
    EXPECT_FALSE(t.FindNode("BF", node));
    EXPECT_EQ(node, nullptr);
    *t.Insert("later", V(6)) = V(7);
    EXPECT_EQ(t.Lookup("later"), V(7));
}

TEST(StringTable, HashWrapsAndTheOneNegativeHashIsRefused) {
    EXPECT_EQ(TStringTable::HashString(""), 0);
    EXPECT_EQ(TStringTable::HashString("ab"), 97 * 131 + 98);
    // 1000 bytes of 0xFF wrap many times; the result is never negative but for -2^31.
    EXPECT_GE(TStringTable::HashString(std::string(1000, '\xFF')), 0);
    EXPECT_EQ(TStringTable::HashString("QduhhB"), INT32_MIN);
    TStringTable t;
    // The node is built before the base refuses its hash, so this also takes the path where
    // InsertNode must free it.
    EXPECT_EQ(ErrorOf([&] { t.Insert("QduhhB", V(1)); }), "Keys must be positive");
    EXPECT_EQ(t.Count(), 0);
    // Looking it up is no error: no such node can exist.
    TStringTableNode* node = nullptr;
    EXPECT_EQ(t.Lookup("QduhhB"), nullptr);
    EXPECT_FALSE(t.FindNode("QduhhB", node));
}

TEST(StringTable, GrowsWithManyKeysAndIteratesThem) {
    TStringTable t;
    constexpr int n = 20000;
    // 16384 entries have a limit of 13107, too low for 20000 keys, while the limit for 32768 is
    // 26214.
    for (int i = 0; i < n; ++i) t.Insert("text " + std::to_string(i), V(i + 1));
    EXPECT_EQ(t.Count(), n);
    EXPECT_EQ(t.Capacity(), 32768);
    for (int i = 0; i < n; ++i) ASSERT_EQ(t.Lookup("text " + std::to_string(i)), V(i + 1)) << i;
    std::set<std::string> keys;
    for (void* p = t.First(); p; p = t.Next()) {
        const std::string k = t.CurrentKey();
        // Next yields the value and CurrentKey the key of the same node; substr(5) drops the
        // leading word and its space.
        EXPECT_EQ(p, V(std::stoi(k.substr(5)) + 1));
        keys.insert(k);
    }
    EXPECT_EQ(keys.size(), static_cast<size_t>(n));
    // The loop left the cursor past the last entry.
    EXPECT_EQ(t.CurrentKey(), "");
    t.Clear();
    EXPECT_EQ(t.Lookup("text 1"), nullptr);
    t.Insert("again", V(1));
    EXPECT_EQ(t.Lookup("again"), V(1));
}
