#pragma once
// The one connection to the main database, the caches that hold its rows, and the wall clock the data
// layer stamps with. Every routine of the data layer runs on the main thread, inside the transaction of
// the data-service call (or start-up step) that called it, and opens none of its own.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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

// Raises unless the caller runs on the main loop's thread (or no main loop exists, as in tools).
void CheckDatabaseThread();

// Caches of rows of the main database register how to forget what they hold. They are emptied when a
// transaction that changed rows is rolled back (whoever rolls it back) and when the connection closes,
// so no cache keeps data the database no longer has; each reloads on its next use.
void RegisterDataCache(std::function<void()> invalidate);
void InvalidateDataCaches();

// The one form of a cache the main loop reads: the rows of one kind of data, loaded again whenever
// its update serial has moved and forgotten with the other caches after a rollback. Without a
// serial (nullptr) only Invalidate and a rollback renew it, and the routines that change its rows
// keep it equal to them through Items. Lives as long as the program (a namespace-scope object).
// What other threads read is published as a TSnapshotCache instead (foundation/SnapshotCache.h).
template <class T>
class TSerialCache {
public:
    TSerialCache(int32_t (*serial)(), std::vector<T> (*load)()) : serial_(serial), load_(load) {}

    const std::vector<T>& Get() { return Items(); }

    // For a writer that changes the cached rows in place together with the database's.
    std::vector<T>& Items() {
        if (!registered_) {
            RegisterDataCache([this] { Invalidate(); });
            registered_ = true;
        }
        CheckDatabaseThread();
        int32_t serial = serial_ ? serial_() : 0;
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

// The serial cache for rows that this process writes often and looks up one at a time: a hash
// index by key, and writes of this process change the rows in place and take the serial they
// renew as their own (RenewUpdateSerialFrom), so only a change by another writer, a rollback or a
// closed connection makes it load again. Rows keep the order of their load and later insertion.
template <class Key, class T, class Hash = std::hash<Key>>
class TKeyedSerialCache {
public:
    TKeyedSerialCache(int32_t slot, std::vector<T> (*load)(), Key (*keyOf)(const T&))
        : slot_(slot), load_(load), keyOf_(keyOf) {}

    const std::vector<T>& Get() {
        sync();
        return items_;
    }

    // The cached row with this key; nullptr when there is none. Valid until the next change.
    const T* Find(const Key& key) {
        sync();
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second];
    }

    // After the row was written to the database: replaces the row with the same key or appends it,
    // and renews the serial.
    void Put(T item) {
        if (loadedAt_) {
            Key key = keyOf_(item);
            if (auto it = index_.find(key); it != index_.end())
                items_[it->second] = std::move(item);
            else {
                index_.emplace(std::move(key), items_.size());
                items_.push_back(std::move(item));
            }
        }
        renew();
    }

    // After the row was deleted from the database: drops it and renews the serial.
    void Erase(const Key& key) {
        if (loadedAt_) erase([&](const T& item) { return keyOf_(item) == key; });
        renew();
    }

    // After rows were deleted along with something whose own serial tells others: drops them
    // without renewing this cache's serial.
    template <class Pred>
    void EraseWithoutRenewal(Pred pred) {
        if (loadedAt_) erase(pred);
    }

    void Invalidate() {
        loadedAt_.reset();
        items_.clear();
        index_.clear();
    }

private:
    void sync() {
        if (!registered_) {
            RegisterDataCache([this] { Invalidate(); });
            registered_ = true;
        }
        CheckDatabaseThread();
        int32_t serial = GetUpdateSerial(slot_);
        if (loadedAt_ == serial) return;
        Invalidate();
        items_ = load_();
        index_.reserve(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) index_.emplace(keyOf_(items_[i]), i);
        loadedAt_ = serial;
    }

    void renew() {
        int32_t renewed = 0;
        if (loadedAt_ && RenewUpdateSerialFrom(slot_, *loadedAt_, renewed))
            loadedAt_ = renewed;
        else if (loadedAt_)
            Invalidate();  // another writer came between: load what it wrote
        else
            RenewUpdateSerialFrom(slot_, 0, renewed);
    }

    template <class Pred>
    void erase(Pred pred) {
        std::erase_if(items_, pred);
        index_.clear();
        for (size_t i = 0; i < items_.size(); ++i) index_.emplace(keyOf_(items_[i]), i);
    }

    int32_t slot_;
    std::vector<T> (*load_)();
    Key (*keyOf_)(const T&);
    std::optional<int32_t> loadedAt_;  // none before the first load
    std::vector<T> items_;
    std::unordered_map<Key, size_t, Hash> index_;  // key -> position in items_
    bool registered_ = false;
};

// The wall clock of the data layer; tests set their own (nullptr: the system clock).
TDateTime DataNowUTC();
TDateTime DataNowLocal();
void SetDataClock(std::function<TDateTime()> nowUTC);

}  // namespace nc
