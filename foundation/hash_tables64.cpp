/*
 * Turns negative keys away before the base table's HashKey can throw, and passes the other keys on
 * unchanged.
 */
#include "foundation/hash_tables64.h"

namespace rec {

void* THashTable64::Lookup(int64_t Key) {
    return Key < 0 ? nullptr : TBasicHashTable::Lookup(Key);
}

void THashTable64::Store(int64_t Key, void* Value) {
    if (Key >= 0) TBasicHashTable::Store(Key, Value);
}

void** THashTable64::Insert(int64_t Key, void* Value) {
    return Key < 0 ? nullptr : TBasicHashTable::Insert(Key, Value);
}

}  // namespace rec
