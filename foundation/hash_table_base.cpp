/*
 * Implements the probing, growth and deletion shared by both integer-keyed tables. HashKey gives a
 * key its home entry and FindEntry walks on from there; Lookup, Store and Remove start with that
 * walk. Insert checks the load before it places a pair, and SetCapacity rebuilds the table through
 * PlaceEntry. Live entries have keys of 0 and up, so the two negative marks cannot clash with
 * them. Lookup, FindNextKey and iteration share FCursor, and a resize puts it back to -1.
 */
#include "foundation/hash_table_base.h"

#include <cmath>

#include "foundation/format.h"

namespace rec {

namespace {
// floor(2^64 * (sqrt(5) - 1) / 2)
constexpr uint64_t GoldenFraction64 = 0x9E3779B97F4A7C15ull;
}  // namespace

// Scaling the 64-bit fraction by Capacity and keeping the high half needs a 128-bit product. Key 1
// with Capacity 256 keeps the top byte 0x9E, entry 158; key 2 wraps to a fraction starting with
// 0x3C, entry 60.
uint64_t GoldenHashIndex(uint64_t Key, uint64_t Capacity) {
    const uint64_t frac = Key * GoldenFraction64;  // Frac(Key * A) scaled by 2^64, wrapping
    return static_cast<uint64_t>((static_cast<unsigned __int128>(frac) * Capacity) >> 64);
}

template <typename K, K MaxCapacity>
TBasicHashTable<K, MaxCapacity>::TBasicHashTable() : A((std::sqrt(5.0) - 1) / 2) {
    SetCapacity(256);
}

template <typename K, K MaxCapacity>
K TBasicHashTable<K, MaxCapacity>::LoadLimit(K ForCapacity) const {
    // For 256 entries this is Round(204.8) = 205. Insert grows once FCount + 1 reaches the limit,
    // so PlaceEntry still finds an entry that is not live.
    return static_cast<K>(Round(static_cast<double>(ForCapacity) * MaxLoad));
}

template <typename K, K MaxCapacity>
K TBasicHashTable<K, MaxCapacity>::HashKey(K Key) {
    if (Key < 0) throw EHashTableError("Keys must be positive");
    return static_cast<K>(GoldenHashIndex(static_cast<uint64_t>(Key), static_cast<uint64_t>(FCapacity)));
}

template <typename K, K MaxCapacity>
K TBasicHashTable<K, MaxCapacity>::FindEntry(K Key) {
    K i = HashKey(Key);
    // Deleted entries are stepped over. The last entry of a full walk is returned unchecked, so
    // callers compare its key again.
    for (K steps = 1; steps < FCapacity; ++steps) {
        const K k = FTable[i].Key;
        if (k == Key || k == EmptyKey) break;
        i = Step(i);
    }
    return i;
}

template <typename K, K MaxCapacity>
void* TBasicHashTable<K, MaxCapacity>::Lookup(K Key) {
    FCursor = FindEntry(Key);
    return FTable[FCursor].Key == Key ? FTable[FCursor].Value : nullptr;
}

template <typename K, K MaxCapacity>
void TBasicHashTable<K, MaxCapacity>::Grow() {
    SetCapacity(FCapacity * 2);
}

template <typename K, K MaxCapacity>
void TBasicHashTable<K, MaxCapacity>::Store(K Key, void* Value) {
    // The index is not handed on to Insert, which may grow the table and move every pair.
    const K i = FindEntry(Key);
    if (FTable[i].Key == Key)
        FTable[i].Value = Value;
    else
        Insert(Key, Value);
}

template <typename K, K MaxCapacity>
void TBasicHashTable<K, MaxCapacity>::ClearEntries() {
    for (TEntry& e : FTable) e = TEntry{EmptyKey, nullptr};
    FCount = 0;
    FCursor = -1;
}

template <typename K, K MaxCapacity>
void TBasicHashTable<K, MaxCapacity>::Clear() {
    ClearEntries();
}

template <typename K, K MaxCapacity>
void* TBasicHashTable<K, MaxCapacity>::Current() {
    return IsLive(FCursor) ? FTable[FCursor].Value : nullptr;
}

template <typename K, K MaxCapacity>
void* TBasicHashTable<K, MaxCapacity>::First() {
    FCursor = -1;
    return Next();
}

template <typename K, K MaxCapacity>
K TBasicHashTable<K, MaxCapacity>::PlaceEntry(K Key, void* Value) {
    K i = HashKey(Key);
    // Stops at the first entry that is not live, so deleted entries are reused.
    for (K steps = 1; steps < FCapacity && FTable[i].Key >= 0; ++steps) i = Step(i);
    FTable[i] = TEntry{Key, Value};
    ++FCount;
    return i;
}

template <typename K, K MaxCapacity>
void** TBasicHashTable<K, MaxCapacity>::Insert(K Key, void* Value) {
    HashKey(Key);  // refuses a negative key before anything changes
    if (FCount + 1 >= LoadLimit(FCapacity)) Grow();
    return &FTable[PlaceEntry(Key, Value)].Value;
}

template <typename K, K MaxCapacity>
void* TBasicHashTable<K, MaxCapacity>::Next() {
    while (FCursor < FCapacity) {
        ++FCursor;
        if (IsLive(FCursor)) return FTable[FCursor].Value;
    }
    return nullptr;
}

template <typename K, K MaxCapacity>
void* TBasicHashTable<K, MaxCapacity>::Remove(K Key) {
    const K i = FindEntry(Key);
    return FTable[i].Key == Key ? MarkDeleted(i) : nullptr;
}

template <typename K, K MaxCapacity>
bool TBasicHashTable<K, MaxCapacity>::RemovePair(K Key, const void* Value) {
    if (Key < 0) return false;
    K i = HashKey(Key);
    for (K steps = 0; steps < FCapacity; ++steps) {
        if (FTable[i].Key == EmptyKey) return false;
        if (FTable[i].Key == Key && FTable[i].Value == Value) {
            MarkDeleted(i);
            return true;
        }
        i = Step(i);
    }
    return false;
}

template <typename K, K MaxCapacity>
void* TBasicHashTable<K, MaxCapacity>::RemoveAtCursor() {
    return IsLive(FCursor) ? MarkDeleted(FCursor) : nullptr;
}

template <typename K, K MaxCapacity>
void* TBasicHashTable<K, MaxCapacity>::MarkDeleted(K Index) {
    void* value = FTable[Index].Value;
    // An empty mark here would end later searches too early and hide keys further along the run.
    FTable[Index] = TEntry{DeletedKey, nullptr};
    --FCount;
    return value;
}

template <typename K, K MaxCapacity>
void* TBasicHashTable<K, MaxCapacity>::FindNextKey(K Key) {
    if (FCapacity == 0) return nullptr;
    const K start = FCursor;
    // From a cursor outside the table the walk begins at entry 0, since Step wraps from the last
    // one.
    K i = (FCursor >= 0 && FCursor < FCapacity) ? FCursor : FCapacity - 1;
    for (K steps = 0; steps < FCapacity; ++steps) {
        i = Step(i);
        if (i == start || FTable[i].Key == EmptyKey) break;
        if (FTable[i].Key == Key) {
            FCursor = i;
            return FTable[i].Value;
        }
    }
    FCursor = i;
    return nullptr;
}

template <typename K, K MaxCapacity>
void TBasicHashTable<K, MaxCapacity>::SetCapacity(K NewCapacity) {
    // LoadLimit(0) is 0 and a negative capacity gives a negative limit, so both are refused even
    // for an empty table.
    if (NewCapacity > MaxCapacity || !(FCount < LoadLimit(NewCapacity)))
        throw EHashTableError("Invalid capacity");
    if (NewCapacity == FCapacity) return;
    // Allocated before any member changes, so a failed allocation leaves the table as it was.
    std::vector<TEntry> old(static_cast<size_t>(NewCapacity), TEntry{EmptyKey, nullptr});
    old.swap(FTable);
    const K oldCount = FCount;
    // HashKey and Step use FCapacity, so it must be set before PlaceEntry runs.
    FCapacity = NewCapacity;
    // Only the entries are cleared here: a descendant's Clear may free what the
    // values point to, and those values move into the new table.
    ClearEntries();
    for (const TEntry& e : old) {
        if (FCount == oldCount) break;
        if (e.Key >= 0) PlaceEntry(e.Key, e.Value);
    }
}

// The member functions are defined in this .cpp, so a further key type needs its own line here.
template class TBasicHashTable<int32_t, 67108863>;
template class TBasicHashTable<int64_t, 134217727>;

}  // namespace rec
