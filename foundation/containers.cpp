/*
 * Keeps items in sequences, sets and dictionaries, and carries whole graphs of them through a
 * stream. Membership is recorded on both sides: the container stores the item, and Hold notes the
 * container in the item's FHolders, which lets a dying item remove itself through Forget. Writing
 * gives each object a number; reading builds objects through the registry and queues every
 * reference, because its target may come later in the stream. ResolveReferences must therefore run
 * after the root is read, and only then do owners and non-owned items appear in their containers.
 */
#include "foundation/containers.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "foundation/format.h"

namespace rec {

namespace {

enum : uint8_t {
    tagListEnd = 0,
    tagListBegin = 1,
    tagInteger = 2,
    tagString = 3,
    tagFalse = 4,
    tagTrue = 5,
};

struct TRegistry {
    std::vector<std::pair<std::string, TItemFactory>> Classes;

    // The result points into Classes, so a later registration may invalidate it.
    const TItemFactory* Find(const std::string& Name) const {
        for (const auto& c : Classes)
            if (c.first == Name) return &c.second;
        return nullptr;
    }
};

TRegistry& Registry() {
    // Built on the first call, so the three container classes are present before any lookup, even
    // one made during static initialization.
    static TRegistry registry = [] {
        TRegistry r;
        r.Classes.emplace_back("TSequence", [](TReader& Reader) -> TItem* { return new TSequence(Reader); });
        r.Classes.emplace_back("TSet", [](TReader& Reader) -> TItem* { return new TSet(Reader); });
        r.Classes.emplace_back("TDictionary", [](TReader& Reader) -> TItem* { return new TDictionary(Reader); });
        return r;
    }();
    return registry;
}

}  // namespace

// ---- registry

void RegisterContainerClass(const std::string& Name, TItemFactory Factory) {
    TRegistry& r = Registry();
    if (r.Find(Name)) throw EContainerError(Format("Class %s is already registered", Name));
    r.Classes.emplace_back(Name, std::move(Factory));
}

void RegisterContainerClasses(const std::vector<std::pair<std::string, TItemFactory>>& Classes) {
    // A duplicate name raises midway; the classes before it stay registered.
    for (const auto& c : Classes) RegisterContainerClass(c.first, c.second);
}

bool IsContainerClassRegistered(const std::string& Name) { return Registry().Find(Name) != nullptr; }

// ---- TContainer

TContainer::TContainer(TReader& Reader) : TItem(Reader), Owner(nullptr), OwnsItems(false) {
    // Owner stays null until ResolveReferences runs. The fixup keeps this, so the container must
    // still exist at that point.
    Reader.ReadReference([this](TItem* Item) { Owner = Item; }, true);
    OwnsItems = Reader.ReadBoolean();
}

void TContainer::Assign(TContainer& Other) {
    // Without this test, Clear would empty the very container that is to be copied.
    if (&Other == this) return;
    Clear();
    for (TItem* item = Other.First(); item; item = Other.Next()) AddFrom(Other, item);
}

void TContainer::WriteTo(TWriter& Writer) const {
    Writer.WriteReference(Owner);
    Writer.WriteBoolean(OwnsItems);
    // Iteration moves the cursor only; the items are not changed.
    auto* self = const_cast<TContainer*>(this);
    Writer.WriteInteger(self->Count());
    Writer.WriteListBegin();
    for (TItem* item = self->First(); item; item = self->Next()) {
        // A dictionary takes the key from its iteration cursor, so the cursor must still stand on
        // item here.
        WriteKey(Writer);
        // An item written only as a reference must be written whole elsewhere in the same graph,
        // or reading ends with an unresolved reference.
        if (OwnsItems)
            Writer.WriteObject(*item);
        else
            Writer.WriteReference(item);
    }
    Writer.WriteListEnd();
}

// The descendant part of the item is already destroyed here, so Forget may use the pointer as an
// identity but must not call the item's virtual methods.
TItem::~TItem() {
    // One holding at a time, each taken off before its container forgets it
    // (a container may renumber the slots of the holdings still listed).
    while (!FHolders.empty()) {
        const THolding holding = FHolders.back();
        FHolders.pop_back();
        holding.Container->Forget(this, holding);
    }
}

// Callers store the item first and then call this, so Attach finds it already in the container.
void TContainer::Hold(TItem* Item, size_t Slot, void* Entry) {
    Item->FHolders.push_back({this, Slot, Entry});
    Item->Attach(this);
}

// Expects a container that no longer lists these items, and a list without null entries. For A, B,
// A the second A is dropped, so A is deleted once.
void TContainer::Release(std::vector<TItem*> Items) {
    // Each item once, in the container's order.
    std::unordered_set<TItem*> seen;
    std::erase_if(Items, [&seen](TItem* Item) { return !seen.insert(Item).second; });
    // These holdings go before any delete; otherwise ~TItem would call Forget on this container
    // for an item it has already given up.
    for (TItem* item : Items) std::erase_if(item->FHolders, [this](const TItem::THolding& h) { return h.Container == this; });
    if (OwnsItems)
        for (TItem* item : Items) delete item;
}

// Has to be called from a descendant's destructor, while First and Next still reach that
// descendant's versions; in ~TContainer they would be pure virtual.
void TContainer::DetachAll() {
    for (TItem* item = First(); item; item = Next()) item->Detach(this);
}

void TContainer::ReadItems(TReader& Reader, const std::function<void(int)>& SetCount,
                           const std::function<std::string()>& ReadKey,
                           const std::function<void(const std::string&, TItem*)>& AddItem) {
    // The callers are constructors, and a constructor that throws never gets its own destructor
    // run. Clearing here frees the owned items read so far and removes this container from the
    // items' holdings.
    try {
        ReadItemList(Reader, SetCount, ReadKey, AddItem);
    } catch (...) {
        Clear();
        throw;
    }
}

void TContainer::ReadItemList(TReader& Reader, const std::function<void(int)>& SetCount,
                              const std::function<std::string()>& ReadKey,
                              const std::function<void(const std::string&, TItem*)>& AddItem) {
    // The count only sizes the storage; the end marker decides how many items are read. With 23
    // bytes left, 23 / 5 = 4, so a count of 5 is refused before anything is reserved.
    int32_t count = Reader.ReadInteger();
    // Every item takes at least five bytes of the stream (a reference).
    if (count < 0 || count > Reader.Remaining() / 5)
        throw EContainerError(Format("Invalid item count %d", count));
    SetCount(count);
    Reader.ReadListBegin();
    while (!Reader.EndOfList()) {
        std::string key = ReadKey ? ReadKey() : std::string();
        if (OwnsItems) {
            // The pointer keeps the item until AddItem has returned, so a failure while adding
            // frees it.
            std::unique_ptr<TItem> item(Reader.ReadObject());
            AddItem(key, item.get());
            item.release();
        } else {
            // AddItem and key are captured by value because the fixup runs long after this call
            // has returned. Fixups run in the order queued, which keeps the stream's item order.
            Reader.ReadReference([AddItem, key](TItem* Item) { AddItem(key, Item); }, false);
        }
    }
    Reader.ReadListEnd();
}

// ---- TSequence

TSequence::TSequence(TReader& Reader) : TContainer(Reader) {
    ReadItems(
        Reader, [this](int Count) { FItems.reserve(static_cast<size_t>(Count)); }, nullptr,
        [this](const std::string&, TItem* Item) { Add(Item); });
}

TSequence::~TSequence() {
    // Detach must reach the items while they are still held; Clear may delete them.
    DetachAll();
    TSequence::Clear();
}

void TSequence::Clear() {
    std::vector<TItem*> items;
    // The members are emptied before Release, so item destructors that look at this sequence find
    // it empty. Holes are removed because Release dereferences every entry.
    items.swap(FItems);
    std::erase(items, nullptr);
    FHoles = 0;
    FCursor = -1;
    Release(std::move(items));
}

void TSequence::Forget(TItem* Item, const TItem::THolding& Holding) {
    // The hole keeps the cursor where it stood: the iteration goes on after it.
    if (Holding.Slot >= FItems.size() || FItems[Holding.Slot] != Item) return;
    FItems[Holding.Slot] = nullptr;
    // Count subtracts the holes, so it drops at once although FItems keeps its length.
    ++FHoles;
}

// Slots {A, hole, B} become {A, B}. With the cursor on the hole (1), it moves to 0, on A, so Next
// still returns B.
void TSequence::Compact() const {
    if (FHoles == 0) return;
    std::vector<size_t> newSlot(FItems.size());
    std::vector<TItem*> items;
    items.reserve(FItems.size() - FHoles);
    int cursor = -1;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]) {
            newSlot[i] = items.size();
            items.push_back(FItems[i]);
        }
        // The cursor stays on its item, or just before the next one.
        if (static_cast<int>(i) <= FCursor) cursor = static_cast<int>(items.size()) - 1;
    }
    // A finished iteration stays one past the last slot. Left on the last item, it would return an
    // item appended later.
    if (FCursor >= static_cast<int>(FItems.size())) cursor = static_cast<int>(items.size());
    // Each item's holdings once, however often the sequence holds it.
    std::unordered_set<TItem*> renumbered;
    // A second pass would translate slots that are already new. For {hole, A, A} the slots 1 and 2
    // become 0 and 1; repeating it would turn both into 0.
    for (TItem* item : items)
        if (renumbered.insert(item).second)
            for (TItem::THolding& h : item->FHolders)
                if (h.Container == this) h.Slot = newSlot[h.Slot];
    FItems.swap(items);
    FHoles = 0;
    FCursor = cursor;
}

TItem* TSequence::First() {
    FCursor = -1;
    return Next();
}

// The cursor stays on the returned item, so a loop may delete that item: it leaves a hole and the
// next call moves past it.
TItem* TSequence::Next() {
    const int size = static_cast<int>(FItems.size());
    while (FCursor + 1 < size) {
        if (TItem* item = FItems[static_cast<size_t>(++FCursor)]) return item;
    }
    FCursor = size;
    return nullptr;
}

// The same item may be added repeatedly; each time gets its own slot and holding. Of 10 slots, 6
// holes cause compaction and 5 do not.
void TSequence::Add(TItem* Item) {
    // Holes never outnumber the items for long.
    if (FHoles > FItems.size() / 2) Compact();
    FItems.push_back(Item);
    Hold(Item, FItems.size() - 1);
}

TItem* TSequence::Items(int Index) const {
    // The check uses Count, which leaves out holes; only after Compact does Index match a position
    // in FItems.
    if (Index < 0 || Index >= Count()) throw EContainerError(Format("List index out of bounds (%d)", Index));
    Compact();
    return FItems[static_cast<size_t>(Index)];
}

// ---- TSet and TDictionary share their table handling

namespace {

// The smallest capacity (256 and up, doubling) that holds Count items below the
// table's load limit.
template <typename Table>
void SetTableCapacity(Table& T, int Count) {
    // A Count of 300 is above 80 percent of 256 but below that of 512, so 512 is chosen. Doubling
    // ends at 2^25, and a table already larger is left alone.
    int32_t capacity = 256;
    while (Count >= static_cast<int32_t>(Round(capacity * 0.8)) && capacity < (1 << 25)) capacity *= 2;
    if (capacity > T.Capacity()) T.SetCapacity(capacity);
}

}  // namespace

TSet::TSet(TReader& Reader) : TContainer(Reader) {
    ReadItems(
        Reader, [this](int Count) { SetTableCapacity(FTable, Count); }, nullptr,
        [this](const std::string&, TItem* Item) { Add(Item); });
}

TSet::~TSet() {
    DetachAll();
    TSet::Clear();
}

namespace {

std::vector<TItem*> TableItems(THashTable& Table) {
    std::vector<TItem*> items;
    for (void* p = Table.First(); p; p = Table.Next()) items.push_back(static_cast<TItem*>(p));
    return items;
}

}  // namespace

void TSet::Clear() {
    // The items are collected first, since the table is the only list of them, and it is emptied
    // before Release can delete any.
    std::vector<TItem*> items = TableItems(FTable);
    FTable.Clear();
    Release(std::move(items));
}

void TSet::Forget(TItem* Item, const TItem::THolding&) { FTable.RemovePair(IdentityKey(Item), Item); }

// Address 0x100000010 shifted right by 31 is 2, so the key is 0x12, the same as for address 0x12.
// Equal keys therefore don't prove equal items, and the mask keeps the key non-negative.
int32_t TSet::IdentityKey(const TItem* Item) {
    auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Item));
    return static_cast<int32_t>((a ^ (a >> 31)) & 0x7FFFFFFF);
}

bool TSet::Contains(TItem* Item) {
    int32_t key = IdentityKey(Item);
    for (void* p = FTable.Lookup(key); p; p = FTable.FindNext(key))
        if (p == Item) return true;
    return false;
}

void TSet::Add(TItem* Item) {
    // Returning here also avoids a second holding, so a set has one holding per item.
    if (Contains(Item)) return;
    FTable.Insert(IdentityKey(Item), Item);
    Hold(Item);
}

TDictionary::TDictionary(TReader& Reader) : TContainer(Reader) {
    // The key reader may refer to Reader, as it is called only during ReadItems. The last function
    // may run later as a fixup, so it captures nothing but this.
    ReadItems(
        Reader, [this](int Count) { SetTableCapacity(FTable, Count); }, [&Reader] { return Reader.ReadString(); },
        [this](const std::string& Key, TItem* Item) { Add(Key, Item); });
}

TDictionary::~TDictionary() {
    DetachAll();
    TDictionary::Clear();
}

void TDictionary::WriteKey(TWriter& Writer) const { Writer.WriteString(FTable.CurrentKey()); }

void TDictionary::Clear() {
    std::vector<TItem*> items = TableItems(FTable);
    FTable.Clear();
    Release(std::move(items));
}

void TDictionary::Forget(TItem*, const TItem::THolding& Holding) {
    // Removal goes by node, because one item can be stored under several keys and only this entry
    // is meant.
    FTable.RemoveNode(static_cast<TStringTableNode*>(Holding.Entry));
}

// The node is inserted while the arguments are evaluated, so Hold records an entry that already
// exists.
void TDictionary::Add(const std::string& Key, TItem* Item) { Hold(Item, 0, FTable.InsertNode(Key, Item)); }

void TDictionary::AddFrom(TContainer& Other, TItem* Item) {
    auto* dict = dynamic_cast<TDictionary*>(&Other);
    // Relies on Assign having left the other dictionary's cursor on Item.
    Add(dict ? dict->CurrentKey() : std::string(), Item);
}

// ---- TWriter

void TWriter::WriteTag(uint8_t Tag) { FStream.WriteBuffer(&Tag, 1); }

// The value 258 is written as 02 02 01 00 00: the tag, then the lowest byte first.
void TWriter::WriteInteger(int32_t Value) {
    uint8_t b[5] = {tagInteger};
    auto u = static_cast<uint32_t>(Value);
    for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<uint8_t>(u >> (8 * i));
    FStream.WriteBuffer(b, sizeof b);
}

void TWriter::WriteString(const std::string& Value) {
    uint8_t b[5] = {tagString};
    auto n = static_cast<uint32_t>(Value.size());
    for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<uint8_t>(n >> (8 * i));
    FStream.WriteBuffer(b, sizeof b);
    FStream.WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
}

void TWriter::WriteBoolean(bool Value) { WriteTag(Value ? tagTrue : tagFalse); }
void TWriter::WriteListBegin() { WriteTag(tagListBegin); }
void TWriter::WriteListEnd() { WriteTag(tagListEnd); }

int32_t TWriter::ObjectId(const TItem* Item) {
    // The size is taken before the insertion, so numbers start at 1 and 0 stays free for nullptr.
    // A reference written ahead of its object fixes the number that WriteObject uses later.
    auto [it, added] = FIds.try_emplace(Item, static_cast<int32_t>(FIds.size() + 1));
    return it->second;
}

void TWriter::WriteObject(const TItem& Item) {
    std::string name = Item.ClassName();
    if (!IsContainerClassRegistered(name)) throw EContainerError(Format("Class %s is not registered", name));
    WriteString(name);
    WriteInteger(ObjectId(&Item));
    Item.WriteTo(*this);
}

void TWriter::WriteReference(const TItem* Item) { WriteInteger(Item ? ObjectId(Item) : 0); }

// ---- TReader

void TReader::ReadBytes(void* Buffer, int64_t Count) {
    if (FStream.Read(Buffer, Count) != Count) throw EContainerError("Stream ends inside a value");
}

uint8_t TReader::ReadTag() {
    uint8_t tag = 0;
    ReadBytes(&tag, 1);
    return tag;
}

void TReader::Expect(uint8_t Tag) {
    if (ReadTag() != Tag) throw EContainerError("Invalid value in the stream");
}

int32_t TReader::ReadInteger() {
    Expect(tagInteger);
    uint8_t b[4];
    ReadBytes(b, 4);
    // The top byte is widened to unsigned before the shift, since as an int it could run into the
    // sign bit.
    return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

std::string TReader::ReadString() {
    Expect(tagString);
    uint8_t b[4];
    ReadBytes(b, 4);
    uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    // Checked before the string is allocated, so a huge length in a short stream costs no memory.
    if (n > static_cast<uint64_t>(FStream.Remaining())) throw EContainerError("Stream ends inside a value");
    std::string s(n, '\0');
    ReadBytes(s.data(), n);
    return s;
}

bool TReader::ReadBoolean() {
    uint8_t tag = ReadTag();
    if (tag != tagTrue && tag != tagFalse) throw EContainerError("Invalid value in the stream");
    return tag == tagTrue;
}

void TReader::ReadListBegin() { Expect(tagListBegin); }
void TReader::ReadListEnd() { Expect(tagListEnd); }

bool TReader::EndOfList() {
    uint8_t tag = ReadTag();
    // Steps back over the tag so that the next read sees it again; the stream must be able to
    // seek.
    FStream.Seek(-1, TSeekOrigin::soCurrent);
    return tag == tagListEnd;
}

TItem* TReader::ReadObject() {
    // The root is read at depth 0, so 64 levels including the root are accepted and a 65th raises.
    if (FDepth >= kMaxNesting) throw EContainerError("Items nested too deep");
    std::string name = ReadString();
    const TItemFactory* factory = Registry().Find(name);
    if (!factory) throw EContainerError(Format("Class %s is not registered", name));
    int32_t id = ReadInteger();
    // The identifier is taken before the item's own fields are read, so that an
    // item inside it cannot claim it too.
    if (id <= 0 || !FObjects.try_emplace(id, nullptr).second)
        throw EContainerError(Format("Invalid object identifier %d", id));
    ++FDepth;
    std::unique_ptr<TItem> item;
    try {
        item.reset((*factory)(*this));
    } catch (...) {
        --FDepth;
        throw;
    }
    --FDepth;
    // The entry was null while the item was being built. FObjects doesn't own the item; the caller
    // does.
    FObjects[id] = item.get();
    return item.release();
}

void TReader::ReadReference(std::function<void(TItem*)> Fixup, bool AllowNil) {
    int32_t id = ReadInteger();
    FFixups.push_back({id, AllowNil, std::move(Fixup)});
}

void TReader::ResolveReferences() {
    // Identifier 0 is never in FObjects, so it passes only where nil is allowed. Checking
    // everything first means no container is half filled when one reference fails.
    for (const TFixup& f : FFixups)
        if (!(f.Id == 0 && f.AllowNil) && !FObjects.count(f.Id))
            throw EContainerError(Format("Unresolved object reference %d", f.Id));
    std::vector<TFixup> fixups;
    // Moved out of the member first, so a second call can't apply them again.
    fixups.swap(FFixups);
    for (const TFixup& f : fixups) f.Apply(f.Id == 0 ? nullptr : FObjects[f.Id]);
}

// ---- graphs

void WriteObjectGraph(TStream& Stream, const TItem& Root) {
    TWriter writer(Stream);
    writer.WriteObject(Root);
}

std::unique_ptr<TItem> ReadObjectGraph(TStream& Stream) {
    TReader reader(Stream);
    // The root is owned before references are resolved, so a failure there frees the graph.
    std::unique_ptr<TItem> root(reader.ReadObject());
    reader.ResolveReferences();
    return root;
}

}  // namespace rec
