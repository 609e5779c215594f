// Object containers holding TItem descendants: a sequence (list), a set keyed by
// the item's identity and a dictionary keyed by strings, a registry of item
// classes, and stream persistence of object graphs through TWriter / TReader.
//
// Stream layout (little-endian): every value starts with a tag byte; integers are
// 4 bytes, strings a u32 byte length and the bytes, Booleans the tag alone, lists
// a begin tag, their values and an end tag. A whole item is its class name
// (string), its object identifier (integer, 1 and up) and its own fields; a
// reference is an object identifier, 0 for none. Streams read back are untrusted:
// lengths and counts are bounded by the bytes that remain, classes are created
// only through the registry, nesting is capped, and any fault raises
// EContainerError with nothing of the partial graph left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/hash_tables.h"
#include "foundation/stream.h"

namespace rec {

class EContainerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TReader;
class TWriter;
class TContainer;

class TItem {
public:
    TItem() = default;
    explicit TItem(TReader&) {}
    // Every container that still holds the item forgets it, so that a container
    // that does not own its items never keeps a freed one.
    virtual ~TItem();
    TItem(const TItem&) = delete;
    TItem& operator=(const TItem&) = delete;

    // The name the class is registered under.
    virtual std::string ClassName() const { return "TItem"; }
    virtual void WriteTo(TWriter&) const {}
    virtual void Attach(TContainer*) {}
    virtual void Detach(TContainer*) {}

protected:
    // One entry per time a container took the item, with where it keeps it,
    // so that forgetting the item costs the same however full the container.
    struct THolding {
        TContainer* Container;
        size_t Slot;   // the sequence's index
        void* Entry;   // the dictionary's node
    };

private:
    friend class TContainer;
    friend class TSequence;
    std::vector<THolding> FHolders;
};

class TContainer : public TItem {
public:
    TContainer(TItem* Owner, bool OwnsItems) : Owner(Owner), OwnsItems(OwnsItems) {}
    // Reads the Owner reference and OwnsItems.
    explicit TContainer(TReader& Reader);

    virtual int Count() const = 0;
    // Clear, then every item of Other in Other's iteration order.
    virtual void Assign(TContainer& Other);
    // Frees every item when OwnsItems, then empties the container.
    virtual void Clear() = 0;
    virtual TItem* First() = 0;
    // The next item, nullptr at the end.
    virtual TItem* Next() = 0;
    // The Owner reference, OwnsItems, the count, then between list markers each
    // item (its key first) whole when OwnsItems, else as a reference.
    void WriteTo(TWriter& Writer) const override;

    TItem* Owner;
    bool OwnsItems;

protected:
    friend class TItem;
    // Adds an item taken from another container during Assign.
    virtual void AddFrom(TContainer& Other, TItem* Item) = 0;
    // Calls Detach on every item (for the destructors of the descendants).
    void DetachAll();
    // Records that this container holds Item (where, for Forget), then calls
    // its Attach.
    void Hold(TItem* Item, size_t Slot = 0, void* Entry = nullptr);
    // For items just taken out of the container: they stop naming it as a
    // holder, and are freed (each once) when OwnsItems.
    void Release(std::vector<TItem*> Items);
    // Drops the one entry of Item that Holding names, without Detach (Item is
    // being destroyed); O(1).
    virtual void Forget(TItem* Item, const TItem::THolding& Holding) = 0;
    // Written in front of each item (the dictionary's key); nothing here.
    virtual void WriteKey(TWriter&) const {}
    // Mirrors WriteTo after OwnsItems: the count (bounded by the bytes left)
    // goes to SetCount, then each item (or, later, its resolved reference) goes
    // to AddItem with the key ReadKey returned for it. On a fault the container
    // is cleared before the fault passes on.
    void ReadItems(TReader& Reader, const std::function<void(int)>& SetCount,
                   const std::function<std::string()>& ReadKey,
                   const std::function<void(const std::string&, TItem*)>& AddItem);

private:
    void ReadItemList(TReader& Reader, const std::function<void(int)>& SetCount,
                      const std::function<std::string()>& ReadKey,
                      const std::function<void(const std::string&, TItem*)>& AddItem);

protected:
};

class TSequence : public TContainer {
public:
    TSequence(TItem* Owner = nullptr, bool OwnsItems = true) : TContainer(Owner, OwnsItems) {}
    explicit TSequence(TReader& Reader);
    ~TSequence() override;

    std::string ClassName() const override { return "TSequence"; }
    int Count() const override { return static_cast<int>(FItems.size() - FHoles); }
    void Clear() override;
    TItem* First() override;
    TItem* Next() override;

    void Add(TItem* Item);
    // Raises EContainerError for an index outside 0 .. Count - 1.
    TItem* Items(int Index) const;

protected:
    void AddFrom(TContainer&, TItem* Item) override { Add(Item); }
    void Forget(TItem* Item, const TItem::THolding& Holding) override;

private:
    // Closes the holes that forgotten items left, renumbering the slots the
    // items record and the cursor.
    void Compact() const;

    // A forgotten item leaves a hole (nullptr) that iteration steps over and
    // the next indexed access or growth closes.
    mutable std::vector<TItem*> FItems;
    mutable size_t FHoles = 0;
    mutable int FCursor = -1;
};

class TSet : public TContainer {
public:
    TSet(TItem* Owner = nullptr, bool OwnsItems = true) : TContainer(Owner, OwnsItems) {}
    explicit TSet(TReader& Reader);
    ~TSet() override;

    std::string ClassName() const override { return "TSet"; }
    int Count() const override { return FTable.Count(); }
    void Clear() override;
    TItem* First() override { return static_cast<TItem*>(FTable.First()); }
    TItem* Next() override { return static_cast<TItem*>(FTable.Next()); }

    // Adds Item under its identity; an item already in the set is not added again.
    void Add(TItem* Item);
    bool Contains(TItem* Item);

protected:
    void AddFrom(TContainer&, TItem* Item) override { Add(Item); }
    void Forget(TItem* Item, const TItem::THolding& Holding) override;

private:
    // Table key of an item: its address folded to 31 bits; items whose keys
    // collide are told apart by the stored value.
    static int32_t IdentityKey(const TItem* Item);
    mutable THashTable FTable;
};

class TDictionary : public TContainer {
public:
    TDictionary(TItem* Owner = nullptr, bool OwnsItems = true) : TContainer(Owner, OwnsItems) {}
    explicit TDictionary(TReader& Reader);
    ~TDictionary() override;

    std::string ClassName() const override { return "TDictionary"; }
    int Count() const override { return FTable.Count(); }
    void Clear() override;
    TItem* First() override { return static_cast<TItem*>(FTable.First()); }
    TItem* Next() override { return static_cast<TItem*>(FTable.Next()); }

    void Add(const std::string& Key, TItem* Item);
    TItem* Lookup(const std::string& Key) { return static_cast<TItem*>(FTable.Lookup(Key)); }
    // Key of the item the iteration stands on, empty when there is none.
    std::string CurrentKey() { return FTable.CurrentKey(); }

protected:
    // Another dictionary's items keep their keys; others get the empty key.
    void AddFrom(TContainer& Other, TItem* Item) override;
    void WriteKey(TWriter& Writer) const override;
    void Forget(TItem* Item, const TItem::THolding& Holding) override;

private:
    mutable TStringTable FTable;
};

// Creates an item of a registered class from a reader.
using TItemFactory = std::function<TItem*(TReader&)>;

// Adds a class to the registry; raises "Class %s is already registered".
// TSequence, TSet and TDictionary are registered from the start.
void RegisterContainerClass(const std::string& Name, TItemFactory Factory);
template <typename T>
void RegisterContainerClass(const std::string& Name) {
    RegisterContainerClass(Name, [](TReader& Reader) -> TItem* { return new T(Reader); });
}
void RegisterContainerClasses(const std::vector<std::pair<std::string, TItemFactory>>& Classes);
bool IsContainerClassRegistered(const std::string& Name);

class TWriter {
public:
    explicit TWriter(TStream& Stream) : FStream(Stream) {}

    void WriteInteger(int32_t Value);
    void WriteString(const std::string& Value);
    void WriteBoolean(bool Value);
    void WriteListBegin();
    void WriteListEnd();
    // Class name, object identifier and the item's own WriteTo; the class must
    // be registered ("Class %s is not registered").
    void WriteObject(const TItem& Item);
    // The object identifier of Item, 0 for nullptr.
    void WriteReference(const TItem* Item);

private:
    int32_t ObjectId(const TItem* Item);
    void WriteTag(uint8_t Tag);

    TStream& FStream;
    std::unordered_map<const TItem*, int32_t> FIds;
};

class TReader {
public:
    // Items may hold items at most this deep.
    static constexpr int kMaxNesting = 64;

    explicit TReader(TStream& Stream) : FStream(Stream) {}

    int32_t ReadInteger();
    std::string ReadString();
    bool ReadBoolean();
    void ReadListBegin();
    // True when the next value is a list-end marker (not consumed).
    bool EndOfList();
    void ReadListEnd();
    // A whole item created through the registry; the caller owns it.
    TItem* ReadObject();
    // Reads an object identifier; Fixup receives the object once the stream has
    // been read (ResolveReferences). Nil is accepted only when AllowNil.
    void ReadReference(std::function<void(TItem*)> Fixup, bool AllowNil);
    // Raises "Unresolved object reference %d" before any fixup runs when one
    // identifier names no object read.
    void ResolveReferences();
    // Bytes left in the stream.
    int64_t Remaining() { return FStream.Remaining(); }

private:
    uint8_t ReadTag();
    void Expect(uint8_t Tag);
    void ReadBytes(void* Buffer, int64_t Count);

    struct TFixup {
        int32_t Id;
        bool AllowNil;
        std::function<void(TItem*)> Apply;
    };

    TStream& FStream;
    std::unordered_map<int32_t, TItem*> FObjects;
    std::vector<TFixup> FFixups;
    int FDepth = 0;
};

// Writes Root as a whole item.
void WriteObjectGraph(TStream& Stream, const TItem& Root);
// Reads a whole item and resolves its references; on any fault raises
// EContainerError and frees what was read.
std::unique_ptr<TItem> ReadObjectGraph(TStream& Stream);

}  // namespace rec
