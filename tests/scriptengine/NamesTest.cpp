/*
 * Checks how the script engine stores and finds names: a shared table that gives each name one
 * dense index whatever its case, and two hash tables that own their items, keyed by text and by
 * name index. It also covers the engine's constant values and the hook that reports the
 * destruction of watched native objects. The name table and the hook outlive a single test, so the
 * tests measure from the current count and put the former hook back.
 */
#include "scriptengine/NSNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Codepage.h"

namespace nc {
namespace {

TEST(NameTable, OneIndexPerNameIgnoringCase) {
    TNSNameTable& t = NameTable();
    // With true an unknown name is added; with false it is only looked up, and -1 means it is not
    // there. The name is kept in upper case.
    int foo = t.GetNameIndex(u"Foo", true);
    EXPECT_GE(foo, 0);
    EXPECT_EQ(t.GetNameIndex(u"FOO", true), foo);
    EXPECT_EQ(t.GetNameIndex(u"foo", false), foo);
    EXPECT_EQ(t.GetName(foo).View(), u"FOO");
    int umlaut = t.GetNameIndex(u"gr\u00e4sse", true);
    EXPECT_EQ(t.GetNameIndex(u"GR\u00c4SSE", false), umlaut);  // Unicode letters fold too
    int before = t.Count();
    EXPECT_EQ(t.GetNameIndex(u"NeverSeenBefore", false), -1);
    EXPECT_EQ(t.Count(), before);
    // An index beyond the end gives an empty name instead of an error.
    EXPECT_TRUE(t.GetName(before + 100).IsEmpty());
    EXPECT_EQ(t.GetNameIndexes(foo)->Name.View(), u"FOO");
}

TEST(NameTable, IndexesStayDenseUnderConcurrentUse) {
    TNSNameTable& t = NameTable();
    int start = t.Count();
    std::vector<std::vector<int>> seen(4);
    {
        // The inner scope joins the threads when the vector is destroyed, so the results are
        // complete before they are read.
        std::vector<std::jthread> threads;
        for (int k = 0; k < 4; ++k)
            threads.emplace_back([&, k] {
                // The two letters are i % 26 and i / 26, which gives 500 different names: 0 is
                // denseAA, 27 is denseBB, 499 is denseFT. Each thread fills its own vector, so the
                // table is the one thing they contend for.
                for (int i = 0; i < 500; ++i)
                    seen[size_t(k)].push_back(t.GetNameIndex(u"dense" + std::u16string(1, char16_t('A' + i % 26)) +
                                                                 std::u16string(1, char16_t('A' + i / 26)),
                                                             true));
            });
    }
    std::set<int> all;
    for (auto& s : seen) all.insert(s.begin(), s.end());
    for (size_t k = 1; k < seen.size(); ++k) EXPECT_EQ(seen[k], seen[0]);  // every thread got the same indexes
    EXPECT_EQ(int(all.size()), 500);
    // 500 different indexes between start and start + 499 leave no gap.
    EXPECT_EQ(*all.begin(), start);
    EXPECT_EQ(*all.rbegin(), start + 499);
}

struct CountedItem : TNSIdentifierItem {
    // Counts the items alive, which shows when the table has deleted one.
    static inline int Live = 0;
    explicit CountedItem(const char16_t* name) : TNSIdentifierItem(WideString(name)) { ++Live; }
    ~CountedItem() override { --Live; }
};

TEST(IdentifierHashTable, GrowsFindsRefusesDuplicatesAndFrees) {
    // The hash multiplies by 4 and adds the next character: 65 * 4 + 66 = 326.
    EXPECT_EQ(TNSIdentifierHashTable::Hash(u"AB"), 65u * 4 + 66);
    {
        TNSIdentifierHashTable t(true);
        EXPECT_EQ(t.BucketCount(), 4);
        const char16_t* names[] = {u"a", u"b", u"c", u"d", u"e"};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(t.Add(new CountedItem(names[i])));
        EXPECT_EQ(t.BucketCount(), 4);
        // Four items fit four buckets; the fifth doubles them, and the old items must still be
        // found.
        EXPECT_TRUE(t.Add(new CountedItem(names[4])));
        EXPECT_EQ(t.BucketCount(), 8);
        for (auto* n : names) EXPECT_NE(t.Find(n), nullptr) << Utf16ToUtf8(n);
        TNSIdentifierItem* first = t.Find(u"a");
        // A refused item stays with the caller, who has to delete it.
        auto* dup = new CountedItem(u"a");
        EXPECT_FALSE(t.Add(dup));
        delete dup;
        EXPECT_EQ(t.Find(u"a"), first);
        EXPECT_EQ(t.Find(u"A"), nullptr);  // keys are case-sensitive
        EXPECT_TRUE(t.Remove(u"c"));
        EXPECT_FALSE(t.Remove(u"c"));
        // Five were added and c was removed and deleted with it; the duplicate is gone too.
        EXPECT_EQ(CountedItem::Live, 4);
        std::vector<TNSIdentifierItem*> all;
        t.GetAll(all);
        EXPECT_EQ(all.size(), 4u);
        t.Clear();
        EXPECT_EQ(CountedItem::Live, 0);
        EXPECT_EQ(t.BucketCount(), 4);
        // Leaves one item in the table for the destructor to free.
        t.Add(new CountedItem(u"x"));
    }
    EXPECT_EQ(CountedItem::Live, 0);
}

TEST(IdentifierHashTable, NewItemsGoToTheFrontOfTheirBucket) {
    TNSIdentifierHashTable t(true);
    // "A" (65) and "E" (69) share bucket 1 of 4.
    t.Add(new TNSIdentifierItem(WideString(u"A")));
    t.Add(new TNSIdentifierItem(WideString(u"E")));
    std::vector<TNSIdentifierItem*> all;
    t.GetAll(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->Name.View(), u"E");
    EXPECT_EQ(all[1]->Name.View(), u"A");
}

struct CountedNamed : TNSNamedItem {
    static inline int Live = 0;
    explicit CountedNamed(int name) : TNSNamedItem(name) { ++Live; }
    ~CountedNamed() override { --Live; }
};

TEST(NameHashTable, GrowsFindsRefusesDuplicatesAndFrees) {
    // A name index is mixed before use: even 0 gives a hash other than zero.
    EXPECT_EQ(TNSNameHashTable::Hash(0), 0xFF83EF00u);
    {
        TNSNameHashTable t(true);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(t.Add(new CountedNamed(i * 7)));
        EXPECT_EQ(t.BucketCount(), 4);
        EXPECT_TRUE(t.Add(new CountedNamed(100)));
        EXPECT_EQ(t.BucketCount(), 8);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Find(i * 7)->FName, i * 7);
        EXPECT_EQ(t.Find(100)->FName, 100);
        EXPECT_EQ(t.Find(5), nullptr);
        TNSNamedItem* kept = t.Find(7);
        // May live on the stack because the table refuses it; an accepted item would be deleted by
        // the table.
        CountedNamed dup(7);
        EXPECT_FALSE(t.Add(&dup));
        EXPECT_EQ(t.Find(7), kept);
        EXPECT_TRUE(t.Remove(7));
        EXPECT_EQ(t.Find(7), nullptr);
        EXPECT_EQ(CountedNamed::Live, 5);  // four owned + dup
        std::vector<TNSNamedItem*> all;
        t.GetAll(all);
        EXPECT_EQ(all.size(), 4u);
    }
    EXPECT_EQ(CountedNamed::Live, 0);
}

TEST(EngineConstants, Values) {
    EXPECT_TRUE(NSNull().IsNull());
    EXPECT_TRUE(NSUnassigned().IsEmpty());
    EXPECT_EQ(NSZero().VType, VT_I4);
    EXPECT_EQ(NSOne().VInteger, 1);
    EXPECT_EQ(NSMinusOne().VInteger, -1);
}

struct Native : TNSNativeObject {};

TEST(FreedObjectNotification, WatchedObjectsReportTheirDestruction) {
    std::vector<const void*> told;
    // SetCallback returns the hook that was installed before, which is kept so that it can be
    // restored at the end.
    const TGC::THook found = TGC::SetCallback([](void* ctx, TNSNativeObject* obj) { static_cast<std::vector<const void*>*>(ctx)->push_back(obj); },
                     &told);
    auto* watched = new Native;
    auto* quiet = new Native;
    auto* dropped = new Native;
    TGC::Watch(watched);
    TGC::Watch(dropped);
    TGC::Unwatch(dropped);  // the wrapper went away first
    EXPECT_TRUE(TGC::IsWatched(watched));
    const void* address = watched;
    delete watched;
    delete quiet;
    delete dropped;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], address);
    {
        Native copy;
        Native* w = new Native;
        TGC::Watch(w);
        // Being watched belongs to the object itself and does not travel with an assignment.
        copy = *w;  // a copy is not watched
        EXPECT_FALSE(TGC::IsWatched(&copy));
        TGC::SetCallback(nullptr, nullptr);
        delete w;  // no callback installed: nothing is told
    }
    EXPECT_EQ(told.size(), 1u);
    TGC::SetCallback(found.Callback, found.Context);  // the program's engine hears again
}

}  // namespace
}  // namespace nc
