#include "foundation/SnapshotCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace nc {
namespace {

// What a load saw: the serial it was given, which load it was, and a body that must stay whole.
struct TValue {
    int32_t serial = 0;
    int loadNumber = 0;
    std::vector<int> body;
};

struct TSource {
    std::atomic<int32_t> serial{1};
    std::atomic<int> loads{0};
    std::function<void()> duringLoad;  // runs inside a load, between reading and returning

    TValue load(int32_t s) {
        TValue v{s, ++loads, std::vector<int>(64, s)};
        if (duringLoad) duringLoad();
        return v;
    }
};

TEST(SnapshotCache, ReloadsOnlyWhenTheSerialMovedOrItWasInvalidated) {
    TSource src;
    TSnapshotCache<TValue> cache([&](int32_t s) { return src.load(s); }, [&] { return src.serial.load(); });

    auto first = cache.Get();
    EXPECT_EQ(first->serial, 1);
    EXPECT_EQ(cache.Get(), first) << "an unchanged serial keeps the published value";
    EXPECT_EQ(src.loads, 1);

    src.serial = 2;
    auto second = cache.Get();
    EXPECT_EQ(second->serial, 2);
    EXPECT_EQ(src.loads, 2);
    EXPECT_EQ(first->serial, 1) << "a reader keeps the value it got";

    cache.Invalidate();
    EXPECT_EQ(cache.Peek(), nullptr);
    EXPECT_EQ(cache.Get()->loadNumber, 3);
}

TEST(SnapshotCache, WithoutSerialOnlyInvalidateRenews) {
    TSource src;
    TSnapshotCache<TValue> cache([&](int32_t s) { return src.load(s); });
    EXPECT_EQ(cache.Get()->serial, 0);
    EXPECT_EQ(cache.Get()->loadNumber, 1);
    cache.Invalidate();
    EXPECT_EQ(cache.Get()->loadNumber, 2);
}

TEST(SnapshotCache, AValueThatFailsItsFreshnessTestIsLoadedAgain) {
    TSource src;
    bool fresh = true;
    TSnapshotCache<TValue> cache([&](int32_t s) { return src.load(s); }, {}, [&](const TValue&) { return fresh; });
    cache.Get();
    cache.Get();
    EXPECT_EQ(src.loads, 1);
    fresh = false;
    cache.Get();
    EXPECT_EQ(src.loads, 2);
}

// A change that lands while a load runs: the loading reader gets what it loaded, every later reader
// a new load, never the value that missed the change.
TEST(SnapshotCache, ALoadOverlappingAChangeIsNotKept) {
    struct TCase {
        const char* name;
        bool invalidate;  // else the serial moves
    };
    for (const TCase& c : {TCase{"serial moves", false}, TCase{"invalidated", true}}) {
        SCOPED_TRACE(c.name);
        TSource src;
        TSnapshotCache<TValue> cache([&](int32_t s) { return src.load(s); }, [&] { return src.serial.load(); });
        bool changed = false;
        src.duringLoad = [&] {
            if (std::exchange(changed, true)) return;
            if (c.invalidate) cache.Invalidate();
            else src.serial = 7;
        };
        auto overlapped = cache.Get();
        EXPECT_EQ(overlapped->loadNumber, 1);
        auto next = cache.Get();
        EXPECT_EQ(next->loadNumber, 2);
        EXPECT_EQ(next->serial, c.invalidate ? 1 : 7);
        EXPECT_EQ(cache.Get(), next);
    }
}

TEST(SnapshotCache, AFailedLoadPublishesNothingAndTheNextReaderTriesAgain) {
    TSource src;
    bool fail = true;
    TSnapshotCache<TValue> cache([&](int32_t s) {
        if (fail) throw std::runtime_error("source down");
        return src.load(s);
    });
    EXPECT_THROW(cache.Get(), std::runtime_error);
    EXPECT_EQ(cache.Peek(), nullptr);
    fail = false;
    EXPECT_EQ(cache.Get()->loadNumber, 1);
}

// Readers on several threads while a writer renews the serial and invalidates: each value a reader
// gets is whole and stays valid while it holds it (the sanitizer build checks the lifetimes), and
// once the writer stops every reader sees the last serial.
// Readers keep a copy of what they took last; what another thread publishes must still reach them,
// and a copy must never answer for another cache, not even one made where a gone one was.
TEST(SnapshotCache, EveryThreadSeesWhatAnotherPublishedAndNoOtherCachesValue) {
    TSource src;
    TSnapshotCache<TValue> cache([&](int32_t s) { return src.load(s); });
    auto onOtherThread = [](auto work) { std::thread(work).join(); };
    auto mine = cache.Get();
    onOtherThread([&] { cache.Invalidate(); });
    EXPECT_EQ(cache.Peek(), nullptr) << "an invalidation reaches a thread that took a copy before";
    std::shared_ptr<const TValue> theirs;
    onOtherThread([&] { theirs = cache.Get(); });
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(cache.Peek(), theirs) << "published by another thread";

    std::optional<TSnapshotCache<TValue>> place;
    place.emplace([](int32_t) { return TValue{7, 1, {}}; });
    EXPECT_EQ(place->Get()->serial, 7);
    EXPECT_EQ(place->Peek()->serial, 7);
    place.reset();
    place.emplace([](int32_t) { return TValue{8, 1, {}}; });
    onOtherThread([&] { place->Get(); });
    ASSERT_NE(place->Peek(), nullptr);
    EXPECT_EQ(place->Peek()->serial, 8) << "a new cache at the same address answers its own value";

    // More caches of one type than a thread keeps copies of: each still answers its own value.
    std::vector<std::unique_ptr<TSnapshotCache<TValue>>> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(std::make_unique<TSnapshotCache<TValue>>([i](int32_t) { return TValue{i, 1, {}}; }));
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 100; ++i) EXPECT_EQ(many[size_t(i)]->Get()->serial, i);
}

TEST(SnapshotCache, ConcurrentReadersGetWholeValuesAndEndOnTheLastSerial) {
    TSource src;
    TSnapshotCache<TValue> cache([&](int32_t s) { return src.load(s); }, [&] { return src.serial.load(); });
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                auto v = cache.Get();
                for (int x : v->body)
                    if (x != v->serial) ++torn;
            }
        });
    for (int i = 0; i < 300; ++i) {
        if (i % 3 == 0) cache.Invalidate();
        else ++src.serial;
        std::this_thread::yield();
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(cache.Get()->serial, src.serial.load());
}

}  // namespace
}  // namespace nc
