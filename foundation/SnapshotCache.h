#pragma once
// The one form in which a cache is shared with other threads: an immutable value behind a
// shared_ptr. Readers take the published value and keep it as long as they need it; a change
// publishes a whole new value and never edits one that readers may hold.
//
// A published value is current while
//   - no Invalidate came after the load started (a generation count tells),
//   - the update serial, when the cache has one, is the one read before the load, and
//   - the value's own freshness test, when the cache has one, passes.
// Otherwise the reader that notices loads a new value, holding no lock: concurrent readers may load
// twice, never wait for each other. A value loaded across an Invalidate or a serial move is returned
// to the reader that loaded it but fails the test for everyone after, so nothing stale stays. A
// reader whose load may see data older than the serial it read (a database snapshot taken before)
// keeps what it loaded to itself (publishable).
//
// Readers copy the pointer under a shared lock, not from an atomic shared_ptr: copying one of those
// holds a spin lock, and a reader that loses its CPU while holding it stalls every other reader for
// a scheduler slice. Readers of a shared lock never wait for each other; only a publication waits
// for the copies under way.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace nc {

// Serial: what tells a value current, compared with ==; the update serial of one slot, or a record
// of several.
template <class T, class Serial = int32_t>
class TSnapshotCache {
public:
    using TSnapshot = std::shared_ptr<const T>;
    // serial: the current update serial (any thread), or empty for a cache that only Invalidate
    // renews. load: builds a value on the calling thread (it may hand the work to the main loop); it
    // gets the serial read before it (Serial{} without a serial). A load that raises publishes nothing.
    // fresh: a further test a value must pass, as an age; empty for none. publishable: asked before
    // the serial is read, whether what this reader would load may be published; empty: always.
    explicit TSnapshotCache(std::function<T(Serial serial)> load, std::function<Serial()> serial = {},
                            std::function<bool(const T&)> fresh = {}, std::function<bool()> publishable = {})
        : load_(std::move(load)), serial_(std::move(serial)), fresh_(std::move(fresh)),
          publishable_(std::move(publishable)) {}

    TSnapshotCache(const TSnapshotCache&) = delete;
    TSnapshotCache& operator=(const TSnapshotCache&) = delete;

    // The current value, loaded first when there is none that is current. Any thread.
    TSnapshot Get() {
        const uint64_t generation = generation_.load();
        const bool publish = !publishable_ || publishable_();
        const Serial serial = serial_ ? serial_() : Serial{};
        if (std::shared_ptr<const TEntry> entry = published(); entry && isCurrent(*entry, generation, serial))
            return TSnapshot(entry, &entry->value);
        auto next = std::make_shared<const TEntry>(TEntry{load_(serial), generation, serial});
        if (publish) store(next);
        return TSnapshot(next, &next->value);
    }

    // The published value as it is, current or not, without loading; null when none was published.
    TSnapshot Peek() const {
        std::shared_ptr<const TEntry> entry = published();
        return entry ? TSnapshot(entry, &entry->value) : nullptr;
    }

    // The next reader loads, even one whose load had already started. Any thread.
    void Invalidate() {
        generation_.fetch_add(1);
        store(nullptr);
    }

private:
    struct TEntry {
        T value;
        uint64_t generation;
        Serial serial;
    };

    bool isCurrent(const TEntry& entry, uint64_t generation, const Serial& serial) const {
        return entry.generation == generation && entry.serial == serial && (!fresh_ || fresh_(entry.value));
    }

    std::shared_ptr<const TEntry> published() const {
        std::shared_lock lock(entryLock_);
        return entry_;
    }
    // The value that goes is released outside the lock: its destructor may take a while.
    void store(std::shared_ptr<const TEntry> next) {
        {
            std::unique_lock lock(entryLock_);
            entry_.swap(next);
        }
    }

    std::function<T(Serial)> load_;
    std::function<Serial()> serial_;
    std::function<bool(const T&)> fresh_;
    std::function<bool()> publishable_;
    std::atomic<uint64_t> generation_{0};
    mutable std::shared_mutex entryLock_;
    std::shared_ptr<const TEntry> entry_;
};

}  // namespace nc
