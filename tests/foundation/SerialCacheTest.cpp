#include "foundation/SerialCache.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace nc {
namespace {

struct TRow {
    int id;
    std::string text;
};

int idOf(const TRow& r) { return r.id; }

// A store with an update serial, as the caches see it; renewals only count.
struct TStore {
    std::vector<TRow> rows{{1, "a"}, {2, "b"}};
    int32_t serial = 10;
    int loads = 0;
    bool failLoad = false;
    int uses = 0;

    std::vector<TRow> load() {
        ++loads;
        if (failLoad) throw std::runtime_error("store unreachable");
        return rows;
    }

    template <class Key>
    typename TSerialCache<TRow, Key>::TSource source() {
        typename TSerialCache<TRow, Key>::TSource s;
        s.Load = [this] { return load(); };
        s.Serial = [this] { return serial; };
        s.BeforeUse = [this] { ++uses; };
        if constexpr (!std::is_same_v<Key, TNoKey>) {
            s.KeyOf = idOf;
            s.Renew = [this](int32_t expected, int32_t& renewed) {
                const bool wasExpected = serial == expected;
                renewed = ++serial;
                return wasExpected;
            };
        }
        return s;
    }
};

TEST(SerialCache, LoadsOnceUntilTheSerialMovesAndKeepsItsRowsWhenALoadFails) {
    TStore store;
    TSerialCache<TRow> cache(store.source<TNoKey>());
    EXPECT_EQ(cache.Get().size(), 2u);
    EXPECT_EQ(cache.Get().size(), 2u);
    EXPECT_EQ(store.loads, 1);
    EXPECT_EQ(store.uses, 2) << "every use passes the owner's check";

    store.rows.push_back({3, "c"});
    ++store.serial;
    store.failLoad = true;
    EXPECT_THROW(cache.Get(), std::runtime_error);
    store.failLoad = false;
    EXPECT_EQ(cache.Get().size(), 3u) << "a failed load is tried again on the next use";
    EXPECT_EQ(store.loads, 3);

    cache.Invalidate();
    cache.Get();
    EXPECT_EQ(store.loads, 4);
}

TEST(SerialCache, OwnWritesTakeTheRenewedSerialAndAForeignWriteMakesItLoad) {
    TStore store;
    TSerialCache<TRow, int> cache(store.source<int>());
    ASSERT_NE(cache.Find(2), nullptr);
    EXPECT_EQ(cache.Find(2)->text, "b");

    // Own writes change the rows in place; nothing is loaded again.
    store.rows[1].text = "B";
    cache.Put({2, "B"});
    store.rows.push_back({7, "g"});
    cache.Put({7, "g"});
    std::erase_if(store.rows, [](const TRow& r) { return r.id == 1; });
    cache.Erase(1);
    EXPECT_EQ(store.loads, 1);
    EXPECT_EQ(cache.Find(1), nullptr);
    EXPECT_EQ(cache.Find(2)->text, "B");
    EXPECT_EQ(cache.Find(7)->text, "g");
    ASSERT_EQ(cache.Get().size(), 2u);
    EXPECT_EQ(cache.Get()[1].id, 7) << "rows keep the order of load and insertion";

    // Somebody else wrote between: the next own write does not hide it.
    store.rows.push_back({9, "i"});
    ++store.serial;
    store.rows.push_back({8, "h"});
    cache.Put({8, "h"});
    EXPECT_NE(cache.Find(9), nullptr);
    EXPECT_EQ(store.loads, 2);

    cache.EraseWithoutRenewal([](const TRow& r) { return r.id >= 8; });
    EXPECT_EQ(cache.Find(9), nullptr);
    EXPECT_EQ(cache.Find(2)->text, "B");
    EXPECT_EQ(store.loads, 2);
}

TEST(SerialCache, TheIndexHoldsTheFirstOfRowsWithOneKey) {
    TStore store;
    store.rows = {{5, "first"}, {5, "second"}};
    TSerialCache<TRow, int> cache(store.source<int>());
    EXPECT_EQ(cache.Find(5)->text, "first");
}

TEST(SerialCache, FirstUseRunsOnceBeforeTheFirstLoad) {
    TStore store;
    int firstUses = 0;
    auto source = store.source<TNoKey>();
    source.FirstUse = [&](TSerialCache<TRow>&) {
        EXPECT_EQ(store.loads, 0);
        ++firstUses;
    };
    TSerialCache<TRow> cache(std::move(source));
    cache.Get();
    ++store.serial;
    cache.Items().push_back({4, "d"});
    EXPECT_EQ(firstUses, 1);
    EXPECT_EQ(cache.Get().size(), 3u) << "written through Items, kept until the serial moves";
}

}  // namespace
}  // namespace nc
