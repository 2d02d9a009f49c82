#pragma once
// The one connection to the main database, the caches that hold its rows, and the wall clock the data
// layer stamps with. Every routine of the data layer that writes runs on the main thread, inside the
// transaction of the data-service call (or start-up step) that called it, and opens none of its own.
// Routines that only read may also run in a read on another thread (ReadTransactions.h): there they
// read that thread's read-only connections and the caches' immutable snapshots.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "dbserver/data/DataLayer.h"
#include "dbserver/data/ReadTransactions.h"
#include "foundation/SerialCache.h"
#include "foundation/SnapshotCache.h"
#include "foundation/UpdateSerials.h"
#include "platform/DateTime.h"

namespace nc {

class TSQLiteDatabase;

// The databases run in WAL mode: readers and the one writer do not wait for each other, and the
// log (the file "-wal" beside each database, with its index "-shm") holds what was committed since
// its last checkpoint. A commit after which the log holds more than [DB Server] WalCheckpointMiB
// (64 MiB) folds it into the database and empties it, waiting for the readers of older states to
// end; smaller logs are folded in without waiting, every 1000 pages.

// Opens a database of the data folder with [DB Server] Synchronous (on: every commit is on disk when
// it returns; off: "PRAGMA synchronous = NORMAL", a commit may be lost to a power failure but the
// file is never damaged) and, in WAL mode, the checkpoint above at the bound set when it opens. Opening changes nothing in the
// file: the mode is the file's own (new files are made in WAL mode; UseWriteAheadLogs puts older
// ones in it).
std::unique_ptr<TSQLiteDatabase> OpenDataDatabase(const std::string& fileName);

// The connection to NidoraCore.sqlite in the data folder. The first call opens the file
// (OpenDataDatabase) and logs the mode; later calls return the same object. Inside a read, the
// read's own connection. Raises when called from another thread than the main loop's outside a read.
TSQLiteDatabase& GetDatabase();
// Closes the connection (rolling back an open transaction) and empties every data cache; the next
// GetDatabase opens the file again in the then configured mode, and every reading thread opens its
// read connections again once its read under way has ended.
void CloseDatabase();
// Waits for the folds of the logs into their files that run beside the main loop (after a commit
// that left a long log); those asked for and not yet begun are dropped. Before a file is closed
// or replaced.
void FinishLogFolds();
bool IsDatabaseOpen();
std::string GetSQLiteVersion();

// Runs work in one transaction of the main database: committed when work returns and the database
// is still open (work may close it), rolled back when work or the commit raises, and the exception
// passed on. Update serials renewed inside move when it commits and stay when it rolls back.
void RunInTransaction(const std::function<void()>& work);

// Calls whose commit may be shared, so that a burst of them costs one commit: work runs in a
// savepoint of a transaction that stays open until the main loop has run what was
// already waiting for it, so the calls waiting there join it and all commit together. A failing
// work is undone alone (its serials too) and raises at once; done is not called then. Otherwise
// done is called on the main thread once the transaction has ended and what it committed is
// durable, with nullptr when all went well, else with the error; until then the caller must not
// report the work done. Without a main loop this is RunInTransaction, then done. Work must not
// close a connection.
//
// The commit does not wait for the disk on the main loop: with [DB Server] Synchronous on, the
// shared transaction commits without its sync, and one thread beside the main loop syncs the logs
// once for every call committed since its last sync; the callers hear of their calls after that,
// and a failure anywhere in that sync fails every call it was to make durable. Reads and other
// calls go on meanwhile.
void RunInSharedTransaction(const std::function<void()>& work, std::function<void(std::exception_ptr)> done);
// Whether the main database's commits are on disk when they return ([DB Server] Synchronous as
// the connection was opened): what a call writes beside the database is made as durable. Any
// thread; off the main loop, as the main connection was last opened.
bool CommitsAreDurable();
// Commits the open shared transaction now, if there is one. Every other transaction, closing a
// connection and the loop's next pass do it first.
void CommitSharedTransaction();
// Another connection (the metering database) whose statements in a shared call join the shared
// transaction: it commits just before the main database and is undone with the call or the
// transaction. Does nothing outside a shared call.
void JoinSharedTransaction(TSQLiteDatabase& other);

// What a transaction changes outside the database follows its outcome: publish runs once the
// transaction of RunInTransaction or RunInSharedTransaction that is open has committed, discard once
// it was rolled back (a shared call undone alone included), each in the order they were asked for.
// Outside such a transaction publish runs at once. Neither may raise. In a read, which must change
// nothing, discard runs at once and the call raises.
void AtTransactionEnd(std::function<void()> publish, std::function<void()> discard);

// Raises unless the caller runs on the main loop's thread (or no main loop exists, as in tools), and
// in a read, which must not change what the main loop holds.
void CheckDatabaseThread();

// Puts both databases in WAL mode (kept in the files), once the start has accepted them; a file
// that cannot be (a damaged one) is logged and served as it is. Main loop.
void UseWriteAheadLogs();

// Folds the log of both databases into their files and empties it (waiting for the readers of older
// states), before an outside program that reads the files starts: the file alone is then the whole
// database. Main loop. Failures are logged; the program may start all the same.
void CheckpointDatabases();
// Around a restore of both files by an outside program, on the main loop: reads are refused with
// reason (the reads under way end first), both connections and every read connection close, and
// a log that closing could not fold in is set aside (renamed "-wal.before-restore"), so that it
// cannot be applied to the restored file. Resume lets reads open the restored files.
void SuspendDatabasesForRestore(const std::string& reason);
void ResumeDatabasesAfterRestore();

// Caches of rows of the main database register how to forget what they hold. They are emptied when a
// transaction that changed rows is rolled back (whoever rolls it back) and when the connection closes,
// so no cache keeps data the database no longer has; each reloads on its next use.
void RegisterDataCache(std::function<void()> invalidate);
void InvalidateDataCaches();

// The source of a cache of rows of the main database (foundation/SerialCache.h): main loop only,
// loaded again when the update serial in slot has moved, and emptied with the other data caches
// after a rollback or a closed connection. Without a slot only Invalidate and a rollback renew it,
// and the routines that change its rows keep it equal to them through Items. The cache is held by a
// part of the data layer (DataLayer.h) and lives as long as it. What other threads read is published
// as a TSnapshotCache instead (foundation/SnapshotCache.h).
//
// With keyOf, for rows that this process writes often and looks up one at a time: indexed by key,
// and writes of this process change the rows in place and take the serial they renew as their
// own, so only a change by another writer, a rollback or a closed connection makes the cache load
// again. Rows keep the order of their load and later insertion.
//
// Caches that reads on other threads use too are TDataCache (below).
template <class T, class Key = TNoKey>
typename TSerialCache<T, Key>::TSource DataCacheSource(std::optional<int32_t> slot, std::vector<T> (*load)(),
                                                       Key (*keyOf)(const T&) = nullptr) {
    typename TSerialCache<T, Key>::TSource source;
    source.Load = load;
    if (slot) {
        source.Serial = [slot = *slot] { return GetUpdateSerial(slot); };
        if (keyOf)
            source.Renew = [slot = *slot](int32_t expected, int32_t& renewed) {
                return RenewUpdateSerialFrom(slot, expected, renewed);
            };
    }
    source.BeforeUse = CheckDatabaseThread;
    source.FirstUse = [](TSerialCache<T, Key>& cache) { RegisterDataCache([&cache] { cache.Invalidate(); }); };
    source.KeyOf = keyOf;
    return source;
}

// A cache of rows of the main database with two faces. The main loop's is a TSerialCache (above):
// it sees the main loop's open transaction, and the writers keep it equal to their rows through
// Main(). Reads on other threads get an immutable snapshot loaded on their own connection, renewed
// when the update serial in slot moves (a commit moves it), or, without a slot, once the change
// that called Invalidate has committed; a read keeps the snapshot it took first until it ends. A
// read whose database snapshot was taken before it read the serial keeps what it loads to itself,
// so nothing older than a serial ever goes out under it. Held by a part of the data layer
// (DataLayer.h), which reads on other threads reach too; lives as long as the layer.
template <class T, class Key = TNoKey>
class TDataCache {
    static constexpr bool Keyed = !std::is_same_v<Key, TNoKey>;

public:
    TDataCache(std::optional<int32_t> slot, std::vector<T> (*load)(), Key (*keyOf)(const T&) = nullptr)
        : main_(DataCacheSource<T, Key>(slot, load, keyOf)),
          reads_(
              [load, keyOf](int32_t) {
                  const uint64_t generation = ReadConnections().Generation();
                  return TRows(load(), keyOf, generation);
              },
              serialOf(slot), [](const TRows& rows) { return rows.generation == ReadConnections().Generation(); },
              [] { return !ReadSnapshotPinned(); }) {}
    TDataCache(const TDataCache&) = delete;
    TDataCache& operator=(const TDataCache&) = delete;

    // The rows, in a read the read's snapshot. Valid until the next change on the main loop, or the
    // read's end.
    const std::vector<T>& Get() { return InReadTransaction() ? readRows().items : main_.Get(); }

    // The row with this key; nullptr when there is none. Valid as long as Get's result.
    const T* Find(const Key& key)
        requires Keyed
    {
        if (!InReadTransaction()) return main_.Find(key);
        const TRows& rows = readRows();
        auto it = rows.index.find(key);
        return it == rows.index.end() ? nullptr : &rows.items[it->second];
    }

    // The rows as a value any thread may keep: in a read its snapshot, on the main loop a copy,
    // elsewhere the snapshot of a read of that thread's own.
    std::shared_ptr<const std::vector<T>> Snapshot() {
        if (!InReadTransaction() && !OffTheMainLoop()) return std::make_shared<const std::vector<T>>(main_.Get());
        return RunInReadTransaction([this] {
            std::shared_ptr<const TRows> rows = readSnapshot();
            return std::shared_ptr<const std::vector<T>>(rows, &rows->items);
        });
    }

    // The main loop's face, for the writers that keep it equal to their rows. Main loop only.
    TSerialCache<T, Key>& Main() {
        CheckDatabaseThread();
        return main_;
    }

    // Forgets the rows: the main loop's at once, the reads' once the transaction that is open has
    // committed (a read before that still sees the rows as they were). Main loop only.
    void Invalidate() {
        CheckDatabaseThread();
        main_.Invalidate();
        AtTransactionEnd([this] { reads_.Invalidate(); }, [] {});
    }

private:
    struct TNoIndex {};
    struct TRows {
        TRows(std::vector<T> loaded, Key (*keyOf)(const T&), uint64_t generation)
            : items(std::move(loaded)), generation(generation) {
            if constexpr (Keyed) {
                index.reserve(items.size());
                for (size_t i = 0; i < items.size(); ++i) index.emplace(keyOf(items[i]), i);
            }
            (void)keyOf;
        }
        std::vector<T> items;
        std::conditional_t<Keyed, std::unordered_map<Key, size_t>, TNoIndex> index;
        uint64_t generation;  // of the read connections it was loaded from
    };

    static std::function<int32_t()> serialOf(std::optional<int32_t> slot) {
        if (!slot) return {};
        return [slot = *slot] { return GetUpdateSerial(slot); };
    }

    std::shared_ptr<const TRows> readSnapshot() {
        TReadTransaction& read = *TReadTransaction::Current();
        if (std::shared_ptr<const void> kept = read.Kept(this)) return std::static_pointer_cast<const TRows>(kept);
        std::shared_ptr<const TRows> rows = reads_.Get();
        read.Keep(this, rows);
        return rows;
    }
    const TRows& readRows() { return *readSnapshot(); }

    TSerialCache<T, Key> main_;
    TSnapshotCache<TRows> reads_;
};

// The wall clock of the data layer (DataLayer.h): the system's, or the one a test gave it; the
// system's in a program without a data layer.
TDateTime DataNowUTC();
TDateTime DataNowLocal();

}  // namespace nc
