#pragma once
// The one connection to the main database, the caches that hold its rows, and the wall clock the data
// layer stamps with. Every routine of the data layer runs on the main thread, inside the transaction of
// the data-service call (or start-up step) that called it, and opens none of its own.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/SerialCache.h"
#include "foundation/UpdateSerials.h"
#include "platform/DateTime.h"

namespace nc {

class TSQLiteDatabase;

// The connection to NidoraCore.sqlite in the data folder. The first call opens the file, applies
// [DB Server] Synchronous (off: "PRAGMA synchronous = OFF") and logs the mode; later calls return the
// same object. Raises when called from another thread than the main loop's.
TSQLiteDatabase& GetDatabase();
// Closes the connection (rolling back an open transaction) and empties every data cache; the next
// GetDatabase opens the file again in the then configured mode.
void CloseDatabase();
bool IsDatabaseOpen();
std::string GetSQLiteVersion();

// Runs work in one transaction of the main database: committed when work returns and the database
// is still open (work may close it), rolled back when work or the commit raises, and the exception
// passed on. Update serials renewed inside move when it commits and stay when it rolls back.
void RunInTransaction(const std::function<void()>& work);

// Calls whose commit may be shared, so that a burst of them costs one commit: work runs in a
// savepoint of a transaction that stays open until the main loop has run what was already waiting
// for it, so the calls waiting there join it and all commit together. A failing work is undone
// alone (its serials too) and raises at once; done is not called then. Otherwise done is called
// on the main thread once the transaction has ended, with nullptr when it committed, else with the
// error; until then the caller must not report the work done. Without a main loop this is
// RunInTransaction followed by done. Work must not close a connection.
void RunInSharedTransaction(const std::function<void()>& work, std::function<void(std::exception_ptr)> done);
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
// Outside such a transaction publish runs at once. Neither may raise.
void AtTransactionEnd(std::function<void()> publish, std::function<void()> discard);

// Raises unless the caller runs on the main loop's thread (or no main loop exists, as in tools).
void CheckDatabaseThread();

// Caches of rows of the main database register how to forget what they hold. They are emptied when a
// transaction that changed rows is rolled back (whoever rolls it back) and when the connection closes,
// so no cache keeps data the database no longer has; each reloads on its next use.
void RegisterDataCache(std::function<void()> invalidate);
void InvalidateDataCaches();

// The source of a cache of rows of the main database (foundation/SerialCache.h): main loop only,
// loaded again when the update serial in slot has moved, and emptied with the other data caches
// after a rollback or a closed connection. Without a slot only Invalidate and a rollback renew it,
// and the routines that change its rows keep it equal to them through Items. The cache lives as
// long as the program (a namespace-scope object). What other threads read is published as a
// TSnapshotCache instead (foundation/SnapshotCache.h).
//
// With keyOf, for rows that this process writes often and looks up one at a time: indexed by key,
// and writes of this process change the rows in place and take the serial they renew as their
// own, so only a change by another writer, a rollback or a closed connection makes the cache load
// again. Rows keep the order of their load and later insertion.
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

// The wall clock of the data layer (DataLayer.h): the system's, or the one a test gave it; the
// system's in a program without a data layer.
TDateTime DataNowUTC();
TDateTime DataNowLocal();

}  // namespace nc
