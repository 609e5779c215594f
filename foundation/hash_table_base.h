// Open-addressing hash table from non-negative integer keys to untyped pointers,
// shared by THashTable (32-bit keys) and THashTable64 (64-bit keys). Linear
// probing, multiplicative hashing with the golden-ratio constant, 256 entries at
// the start, doubling when the load reaches 0.8. The table never owns its values.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace rec {

class EHashTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Trunc(Frac(Key * A) * Capacity) with A = (sqrt(5) - 1) / 2, computed exactly in
// 64-bit fixed point (A scaled by 2^64), so that every bit of a 64-bit key takes
// part; always below Capacity.
uint64_t GoldenHashIndex(uint64_t Key, uint64_t Capacity);

template <typename K, K MaxCapacity>
class TBasicHashTable {
public:
    struct TEntry {
        K Key;
        void* Value;
    };
    static constexpr K EmptyKey = -1;
    static constexpr K DeletedKey = -2;

    TBasicHashTable();
    virtual ~TBasicHashTable() = default;
    TBasicHashTable(const TBasicHashTable&) = delete;
    TBasicHashTable& operator=(const TBasicHashTable&) = delete;

    // Value stored under Key, or nullptr; the cursor stays where the search stopped.
    virtual void* Lookup(K Key);
    virtual void Grow();
    // Entry index of Key; raises "Keys must be positive" for a negative key.
    virtual K HashKey(K Key);
    // Replaces the value of a present key, else inserts.
    virtual void Store(K Key, void* Value);
    virtual void Clear();
    // Value at the cursor; nullptr outside the table or on an empty or deleted entry.
    virtual void* Current();
    virtual void* First();
    // Stores the pair without looking for an equal key; returns the address of its
    // Value field (valid until the table next grows).
    virtual void** Insert(K Key, void* Value);
    // Next stored pair after the cursor; nullptr after the last one.
    virtual void* Next();
    // Marks the key's entry deleted and returns its value; nullptr when absent.
    virtual void* Remove(K Key);

    // Resizes and rehashes; raises "Invalid capacity" (table unchanged) when
    // NewCapacity cannot hold Count below the load limit or exceeds MaxCapacity.
    void SetCapacity(K NewCapacity);

    K Count() const { return FCount; }
    K Capacity() const { return FCapacity; }
    K Cursor() const { return FCursor; }

protected:
    // Value of the next entry after the cursor holding Key (the cursor moves there).
    void* FindNextKey(K Key);
    void* RemoveAtCursor();
    // Empties every entry without touching what the values point to.
    void ClearEntries();
    // Marks deleted the entry that holds this very pair (one of several under
    // Key); the cursor stays. False when there is none.
    bool RemovePair(K Key, const void* Value);
    // Index where the search for Key stopped (on Key, on an empty entry, or after a full walk).
    K FindEntry(K Key);
    bool IsLive(K Index) const { return Index >= 0 && Index < FCapacity && FTable[Index].Key >= 0; }
    const std::vector<TEntry>& Entries() const { return FTable; }

    const double A;
    const double MaxLoad = 0.8;

private:
    K PlaceEntry(K Key, void* Value);
    void* MarkDeleted(K Index);
    K Step(K Index) const { return Index + 1 == FCapacity ? 0 : Index + 1; }
    K LoadLimit(K ForCapacity) const;

    std::vector<TEntry> FTable;
    K FCount = 0;
    K FCapacity = 0;
    K FCursor = -1;
};

extern template class TBasicHashTable<int32_t, 67108863>;
extern template class TBasicHashTable<int64_t, 134217727>;

}  // namespace rec
