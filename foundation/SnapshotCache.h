#pragma once
// The one form in which a cache is shared with other threads: an immutable value behind an atomic
// shared_ptr. Readers take the published value without a lock and keep it as long as they need it;
// a change publishes a whole new value and never edits one that readers may hold.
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
// A reader does not load the shared pointer each time: taking a copy of an atomic shared_ptr holds
// a spin lock on it, and a reader that loses its CPU while holding it stalls every other reader
// for a scheduler slice. Each thread keeps the value it took last with the number of the
// publication it came from, and goes back to the shared pointer only when that number moved.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

    // A thread's copy of what one cache published.
    struct TTaken {
        uint64_t cache;
        uint64_t publication;
        std::shared_ptr<const TEntry> entry;
    };
    // Caches of one type a thread keeps copies of; beyond, the first one taken goes (a cache that
    // is gone is never asked again).
    static constexpr size_t MaxTaken = 32;

    static uint64_t nextCacheID() {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }

    void store(std::shared_ptr<const TEntry> next) {
        entry_.store(std::move(next));
        publication_.fetch_add(1, std::memory_order_release);
    }

    // The published entry, from the calling thread's copy while nothing was published since.
    std::shared_ptr<const TEntry> published() const {
        // Read first: a publication counted here has its entry stored already.
        const uint64_t publication = publication_.load(std::memory_order_acquire);
        thread_local std::vector<TTaken> taken;
        for (size_t i = 0; i < taken.size(); ++i) {
            if (taken[i].cache != id_) continue;
            if (taken[i].publication != publication) taken[i] = {id_, publication, entry_.load()};
            return taken[i].entry;
        }
        if (taken.size() >= MaxTaken) taken.erase(taken.begin());
        taken.push_back({id_, publication, entry_.load()});
        return taken.back().entry;
    }

    std::function<T(Serial)> load_;
    std::function<Serial()> serial_;
    std::function<bool(const T&)> fresh_;
    std::function<bool()> publishable_;
    std::atomic<uint64_t> generation_{0};
    std::atomic<std::shared_ptr<const TEntry>> entry_;
    std::atomic<uint64_t> publication_{0};
    const uint64_t id_ = nextCacheID();  // not the address, which a later cache may reuse
};

}  // namespace nc
