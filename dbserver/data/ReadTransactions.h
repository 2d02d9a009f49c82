#pragma once
// Reads of the data layer on the threads that serve them (the HTTP server's request threads), beside
// the main loop's writes: the databases run in WAL mode, so a reader and the one writer never wait
// for each other. Each thread that reads owns a read-only connection to the main database (and, once
// a read needs it, one to the metering database), opened on its first read and kept for the next
// ones; each read runs in one read transaction on them and so sees one committed state, whatever
// commits meanwhile. Inside a read, GetDatabase and MeteringDatabase answer the thread's connections
// and the data caches answer immutable snapshots (TDataCache in Database.h); a write reached by
// mistake raises, because the connections cannot write and the main loop's caches refuse a reader.
//
// Owned by the process (ReadConnections()); any thread reads, the main loop suspends the reads
// around a restore and waits only for the reads under way, which never wait on the main loop.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/MainLoop.h"

namespace nc {

class TSQLiteDatabase;

// A read refused while the databases are suspended (a restore); the message says why.
NC_DECLARE_EXCEPTION(EDatabaseUnavailable, Exception);

class TReadConnections {
public:
    // The page cache of each connection, in KiB: 50 request threads hold at most 50 times this.
    static constexpr int DefaultCacheKiB = 1024;

    explicit TReadConnections(int cacheKiB = DefaultCacheKiB);
    // No read may run any more.
    ~TReadConnections();
    TReadConnections(const TReadConnections&) = delete;
    TReadConnections& operator=(const TReadConnections&) = delete;

    // From now on a read raises EDatabaseUnavailable with reason; waits until the reads under way
    // have ended, then closes every connection, so the files can be replaced.
    void Suspend(const std::string& reason);
    void Resume();
    // Every thread opens its connections anew for its next read (the files may have changed): those
    // of threads that do not read close now, the others when their read has ended.
    void Reopen();
    // Moves with every Reopen and Suspend: what was loaded from an earlier generation may be stale.
    uint64_t Generation() const { return generation_.load(); }
    // Connections open now (main and metering), for tests and monitoring.
    size_t OpenConnections();

private:
    friend class TReadTransaction;
    struct TThreadConnections;

    // The calling thread's connections, counted as reading until leave; raises when suspended.
    TThreadConnections& enter();
    // Takes the thread's connections for one read, opened anew when of an earlier generation.
    void claim(TThreadConnections& mine);
    void leave();
    TSQLiteDatabase& open(TThreadConnections& mine, bool metering);

    const uint64_t id_;  // tells this set from one made later at the same address
    const int cacheKiB_;
    std::mutex lock_;
    std::condition_variable idle_;
    std::vector<std::unique_ptr<TThreadConnections>> threads_;
    std::string reason_;
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> reading_{0};
    std::atomic<bool> suspended_{false};
};

// The process's one set.
TReadConnections& ReadConnections();

// One read on the calling thread (RAII): while it lives, the thread's data-layer calls read its
// read-only connections. The read transaction of each database begins with the first statement on
// it and ends with the read. Not nested (that raises): RunInReadTransaction joins a read that is open.
class TReadTransaction {
public:
    explicit TReadTransaction(TReadConnections& connections);
    ~TReadTransaction();
    TReadTransaction(const TReadTransaction&) = delete;
    TReadTransaction& operator=(const TReadTransaction&) = delete;

    // The read on this thread; nullptr outside one.
    static TReadTransaction* Current();

    TSQLiteDatabase& Main();
    TSQLiteDatabase& Metering();
    // Whether this read has handed out its main connection: its snapshot may then be older than
    // an update serial read from now on, so what it loads must not be published to other readers.
    bool Pinned() const { return main_ != nullptr; }

    // What a cache gave this read, so that the read sees one snapshot of it throughout.
    std::shared_ptr<const void> Kept(const void* cache) const;
    void Keep(const void* cache, std::shared_ptr<const void> snapshot);

private:
    TReadConnections& connections_;
    TReadConnections::TThreadConnections& mine_;
    TSQLiteDatabase* main_ = nullptr;
    TSQLiteDatabase* metering_ = nullptr;
    std::vector<std::pair<const void*, std::shared_ptr<const void>>> kept_;
};

inline bool InReadTransaction() { return TReadTransaction::Current() != nullptr; }

// Whether a read in this thread could already see an older snapshot than the update serials show.
inline bool ReadSnapshotPinned() {
    const TReadTransaction* read = TReadTransaction::Current();
    return read && read->Pinned();
}

// Whether the calling thread is another than the main loop's (with no main loop, as in tools, every
// thread counts as the main loop's).
inline bool OffTheMainLoop() {
    const TMainLoop* loop = TMainLoop::main();
    return loop && !loop->isLoopThread();
}

// Runs work as one read on the calling thread, or within the read that is open on it.
template <class F>
auto RunInReadTransaction(F&& work) -> std::invoke_result_t<F&> {
    if (InReadTransaction()) return work();
    TReadTransaction read(ReadConnections());
    return work();
}

// Runs data-layer reads from any thread: on the main loop's thread as they are, elsewhere as one
// read of that thread (never waiting for the main loop).
template <class F>
auto ReadFromAnyThread(F&& work) -> std::invoke_result_t<F&> {
    if (!OffTheMainLoop()) return work();
    return RunInReadTransaction(work);
}

}  // namespace nc
