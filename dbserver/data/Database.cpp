#include "dbserver/data/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "dbserver/Common.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/Metering.h"
#include "foundation/FileUtil.h"
#include "foundation/WorkQueue.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "platform/MainLoop.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Another program (the backup) may hold a read lock for a moment, and a checkpoint that empties the
// log waits for the readers of older states; wait a little rather than fail.
constexpr int kBusyTimeoutMs = 2000;
// The log is folded in without waiting once it holds this many pages (SQLite's own default).
constexpr int kPassiveCheckpointPages = 1000;
// Beyond this the log stays at its size when it starts over, rather than at its largest.
constexpr int64_t kLogSizeLimit = int64_t(4) << 20;

// After each commit of a connection in WAL mode, with the frames the log holds; the context is the
// most frames the log may hold. A steady stream of readers can keep the checkpoint that does not
// wait from ever folding in the whole log, and the log grows as long as it cannot start over: past
// the bound the checkpoint waits for those readers.
bool foldLater(sqlite3* db, const char* name);

int onWalCommit(void* maxFrames, sqlite3* db, const char* name, int frames) {
    if (frames > reinterpret_cast<intptr_t>(maxFrames))
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    else if (frames >= kPassiveCheckpointPages && !foldLater(db, name))
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;  // a checkpoint that did not get through is tried again after the next commit
}

// A call of a shared transaction waiting to hear of it.
using TWaitingCall = std::function<void(std::exception_ptr)>;

// Tells a caller how its call ended (what it committed is durable, or failure).
void release(const TWaitingCall& call, std::exception_ptr failure) {
    try {
        call(failure);
    } catch (...) {
    }
}

// The shared transaction while it is open: the connections in it (the main one first), the calls
// waiting for its outcome, and the serials it holds back. Connections that commit it without their
// sync (their logs are synced off the loop) go back to syncing every commit when it ends.
struct TShared {
    bool open = false;
    bool inCall = false;  // a call's savepoint is open: no other transaction may start, others join it
    uint64_t opening = 0;
    std::vector<TSQLiteDatabase*> others;
    std::vector<TSQLiteDatabase*> unsynced;
    std::vector<TWaitingCall> waiting;
};

// The calls committed and not yet durable, and the logs that hold them; one sync runs at a time
// and takes every call committed before it starts.
struct TSyncQueue {
    std::vector<TWaitingCall> calls;
    std::vector<std::string> logs;
    bool running = false;
    std::unique_ptr<TWorkQueue> worker;
};

// Work of AtTransactionEnd while a transaction collects it.
struct TEndWork {
    std::function<void()> publish, discard;
};

// The main connection and what goes with it, in the data layer of the program.
struct TDatabaseState final : data::TDataPart {
    std::unique_ptr<TSQLiteDatabase> database;
    sqlite3* handle = nullptr;  // of database, also while it closes
    uint64_t openCount = 0;  // tells one opening of the connection from the next
    // [DB Server] Synchronous as the connection was last opened (-1: never opened); request threads
    // read it too.
    std::atomic<int> synchronous{-1};
    std::vector<std::function<void()>> caches;
    // Rows changed on the connection when its last transaction ended: a rollback that finds more has
    // undone changes that caches may hold.
    sqlite3_int64 changesAtTransactionEnd = 0;
    TShared shared;
    TSyncQueue sync;
    // Folds of the logs that do not wait, off the main loop (foldLater), and the files they fold.
    std::unique_ptr<TWorkQueue> folder;
    std::set<std::string> folding;
    void finishFolds() {
        folder.reset();  // the fold under way ends first
        folding.clear();
    }
    std::vector<TEndWork> endWork;
    bool collectingEndWork = false;

    bool isOpen(uint64_t opening) const { return database && openCount == opening; }
    void invalidateCaches() {
        for (const auto& invalidate : caches) invalidate();
    }

    ~TDatabaseState() override {
        // Before the connections go: the sync under way may still name their logs.
        sync.worker.reset();
        finishFolds();
        // The caches may be gone already: closing tells no one.
        if (!database) return;
        sqlite3_commit_hook(handle, nullptr, nullptr);
        sqlite3_rollback_hook(handle, nullptr, nullptr);
    }
};

TDatabaseState& state() { return data::DataLayer().Part<TDatabaseState>(); }
// nullptr in a program without a data layer, or after it ended (a commit posted to the loop).
TDatabaseState* findState() {
    data::TDataLayer* layer = data::FindDataLayer();
    return layer ? &layer->Part<TDatabaseState>() : nullptr;
}

// Folding the log in syncs the log and the file: the main loop does not wait for it. A thread of
// its own folds it on a connection of its own, one fold at a time per file; the next commit past
// the bound asks again. False where it cannot (no main loop): the caller folds it itself.
bool foldLater(sqlite3* db, const char* name) {
    TMainLoop* loop = TMainLoop::main();
    TDatabaseState* st = loop && loop->isLoopThread() ? findState() : nullptr;
    const char* file = sqlite3_db_filename(db, name);
    if (!st || !file || !*file) return false;
    std::string path(file);
    if (!st->folding.insert(path).second) return true;
    if (!st->folder) st->folder = std::make_unique<TWorkQueue>(TWorkQueueOptions{.Name = "fold", .Threads = 1}, loop);
    TWork work;
    work.Run = [path] {
        // Never makes a file: one that went meanwhile stays gone.
        sqlite3* own = nullptr;
        if (sqlite3_open_v2(path.c_str(), &own, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_close_v2(own);
    };
    work.Done = [st, path](const TWorkResult&) { st->folding.erase(path); };
    if (st->folder->Post(std::move(work))) return true;
    st->folding.erase(path);
    return false;
}

int onCommit(void* s) {
    auto& st = *static_cast<TDatabaseState*>(s);
    st.changesAtTransactionEnd = sqlite3_total_changes64(st.handle);
    return 0;
}

void onRollback(void* s) {
    auto& st = *static_cast<TDatabaseState*>(s);
    sqlite3_int64 changes = sqlite3_total_changes64(st.handle);
    if (changes != st.changesAtTransactionEnd) st.invalidateCaches();
    st.changesAtTransactionEnd = changes;
}

// What was asked for from the mark on, latest first.
void discardEndWorkFrom(TDatabaseState& st, size_t mark) {
    while (st.endWork.size() > mark) {
        TEndWork w = std::move(st.endWork.back());
        st.endWork.pop_back();
        w.discard();
    }
}

// The transaction has ended.
void finishEndWork(TDatabaseState& st, bool committed) {
    st.collectingEndWork = false;
    if (!committed) return discardEndWorkFrom(st, 0);
    std::vector<TEndWork> work = std::move(st.endWork);
    st.endWork.clear();
    for (TEndWork& w : work) w.publish();
}

constexpr const char* kCallSavepoint = "SharedCall";

void savepoint(TSQLiteDatabase& db) { db.ExecSQL(std::string("SAVEPOINT ") + kCallSavepoint); }
void release(TSQLiteDatabase& db) { db.ExecSQL(std::string("RELEASE ") + kCallSavepoint); }
void undo(TSQLiteDatabase& db) {
    try {
        db.ExecSQL(std::string("ROLLBACK TO ") + kCallSavepoint);
        db.ExecSQL(std::string("RELEASE ") + kCallSavepoint);
    } catch (...) {
    }
}

// Begins the shared transaction on db. A connection in WAL mode that syncs every commit commits it
// without the sync, and its log is synced off the loop: it skips the sync until the shared
// transaction ends. The other connections do so only when the main one does.
void beginWithoutSync(TSQLiteDatabase& db, TShared& shared) {
    const bool deferrable = !shared.unsynced.empty() || &db == &GetDatabase();
    if (!deferrable || db.GetTableInteger("PRAGMA synchronous") != 2 ||
        !SameText(db.GetTableString("PRAGMA journal_mode"), "wal")) {
        db.BeginTransaction();
        return;
    }
    db.ExecSQL("PRAGMA synchronous = NORMAL");
    try {
        db.BeginTransaction();
    } catch (...) {
        db.ExecSQL("PRAGMA synchronous = FULL");
        throw;
    }
    shared.unsynced.push_back(&db);
}

std::string logOf(TSQLiteDatabase& db) { return std::string(sqlite3_db_filename(db.Handle(), "main")) + "-wal"; }

void answer(std::vector<TWaitingCall>& calls, std::exception_ptr failure) {
    for (TWaitingCall& call : calls) release(call, failure);
}

// Syncs the logs of the calls committed since the last sync, off the loop; each call hears of it on
// the loop after, and a failure anywhere in the sync (or a sync that never ran) fails every one of
// them: the commit is there but may not survive a power failure, so nobody is told it is stored.
// Main loop (at once without one).
void startSync(TDatabaseState& st) {
    TSyncQueue& q = st.sync;
    if (q.running || q.calls.empty()) return;
    auto calls = std::make_shared<std::vector<TWaitingCall>>(std::move(q.calls));
    q.calls.clear();
    std::vector<std::string> logs = std::move(q.logs);
    q.logs.clear();
    const data::TDataLayer* layer = &data::DataLayer();
    auto sync = [layer, logs] {
        for (const std::string& log : logs) layer->SyncFile(log);
    };
    auto tell = [calls](std::exception_ptr failure) {
        for (const TWaitingCall& call : *calls) release(call, failure);
    };
    auto syncHere = [&] {
        std::exception_ptr failure;
        try {
            sync();
        } catch (...) {
            failure = std::current_exception();
        }
        tell(failure);
    };
    TMainLoop* loop = TMainLoop::main();
    if (!loop) return syncHere();
    if (!q.worker) q.worker = std::make_unique<TWorkQueue>(TWorkQueueOptions{.Name = "sync", .Threads = 1}, loop);
    TWork work;
    work.Run = sync;
    work.Done = [&st, tell](const TWorkResult& result) {
        st.sync.running = false;
        tell(!result.Ran ? std::make_exception_ptr(Exception("The commit could not be made durable")) : result.Failure);
        startSync(st);
    };
    const bool posted = q.worker->Post(std::move(work));
    q.running = posted;
    if (!posted) syncHere();  // one job at a time never fills the queue; should it, nobody is left waiting
}

// Ends the shared transaction: committed when failure is empty, else rolled back; then every
// waiting call hears the outcome, once what it committed is durable.
void endShared(TDatabaseState& st, std::exception_ptr failure) {
    TShared shared = std::move(st.shared);
    st.shared = TShared();
    const bool stillOpen = st.isOpen(shared.opening);
    // Committed or not, the connections sync each commit again once it has ended.
    auto syncAgain = [&] {
        for (TSQLiteDatabase* db : shared.unsynced) {
            try {
                if (stillOpen) db->ExecSQL("PRAGMA synchronous = FULL");
            } catch (...) {
            }
        }
    };
    if (!failure && !stillOpen) failure = std::make_exception_ptr(Exception("The database was closed"));
    if (!failure) {
        try {
            // Samples before the values that tell they were stored: a crash between the two leaves
            // a sample too many, never a value whose sample is missing.
            for (TSQLiteDatabase* other : shared.others) other->Commit();
            st.database->Commit();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        finishEndWork(st, false);
        DropDeferredRenewals();
        for (TSQLiteDatabase* other : shared.others) {
            try {
                if (other->InTransaction()) other->Rollback();
            } catch (...) {
            }
        }
        try {
            if (stillOpen && st.database->InTransaction()) st.database->Rollback();
        } catch (...) {
        }
        syncAgain();
        answer(shared.waiting, failure);
        return;
    }
    std::vector<std::string> logs;
    for (TSQLiteDatabase* db : shared.unsynced) logs.push_back(logOf(*db));
    const bool durable = logs.empty();
    syncAgain();
    ApplyDeferredRenewals();
    finishEndWork(st, true);
    // Each call waits for its commit to be durable, when its logs are to be synced.
    for (std::string& log : logs)
        if (std::find(st.sync.logs.begin(), st.sync.logs.end(), log) == st.sync.logs.end())
            st.sync.logs.push_back(std::move(log));
    for (TWaitingCall& call : shared.waiting) {
        if (durable)
            release(call, nullptr);
        else
            st.sync.calls.push_back(std::move(call));
    }
    startSync(st);
}

}  // namespace

void CheckDatabaseThread() {
    if (InReadTransaction()) throw Exception("A read cannot change the data");
    TMainLoop* loop = TMainLoop::main();
    if (loop && !loop->isLoopThread()) throw Exception("The database can only be used from the main thread");
}

std::unique_ptr<TSQLiteDatabase> OpenDataDatabase(const std::string& fileName) {
    auto db = std::make_unique<TSQLiteDatabase>(fileName);
    db->SetBusyTimeout(kBusyTimeoutMs);
    // Neither changes the file: a file the start refuses stays as it was.
    db->ExecSQL("PRAGMA journal_size_limit = " + std::to_string(kLogSizeLimit));
    // A frame of the log is a page and its 24-byte header.
    const int64_t frameBytes = db->GetTableInteger("PRAGMA page_size") + 24;
    const int64_t maxFrames = (int64_t(ReadWalCheckpointMiB()) << 20) / frameBytes;
    sqlite3_wal_hook(db->Handle(), onWalCommit, reinterpret_cast<void*>(intptr_t(maxFrames)));
    db->ExecSQL(ReadDatabaseSynchronous() ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
    return db;
}

void UseWriteAheadLogs() {
    CheckDatabaseThread();
    struct {
        std::string file;
        TSQLiteDatabase& (*open)();
    } databases[] = {{MainDatabaseFileName(), GetDatabase}, {MeteringDatabaseFileName(), MeteringDatabase}};
    for (const auto& d : databases) {
        try {
            const std::string mode = d.open().GetTableString("PRAGMA journal_mode = WAL");
            if (!SameText(mode, "wal")) DBServerLog(fmt::sprintf("%s is in %s mode, not in WAL mode", d.file, mode));
        } catch (const std::exception& e) {
            DBServerLog(fmt::sprintf("%s could not be put in WAL mode: %s", d.file, e.what()));
        }
    }
}

TSQLiteDatabase& GetDatabase() {
    if (TReadTransaction* read = TReadTransaction::Current()) return read->Main();
    CheckDatabaseThread();
    TDatabaseState& st = state();
    if (st.database) return *st.database;
    std::unique_ptr<TSQLiteDatabase> db = OpenDataDatabase(MainDatabaseFileName());
    bool synchronous = ReadDatabaseSynchronous();
    sqlite3* handle = db->Handle();
    st.changesAtTransactionEnd = sqlite3_total_changes64(handle);
    sqlite3_commit_hook(handle, onCommit, &st);
    sqlite3_rollback_hook(handle, onRollback, &st);
    st.database = std::move(db);
    st.handle = handle;
    st.synchronous = synchronous ? 1 : 0;
    ++st.openCount;
    DBServerLog(synchronous ? "Database opened in SYNCHRONOUS mode" : "Database opened in ASYNCHRONOUS mode");
    return *st.database;
}

void FinishLogFolds() {
    if (TDatabaseState* st = findState()) st->finishFolds();
}

void CloseDatabase() {
    CheckDatabaseThread();
    CommitSharedTransaction();
    // A fold still under way would write into a file that a restore may be about to replace.
    FinishLogFolds();
    if (TDatabaseState* st = findState()) {
        std::unique_ptr<TSQLiteDatabase> db = std::move(st->database);
        db.reset();
    }
    // The file may come back changed (a restore) or without this connection's last transaction.
    InvalidateDataCaches();
    ReadConnections().Reopen();
}

void CheckpointDatabases() {
    CheckDatabaseThread();
    CommitSharedTransaction();
    struct {
        const char* name;
        TSQLiteDatabase& (*open)();
    } databases[] = {{"the main database", GetDatabase}, {"the metering database", MeteringDatabase}};
    for (const auto& d : databases) {
        try {
            if (!d.open().Checkpoint(TSQLiteCheckpointMode::Truncate).Complete)
                DBServerLog(fmt::sprintf("The log of %s could not be folded in: readers held it", d.name));
        } catch (const std::exception& e) {
            DBServerLog(fmt::sprintf("The log of %s could not be folded in: %s", d.name, e.what()));
        }
    }
}

void SuspendDatabasesForRestore(const std::string& reason) {
    CheckDatabaseThread();
    ReadConnections().Suspend(reason);
    CloseDatabase();
    CloseMeteringDatabase();
    // The last connection to close folds the log in and removes it; one that is left belongs to
    // the file as it is now and would overwrite the restored one's pages.
    for (const std::string& file : {MainDatabaseFileName(), MeteringDatabaseFileName()}) {
        const std::string log = file + "-wal";
        if (!FileExists(log)) continue;
        if (std::rename(log.c_str(), (log + ".before-restore").c_str()) == 0)
            DBServerLog(fmt::sprintf("Set the log %s aside before the restore", log));
        else
            DBServerLog(fmt::sprintf("Could not set the log %s aside before the restore", log));
        std::remove((file + "-shm").c_str());
    }
}

void ResumeDatabasesAfterRestore() { ReadConnections().Resume(); }

bool IsDatabaseOpen() {
    const TDatabaseState* st = findState();
    return st && st->database != nullptr;
}

std::string GetSQLiteVersion() { return GetDatabase().Version(); }

void RunInTransaction(const std::function<void()>& work) {
    CommitSharedTransaction();
    TSQLiteDatabase* db = &GetDatabase();
    TDatabaseState& st = state();
    const uint64_t opening = st.openCount;
    db->BeginTransaction();
    // Serials move when the data is there for other programs to read; files that show it appear then.
    BeginDeferredRenewals();
    st.collectingEndWork = true;
    // Work may close the connection (and so end the transaction); a connection opened after that
    // holds no transaction of this call.
    auto stillOpen = [&st, opening] { return st.isOpen(opening); };
    bool committed = false;
    try {
        work();
        if (stillOpen()) {
            db->Commit();
            committed = true;
        }
    } catch (...) {
        finishEndWork(st, false);
        DropDeferredRenewals();
        if (stillOpen() && db->InTransaction()) {
            try {
                db->Rollback();
            } catch (...) {
            }
        }
        throw;
    }
    // Also when work closed the connection: what it changed outside the database (settings) stays.
    ApplyDeferredRenewals();
    // A connection closed by work rolled back what it held.
    finishEndWork(st, committed);
}

void RunInSharedTransaction(const std::function<void()>& work, std::function<void(std::exception_ptr)> done) {
    TMainLoop* loop = TMainLoop::main();
    if (!loop) {
        RunInTransaction(work);
        release(done, nullptr);
        return;
    }
    TDatabaseState& st = state();
    TShared& shared = st.shared;
    if (shared.inCall) throw Exception("Transaction already open");
    TSQLiteDatabase& db = GetDatabase();
    if (!shared.open) {
        beginWithoutSync(db, shared);
        BeginDeferredRenewals();
        st.collectingEndWork = true;
        shared.open = true;
        shared.opening = st.openCount;
        // Behind the calls that wait on the loop already: they join before it commits.
        loop->post([] { CommitSharedTransaction(); });
    }
    THeldRenewals held = HeldRenewals();
    const size_t endWorkMark = st.endWork.size();
    savepoint(db);
    for (TSQLiteDatabase* other : shared.others) savepoint(*other);
    shared.inCall = true;
    try {
        work();
        shared.inCall = false;
        for (TSQLiteDatabase* other : shared.others) release(*other);
        release(db);
    } catch (...) {
        shared.inCall = false;
        for (TSQLiteDatabase* other : shared.others) undo(*other);
        undo(db);
        RestoreHeldRenewals(std::move(held));
        discardEndWorkFrom(st, endWorkMark);
        // A savepoint undone tells no rollback hook: caches may hold what it wrote.
        InvalidateDataCaches();
        throw;
    }
    shared.waiting.push_back(std::move(done));
}

bool CommitsAreDurable() {
    TMainLoop* loop = TMainLoop::main();
    if (!loop || loop->isLoopThread()) {
        GetDatabase();
        return state().synchronous.load() == 1;
    }
    const TDatabaseState* st = findState();
    const int opened = st ? st->synchronous.load() : -1;
    return opened < 0 ? ReadDatabaseSynchronous() : opened == 1;
}

void CommitSharedTransaction() {
    TDatabaseState* st = findState();
    if (!st || !st->shared.open) return;
    if (st->shared.inCall) throw Exception("Transaction already open");
    endShared(*st, nullptr);
}

void JoinSharedTransaction(TSQLiteDatabase& other) {
    TDatabaseState* st = findState();
    if (!st || !st->shared.inCall) return;
    for (TSQLiteDatabase* joined : st->shared.others)
        if (joined == &other) return;
    beginWithoutSync(other, st->shared);
    st->shared.others.push_back(&other);
    savepoint(other);
}

void AtTransactionEnd(std::function<void()> publish, std::function<void()> discard) {
    if (InReadTransaction()) {
        discard();
        throw Exception("A read cannot change the data");
    }
    TDatabaseState* st = findState();
    if (!st || !st->collectingEndWork) {
        publish();
        return;
    }
    st->endWork.push_back({std::move(publish), std::move(discard)});
}

void RegisterDataCache(std::function<void()> invalidate) { state().caches.push_back(std::move(invalidate)); }

void InvalidateDataCaches() {
    if (TDatabaseState* st = findState()) st->invalidateCaches();
}

TDateTime DataNowUTC() {
    const data::TDataLayer* layer = data::FindDataLayer();
    return layer ? layer->NowUTC() : NowUTC();
}
TDateTime DataNowLocal() { return UTCToLocalTime(DataNowUTC()); }

}  // namespace nc
