// Hash table with 64-bit integer keys (record numbers, sectors, signatures).
// It never owns the values it stores.
#pragma once

#include <cstdint>

#include "foundation/hash_table_base.h"

namespace rec {

// Keys 0 .. 2^63 - 1; the capacity starts at 256 and doubles, at most
// 134,217,727 entries. Lookup and Insert of a negative key give nullptr and Store
// of one does nothing; HashKey and Remove raise "Keys must be positive".
class THashTable64 : public TBasicHashTable<int64_t, 134217727> {
public:
    void* Lookup(int64_t Key) override;
    void Store(int64_t Key, void* Value) override;
    void** Insert(int64_t Key, void* Value) override;

    // Marks the entry at the cursor deleted and returns its value (nullptr when
    // the cursor is on no stored pair). The cursor stays, so Next goes on after it.
    void* RemoveCurrent() { return RemoveAtCursor(); }
};

}  // namespace rec
