// Hash tables with 32-bit integer keys (THashTable) and with string keys
// (TStringTable). Neither owns the values it stores; TStringTable owns its nodes.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/hash_table_base.h"

namespace rec {

// Keys 0 .. 2^31 - 1; at most 67,108,863 entries.
class THashTable : public TBasicHashTable<int32_t, 67108863> {
public:
    // Value of the next entry after the cursor that holds Key (walks several pairs
    // stored under one key); nullptr when there is none. The cursor moves there.
    void* FindNext(int32_t Key) { return FindNextKey(Key); }
    using TBasicHashTable::RemovePair;
};

struct TStringTableNode {
    std::string Key;
    void* Value;
};

// String keys compared exactly (case-sensitive). Each entry's integer key is
// HashString of its node's Key, so several nodes may share one integer key.
// First/Next return the node's Value; Current returns the node itself.
class TStringTable : public THashTable {
public:
    TStringTable() = default;
    ~TStringTable() override;

    // h := h * 131 + byte over the string in 32-bit wrapping arithmetic, then the
    // absolute value as a signed 32-bit number (negative only for h = -2^31,
    // which the table refuses with "Keys must be positive").
    static int32_t HashString(const std::string& S);

    // Adds a node without looking for an equal key; returns the address of the
    // node's Value.
    void** Insert(const std::string& Key, void* Value);
    // The same, returning the node (it stays where it is until it is removed).
    TStringTableNode* InsertNode(const std::string& Key, void* Value);
    // Takes this node out of the table and frees it; False when it is not one
    // of the table's.
    bool RemoveNode(TStringTableNode* Node);
    bool FindNode(const std::string& Key, TStringTableNode*& Node);
    void* Lookup(const std::string& Key);
    void* Next() override;
    // Key of the node at the cursor, empty when there is none.
    std::string CurrentKey();
    // Frees every node, then empties the table.
    void Clear() override;

protected:
    // Integer-keyed access would store values that are not nodes, or take out
    // a node without freeing it.
    using THashTable::Insert;
    using THashTable::Lookup;
    using THashTable::Remove;
    using THashTable::RemovePair;
    using THashTable::Store;
};

}  // namespace rec
