#pragma once
// The one form of a cache that a single thread owns and reads: the rows of one kind of data, loaded
// again whenever their update serial has moved. Optionally the rows are also indexed by a key, and
// the owner's own writes change them in place and take the serial they renewed as the cache's own,
// so only somebody else's change makes it load again.
//
// Not for sharing between threads: what other threads read is published as a TSnapshotCache
// (foundation/SnapshotCache.h).
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nc {

// The key type of a cache without an index.
struct TNoKey {};

template <class T, class Key = TNoKey, class Hash = std::hash<Key>>
class TSerialCache {
    static constexpr bool Keyed = !std::is_same_v<Key, TNoKey>;

public:
    struct TSource {
        // Reads every row. A load that raises keeps what the cache held, and the next use tries again.
        std::function<std::vector<T>()> Load;
        // The current update serial; empty for a cache that only Invalidate renews.
        std::function<int32_t()> Serial;
        // Keyed caches: renews the serial after the owner's own write, sets Renewed to its new value
        // and tells whether it held Expected before (nobody else wrote in between). Empty: an own
        // write makes the cache load again.
        std::function<bool(int32_t Expected, int32_t& Renewed)> Renew;
        // Called before every use (a thread check, say); FirstUse once, with the cache, before the first.
        std::function<void()> BeforeUse;
        std::function<void(TSerialCache&)> FirstUse;
        // Keyed caches: the key of a row. Of rows with the same key the index holds the first.
        Key (*KeyOf)(const T&) = nullptr;
    };

    explicit TSerialCache(TSource source) : source_(std::move(source)) {}
    TSerialCache(const TSerialCache&) = delete;
    TSerialCache& operator=(const TSerialCache&) = delete;

    const std::vector<T>& Get() {
        sync();
        return items_;
    }

    // For an owner that changes the cached rows in place together with the stored ones.
    std::vector<T>& Items()
        requires(!Keyed)
    {
        sync();
        return items_;
    }

    // The cached row with this key; nullptr when there is none. Valid until the next change.
    const T* Find(const Key& key)
        requires Keyed
    {
        sync();
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second];
    }

    // After the row was written where it is stored: replaces the row with the same key or appends
    // it, and renews the serial.
    void Put(T item)
        requires Keyed
    {
        if (loadedAt_) {
            Key key = source_.KeyOf(item);
            if (auto it = index_.find(key); it != index_.end()) {
                items_[it->second] = std::move(item);
            } else {
                index_.emplace(std::move(key), items_.size());
                items_.push_back(std::move(item));
            }
        }
        renew();
    }

    // After the row was deleted where it is stored: drops it and renews the serial.
    void Erase(const Key& key)
        requires Keyed
    {
        if (loadedAt_) erase([&](const T& item) { return source_.KeyOf(item) == key; });
        renew();
    }

    // After rows were deleted along with something whose own serial tells others: drops them
    // without renewing this cache's serial.
    template <class Pred>
    void EraseWithoutRenewal(Pred pred)
        requires Keyed
    {
        if (loadedAt_) erase(pred);
    }

    void Invalidate() {
        loadedAt_.reset();
        items_.clear();
        if constexpr (Keyed) index_.clear();
    }

private:
    void sync() {
        if (!used_) {
            if (source_.FirstUse) source_.FirstUse(*this);
            used_ = true;
        }
        if (source_.BeforeUse) source_.BeforeUse();
        const int32_t serial = source_.Serial ? source_.Serial() : 0;
        if (loadedAt_ == serial) return;
        std::vector<T> loaded = source_.Load();
        Invalidate();
        items_ = std::move(loaded);
        if constexpr (Keyed) reindex();
        loadedAt_ = serial;
    }

    void renew() {
        int32_t renewed = 0;
        if (!source_.Renew) {
            Invalidate();
        } else if (!loadedAt_) {
            source_.Renew(0, renewed);
        } else if (source_.Renew(*loadedAt_, renewed)) {
            loadedAt_ = renewed;
        } else {
            Invalidate();  // another writer came between: load what it wrote
        }
    }

    void reindex() {
        index_.clear();
        index_.reserve(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) index_.emplace(source_.KeyOf(items_[i]), i);
    }

    template <class Pred>
    void erase(Pred pred) {
        std::erase_if(items_, pred);
        reindex();
    }

    struct TNoIndex {};
    using TIndex = std::conditional_t<Keyed, std::unordered_map<Key, size_t, Hash>, TNoIndex>;

    TSource source_;
    std::optional<int32_t> loadedAt_;  // none before the first load
    std::vector<T> items_;
    [[no_unique_address]] TIndex index_;  // key -> position in items_
    bool used_ = false;
};

}  // namespace nc
