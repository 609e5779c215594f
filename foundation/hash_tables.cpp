/*
 * Builds string keys on top of the integer table: the base stores node pointers under HashString
 * of the key, and FindNode compares the texts of nodes that share a hash. Nodes are made in
 * InsertNode and freed by RemoveNode or Clear.
 */
#include "foundation/hash_tables.h"

#include <memory>

namespace rec {

// The base destructor frees no nodes, so this one must.
TStringTable::~TStringTable() {
    Clear();
}

int32_t TStringTable::HashString(const std::string& S) {
    uint32_t h = 0;
    for (const char c : S) h = h * 131u + static_cast<uint8_t>(c);
    const auto s = static_cast<int32_t>(h);
    if (s >= 0) return s;
    // Negating -2^31 would overflow.
    return h == 0x80000000u ? s : -s;
}

void** TStringTable::Insert(const std::string& Key, void* Value) { return &InsertNode(Key, Value)->Value; }

TStringTableNode* TStringTable::InsertNode(const std::string& Key, void* Value) {
    auto node = std::make_unique<TStringTableNode>(TStringTableNode{Key, Value});
    // The base may throw here, and until release the unique_ptr still frees the node.
    THashTable::Insert(HashString(Key), node.get());
    return node.release();
}

bool TStringTable::RemoveNode(TStringTableNode* Node) {
    if (!Node || !RemovePair(HashString(Node->Key), Node)) return false;
    delete Node;
    return true;
}

bool TStringTable::FindNode(const std::string& Key, TStringTableNode*& Node) {
    const int32_t h = HashString(Key);
    Node = nullptr;
    // No node is ever stored under the one negative hash: absent, not an error.
    if (h < 0) return false;
    // Lookup leaves the cursor where FindNext resumes, so nothing may move it between the calls.
    for (void* p = THashTable::Lookup(h); p; p = FindNext(h)) {
        auto* n = static_cast<TStringTableNode*>(p);
        if (n->Key == Key) {
            Node = n;
            return true;
        }
    }
    return false;
}

void* TStringTable::Lookup(const std::string& Key) {
    TStringTableNode* n;
    return FindNode(Key, n) ? n->Value : nullptr;
}

void* TStringTable::Next() {
    auto* n = static_cast<TStringTableNode*>(THashTable::Next());
    return n ? n->Value : nullptr;
}

std::string TStringTable::CurrentKey() {
    auto* n = static_cast<TStringTableNode*>(Current());
    return n ? n->Key : std::string();
}

void TStringTable::Clear() {
    // The nodes go first, because emptying the entries drops the table's pointers to them.
    for (const TEntry& e : Entries())
        if (e.Key >= 0) delete static_cast<TStringTableNode*>(e.Value);
    THashTable::Clear();
}

}  // namespace rec
