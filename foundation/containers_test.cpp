/*
 * Exercises the containers of foundation/containers.h: registration, ownership, iteration, the
 * forgetting of freed items, and the byte form that WriteObjectGraph produces and ReadObjectGraph
 * takes back. The items are TValueItem objects that keep a static count of live instances; the
 * fixture zeroes it before a test and demands zero afterwards, so a test has to free whatever it
 * creates. The second fixture assembles streams by hand, value by value, and checks that a refused
 * stream throws EContainerError and leaves no item behind.
 */
#include "foundation/containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rec {
namespace {

// An item with one field that counts how many of its kind are alive and how
// often it was attached to and detached from containers.
class TValueItem : public TItem {
public:
    explicit TValueItem(int32_t V) : Value(V) { ++Alive; }
    // WriteTo emits just Value, and this constructor reads it back as one integer; the two have to
    // stay in step, and so do the hand-built streams further down.
    explicit TValueItem(TReader& Reader) : TItem(Reader), Value(Reader.ReadInteger()) { ++Alive; }
    ~TValueItem() override { --Alive; }
    std::string ClassName() const override { return "TValueItem"; }
    void WriteTo(TWriter& Writer) const override { Writer.WriteInteger(Value); }
    void Attach(TContainer*) override { ++Attached; }
    void Detach(TContainer*) override { ++Detached; }

    int32_t Value;
    int Attached = 0;
    int Detached = 0;
    // Shared by all instances, so it also counts items created by the reader that a test never
    // sees by pointer.
    static inline int Alive = 0;
};

// Nothing registers this class, which is what makes WriteObjectGraph refuse a sequence that holds
// it.
class TUnregisteredItem : public TItem {
public:
    std::string ClassName() const override { return "TUnregisteredItem"; }
};

class ContainersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry outlives a single test and throws on a repeated name, so the registration
        // happens just once per process.
        if (!IsContainerClassRegistered("TValueItem")) RegisterContainerClass<TValueItem>("TValueItem");
        TValueItem::Alive = 0;
    }
    // Runs after the test body has returned, when its local owning containers have already freed
    // their items.
    void TearDown() override { EXPECT_EQ(TValueItem::Alive, 0); }

    static std::vector<uint8_t> Written(const TItem& Root) {
        TMemoryStream s;
        WriteObjectGraph(s, Root);
        return s.Data();
    }
    static std::unique_ptr<TItem> ReadBack(std::vector<uint8_t> Bytes) {
        TMemoryStream s(std::move(Bytes));
        return ReadObjectGraph(s);
    }
    // The cast is unchecked: pass it a TValueItem, never a nested container or null.
    static int32_t ValueOf(TItem* Item) { return static_cast<TValueItem*>(Item)->Value; }
};

TEST_F(ContainersTest, RegistryRefusesASecondRegistrationAndWritesOnlyRegisteredClasses) {
    try {
        RegisterContainerClass<TSequence>("TSequence");
        FAIL() << "no exception";
    } catch (const EContainerError& e) {
        EXPECT_STREQ(e.what(), "Class TSequence is already registered");
    }
    // The entry ahead of the refused one stays registered, so a batch that throws is not rolled
    // back.
    EXPECT_THROW(RegisterContainerClasses({{"TNewKind", nullptr}, {"TSet", nullptr}}), EContainerError);
    EXPECT_TRUE(IsContainerClassRegistered("TNewKind"));

    TSequence seq;
    seq.Add(new TUnregisteredItem);
    TMemoryStream s;
    try {
        WriteObjectGraph(s, seq);
        FAIL() << "no exception";
    } catch (const EContainerError& e) {
        EXPECT_STREQ(e.what(), "Class TUnregisteredItem is not registered");
    }
}

TEST_F(ContainersTest, OwnershipDecidesWhetherClearAndDestructionFreeTheItems) {
    auto* a = new TValueItem(1);
    auto* b = new TValueItem(2);
    {
        // No owner, and OwnsItems false: the three containers share the same two items without
        // freeing them.
        TSequence borrowed(nullptr, false);
        TSet set(nullptr, false);
        TDictionary dict(nullptr, false);
        for (TValueItem* v : {a, b}) {
            borrowed.Add(v);
            set.Add(v);
            dict.Add(std::to_string(v->Value), v);
        }
        set.Add(a);  // already present: neither stored nor attached again
        EXPECT_EQ(set.Count(), 2);
        // One attachment from each of the three containers; the repeated set.Add(a) adds none.
        EXPECT_EQ(a->Attached, 3);
        // Emptying a borrowing sequence frees nothing. The total of 2 detachments checked after
        // the block is used up by the other two containers, so this Clear calls no Detach.
        borrowed.Clear();
        EXPECT_EQ(borrowed.Count(), 0);
        EXPECT_EQ(TValueItem::Alive, 2);
    }
    // The set and the dictionary detached both items when destroyed.
    EXPECT_EQ(a->Detached, 2);
    EXPECT_EQ(TValueItem::Alive, 2);

    // Default-constructed containers own their items. Each round makes a third live item beside a
    // and b, and Clear has to bring the count back to 2.
    for (int kind = 0; kind < 3; ++kind) {
        auto* x = new TValueItem(3);
        std::unique_ptr<TContainer> owning;
        if (kind == 0) {
            auto* c = new TSequence;
            c->Add(x);
            owning.reset(c);
        } else if (kind == 1) {
            auto* c = new TSet;
            c->Add(x);
            owning.reset(c);
        } else {
            auto* c = new TDictionary;
            c->Add("x", x);
            owning.reset(c);
        }
        owning->Clear();
        EXPECT_EQ(TValueItem::Alive, 2) << kind;
        EXPECT_EQ(owning->First(), nullptr);
    }
    {
        // Hands a and b to an owning sequence, whose destruction frees them; without this block
        // TearDown would find two live items.
        TSequence owner;
        owner.Add(a);
        owner.Add(b);
    }
    EXPECT_EQ(TValueItem::Alive, 0);
}

TEST_F(ContainersTest, SequenceIndexesAndAssignCopiesInIterationOrder) {
    TSequence seq;
    for (int i = 0; i < 3; ++i) seq.Add(new TValueItem(i));
    EXPECT_EQ(ValueOf(seq.Items(2)), 2);
    // Valid indexes run from 0 to Count() - 1, so with three items 3 is the first one refused.
    EXPECT_THROW(seq.Items(3), EContainerError);
    EXPECT_THROW(seq.Items(-1), EContainerError);

    TDictionary dict(nullptr, false);
    // A sequence supplies no keys, yet all three items must arrive as separate entries instead of
    // replacing one another.
    dict.Assign(seq);
    EXPECT_EQ(dict.Count(), 3);
    TSequence copy(nullptr, false);
    copy.Assign(seq);
    std::vector<int32_t> order;
    for (TItem* it = copy.First(); it; it = copy.Next()) order.push_back(ValueOf(it));
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2}));
    // The loop already ran into the end; asking once more still gives null instead of starting
    // over.
    EXPECT_EQ(copy.Next(), nullptr);
    // Assigning a container to itself must not empty it before its items are copied.
    copy.Assign(copy);
    EXPECT_EQ(copy.Count(), 3);
}

TEST_F(ContainersTest, DictionaryIteratesAndWritesBothKeys) {
    TDictionary dict;
    dict.Add("alpha", new TValueItem(1));
    dict.Add("Beta", new TValueItem(2));
    std::vector<std::string> keys;
    for (TItem* it = dict.First(); it; it = dict.Next()) keys.push_back(dict.CurrentKey() + std::to_string(ValueOf(it)));
    // The test does not rely on an iteration order for the dictionary, so it sorts. Byte order
    // puts "Beta2" before "alpha1", since 'B' is 0x42 and 'a' is 0x61.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"Beta2", "alpha1"}));

    std::vector<uint8_t> bytes = Written(dict);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("alpha"), std::string::npos);
    EXPECT_NE(text.find("Beta"), std::string::npos);
    auto back = ReadBack(bytes);
    auto* d = dynamic_cast<TDictionary*>(back.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Count(), 2);
    EXPECT_EQ(ValueOf(d->Lookup("alpha")), 1);
    EXPECT_EQ(ValueOf(d->Lookup("Beta")), 2);
    // Keys are matched with their case: "Beta" is stored and "beta" finds nothing.
    EXPECT_EQ(d->Lookup("beta"), nullptr);
}

// A sequence that owns its values, a dictionary and a borrowing set; the set and
// the dictionary's Owner refer into the graph.
TEST_F(ContainersTest, ObjectGraphRoundTripsWithReferencesResolved) {
    TSequence root;
    auto* dict = new TDictionary(&root, true);
    auto* set = new TSet(&root, false);
    root.Add(dict);
    root.Add(set);
    for (int i = 0; i < 300; ++i) {
        auto* v = new TValueItem(i);
        root.Add(v);
        // The even values 0 to 298 give the set 150 references, and "inner" below makes 151.
        if (i % 2 == 0) set->Add(v);
    }
    dict->Add("inner", new TValueItem(-7));
    // This item belongs to the dictionary, not to root, so the set's reference crosses from one
    // nested container into another.
    set->Add(dict->Lookup("inner"));

    auto back = ReadBack(Written(root));
    auto* r = dynamic_cast<TSequence*>(back.get());
    ASSERT_NE(r, nullptr);
    // The dictionary, the set and 300 values. The first two take indexes 0 and 1, so value i sits
    // at index i + 2.
    ASSERT_EQ(r->Count(), 302);
    EXPECT_EQ(r->Owner, nullptr);
    EXPECT_TRUE(r->OwnsItems);
    auto* d = dynamic_cast<TDictionary*>(r->Items(0));
    auto* s = dynamic_cast<TSet*>(r->Items(1));
    ASSERT_TRUE(d && s);
    // Owner must point at the newly read root, not at the original, which is still alive here.
    EXPECT_EQ(d->Owner, r);
    EXPECT_EQ(s->Owner, r);
    EXPECT_FALSE(s->OwnsItems);
    EXPECT_EQ(s->Count(), 151);
    EXPECT_TRUE(s->Contains(d->Lookup("inner")));
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(ValueOf(r->Items(i + 2)), i);
        EXPECT_EQ(s->Contains(r->Items(i + 2)), i % 2 == 0) << i;
    }
    back.reset();
    root.Clear();
}

// Containers that do not own their items forget an item when it is freed, so
// their destruction (which detaches every item) never reaches a freed one.
TEST_F(ContainersTest, BorrowingContainersForgetAFreedItem) {
    auto* keep = new TValueItem(1);
    auto* gone = new TValueItem(2);
    TSequence seq(nullptr, false);
    TSet set(nullptr, false);
    TDictionary dict(nullptr, false);
    // A sequence may hold the same item twice, which the set and the dictionary do not do here.
    for (TValueItem* v : {keep, gone, keep}) seq.Add(v);
    for (TValueItem* v : {keep, gone}) {
        set.Add(v);
        dict.Add(std::to_string(v->Value), v);
    }
    EXPECT_EQ(ValueOf(seq.First()), 1);
    EXPECT_EQ(ValueOf(seq.Next()), 2);
    // The iteration of seq stands on this very item when it is freed, the hardest moment for its
    // cursor.
    delete gone;
    EXPECT_EQ(ValueOf(seq.Next()), 1);  // the iteration goes on after the freed item
    EXPECT_EQ(seq.Count(), 2);
    EXPECT_EQ(set.Count(), 1);
    EXPECT_TRUE(set.Contains(keep));
    EXPECT_EQ(dict.Count(), 1);
    EXPECT_EQ(dict.Lookup("2"), nullptr);
    EXPECT_EQ(dict.Lookup("1"), keep);
    {
        // The owner frees the item before the borrowing set that follows it.
        TSequence owner;
        auto* borrower = new TSet(nullptr, false);
        // From here on owner frees keep, while seq, set and dict go on borrowing it.
        owner.Add(keep);
        owner.Add(borrower);
        borrower->Add(keep);
    }
    // The sequence held keep at two places, and freeing it once has to remove both.
    EXPECT_EQ(seq.Count(), 0);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(dict.First(), nullptr);
}

// Each freed item is forgotten where its container keeps it, so freeing many
// borrowed items costs in proportion to their number (a dictionary used to be
// rebuilt, and a sequence shifted, for every one), and the slots stay right
// through the renumbering that closes the holes.
TEST_F(ContainersTest, ForgettingManyItemsKeepsEveryContainerRight) {
    constexpr int n = 100000;
    auto owner = std::make_unique<TSequence>();
    TSequence seq(nullptr, false);
    TSet set(nullptr, false);
    TDictionary dict(nullptr, false);
    std::vector<TValueItem*> items;
    for (int i = 0; i < n; ++i) {
        auto* v = new TValueItem(i);
        items.push_back(v);
        owner->Add(v);
        seq.Add(v);
        if (i % 3 == 0) seq.Add(v);  // some are held twice
        set.Add(v);
        dict.Add("k" + std::to_string(i), v);
    }
    // Free every odd item; halfway, add one more, so the sequence closes its
    // holes while items are still to be forgotten.
    for (int i = 1; i < n; i += 2) {
        delete items[static_cast<size_t>(i)];
        // With n = 100000 this is 50001, which is odd and so reached by the loop. A different n
        // could make it even, and the step would silently never run.
        if (i == n / 2 + 1) {
            auto* late = new TValueItem(-1);
            seq.Add(late);
            // Count and Items must disregard the places of freed items, so the last index is the
            // one just added.
            EXPECT_EQ(ValueOf(seq.Items(seq.Count() - 1)), -1);
            delete late;
        }
    }
    std::vector<int32_t> want, walked;
    // The survivors in order, with multiples of 6 doubled: 0, 0, 2, 4, 6, 6, 8. That makes 50000 +
    // 16667 = 66667 entries.
    for (int i = 0; i < n; i += 2) {
        want.push_back(i);
        if (i % 3 == 0) want.push_back(i);
    }
    for (TItem* it = seq.First(); it; it = seq.Next()) walked.push_back(ValueOf(it));
    EXPECT_EQ(walked, want);
    EXPECT_EQ(seq.Count(), static_cast<int>(want.size()));
    EXPECT_EQ(ValueOf(seq.Items(1)), 0);  // item 0 is held twice
    EXPECT_EQ(ValueOf(seq.Items(2)), 2);
    EXPECT_EQ(set.Count(), n / 2);
    EXPECT_EQ(dict.Count(), n / 2);
    for (int i = 0; i < n; ++i) {
        TItem* found = dict.Lookup("k" + std::to_string(i));
        ASSERT_EQ(found != nullptr, i % 2 == 0) << i;
        if (found) {
            ASSERT_EQ(ValueOf(found), i);
            // The odd entries of items are dangling pointers by now, so the set is asked just
            // about items the dictionary still finds.
            ASSERT_TRUE(set.Contains(items[static_cast<size_t>(i)])) << i;
        }
    }
    // Frees the 50000 surviving items while all three borrowers still hold them.
    owner.reset();
    EXPECT_EQ(seq.Count(), 0);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(dict.Count(), 0);
    EXPECT_EQ(seq.First(), nullptr);
}

// Builds streams by hand. A value is a tag byte followed by its data: 2 for an integer, 3 for a
// string, 4 and 5 for false and true, 1 and 0 for the start and end of a list.
class ContainersUntrustedTest : public ContainersTest {
protected:
    static void ExpectRefused(std::vector<uint8_t> Bytes, const char* What) {
        EXPECT_THROW(ReadBack(std::move(Bytes)), EContainerError) << What;
        // Objects read before the failure have to be freed as well, or they would show up here.
        EXPECT_EQ(TValueItem::Alive, 0) << What;
    }
    static std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> Parts) {
        std::vector<uint8_t> out;
        for (const auto& p : Parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // Low byte first: Int(5) is 2, 5, 0, 0, 0. Going through uint32_t gives -1 the bytes FF FF FF
    // FF.
    static std::vector<uint8_t> Int(int32_t V) {
        auto u = static_cast<uint32_t>(V);
        return {2, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    }
    // Only the lowest length byte is filled in, so S must be shorter than 256 characters.
    static std::vector<uint8_t> Str(const std::string& S) {
        return Concat({{3, uint8_t(S.size()), 0, 0, 0}, std::vector<uint8_t>(S.begin(), S.end())});
    }
    // Header of a container: class, id, no owner, OwnsItems, count, list begin.
    static std::vector<uint8_t> Head(const std::string& Class, int32_t Id, bool Owns, int32_t Count) {
        // The list is left open: the caller appends the items and then the closing 0.
        return Concat({Str(Class), Int(Id), Int(0), {uint8_t(Owns ? 5 : 4)}, Int(Count), {1}});
    }
};

TEST_F(ContainersUntrustedTest, EveryShortReadFailsCleanly) {
    TSequence root;
    auto* set = new TSet(&root, false);
    root.Add(set);
    for (int i = 0; i < 4; ++i) {
        auto* v = new TValueItem(i);
        root.Add(v);
        set->Add(v);
    }
    std::vector<uint8_t> bytes = Written(root);
    // Frees the originals first, because ExpectRefused demands that no item at all is alive.
    root.Clear();
    // Starts with the empty stream and stops one byte short of the full one, which must then be
    // accepted.
    for (size_t n = 0; n < bytes.size(); ++n)
        ExpectRefused(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)), "prefix");
    EXPECT_NE(ReadBack(bytes), nullptr);
}

TEST_F(ContainersUntrustedTest, ForgedValuesAreRefused) {
    std::vector<uint8_t> item = Concat({Str("TValueItem"), Int(2), Int(5)});
    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
    };
    // An owning container is followed by whole objects, a borrowing one by bare identifiers. In
    // "reference to nothing" the inner sequence names object 9 while just 1, 2 and 3 exist; its 0
    // closes the inner list and the next the outer.
    std::vector<Case> cases = {
        {"class outside the registry", Concat({Head("TSequence", 1, true, 1), Str("TMystery"), Int(2), {0}})},
        {"count beyond the stream", Concat({Head("TSet", 1, true, 0x7FFFFFFF), item, {0}})},
        {"negative count", Concat({Head("TSequence", 1, true, -1), item, {0}})},
        {"string longer than the stream", {3, 0xFF, 0xFF, 0xFF, 0x7F, 'T'}},
        {"wrong value kind", Concat({Str("TSequence"), Int(1), Int(0), Int(1)})},
        {"object identifier 0", Concat({Head("TSequence", 0, true, 0), {0}})},
        {"one identifier twice", Concat({Head("TSequence", 1, true, 1), Concat({Str("TValueItem"), Int(1), Int(5)}), {0}})},
        {"reference to nothing", Concat({Head("TSequence", 1, true, 2), item, Head("TSequence", 3, false, 1), Int(9), {0}, {0}})},
        {"nil item reference", Concat({Head("TSet", 1, false, 1), Int(0), {0}})},
        {"owner outside the stream", Concat({Str("TSequence"), Int(1), Int(4), {5}, Int(0), {1, 0}})},
    };
    for (const Case& c : cases) ExpectRefused(c.Bytes, c.What);

    // Nesting: each level is a sequence holding the next one.
    auto nested = [&](int Levels) {
        std::vector<uint8_t> out;
        // Identifiers run from 1 to Levels, so the innermost item takes Levels + 1; every opened
        // list then needs its own closing 0.
        for (int i = 1; i <= Levels; ++i) out = Concat({out, Head("TSequence", i, true, 1)});
        out = Concat({out, Str("TValueItem"), Int(Levels + 1), Int(5)});
        for (int i = 0; i < Levels; ++i) out.push_back(0);
        return out;
    };
    // One sequence below the limit still leaves room for the item inside the innermost one.
    // Exactly kMaxNesting sequences are not tried.
    EXPECT_NE(ReadBack(nested(TReader::kMaxNesting - 1)), nullptr);
    ExpectRefused(nested(TReader::kMaxNesting + 1), "nesting");
}

}  // namespace
}  // namespace rec
