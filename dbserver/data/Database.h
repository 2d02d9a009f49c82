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

// Raises unless the caller runs on the main loop's thread (or no main loop exists, as in tools).
void CheckDatabaseThread();

// Caches of rows of the main database register how to forget what they hold. They are emptied when a
// transaction that changed rows is rolled back (whoever rolls it back) and when the connection closes,
// so no cache keeps data the database no longer has; each reloads on its next use.
void RegisterDataCache(std::function<void()> invalidate);
void InvalidateDataCaches();

// The rows of one kind of data, loaded again whenever its update serial has moved and forgotten
// with the other caches after a rollback. Lives as long as the program (a namespace-scope object).
template <class T>
class TSerialCache {
public:
    TSerialCache(int32_t (*serial)(), std::vector<T> (*load)()) : serial_(serial), load_(load) {}

    const std::vector<T>& Get() {
        if (!registered_) {
            RegisterDataCache([this] { Invalidate(); });
            registered_ = true;
        }
        CheckDatabaseThread();
        int32_t serial = serial_();
        if (loadedAt_ != serial) {
            items_ = load_();
            loadedAt_ = serial;
        }
        return items_;
    }

    void Invalidate() {
        loadedAt_.reset();
        items_.clear();
    }

private:
    int32_t (*serial_)();
    std::vector<T> (*load_)();
    std::optional<int32_t> loadedAt_;  // none before the first load
    std::vector<T> items_;
    bool registered_ = false;
};

// The wall clock of the data layer; tests set their own (nullptr: the system clock).
TDateTime DataNowUTC();
TDateTime DataNowLocal();
void SetDataClock(std::function<TDateTime()> nowUTC);

}  // namespace nc
