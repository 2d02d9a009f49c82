#include "dbserver/data/Database.h"

#include <sqlite3.h>

#include <memory>
#include <vector>

#include "dbserver/Common.h"
#include "dbserver/data/DatabaseSchema.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "platform/MainLoop.h"
#include "platform/SQLiteTable.h"

namespace nc {

namespace {

// Another program (the backup) may hold a read lock for a moment; wait a little rather than fail.
constexpr int kBusyTimeoutMs = 2000;

std::unique_ptr<TSQLiteDatabase> g_database;
uint64_t g_openCount = 0;  // tells one opening of the connection from the next
std::vector<std::function<void()>> g_caches;
// Rows changed on the connection when its last transaction ended: a rollback that finds more has
// undone changes that caches may hold.
sqlite3_int64 g_changesAtTransactionEnd = 0;
std::function<TDateTime()> g_clock;

int onCommit(void* handle) {
    g_changesAtTransactionEnd = sqlite3_total_changes64(static_cast<sqlite3*>(handle));
    return 0;
}

void onRollback(void* handle) {
    sqlite3_int64 changes = sqlite3_total_changes64(static_cast<sqlite3*>(handle));
    if (changes != g_changesAtTransactionEnd) InvalidateDataCaches();
    g_changesAtTransactionEnd = changes;
}

}  // namespace

void CheckDatabaseThread() {
    TMainLoop* loop = TMainLoop::main();
    if (loop && !loop->isLoopThread()) throw Exception("The database can only be used from the main thread");
}

TSQLiteDatabase& GetDatabase() {
    CheckDatabaseThread();
    if (g_database) return *g_database;
    auto db = std::make_unique<TSQLiteDatabase>(MainDatabaseFileName());
    db->SetBusyTimeout(kBusyTimeoutMs);
    bool synchronous = ReadDatabaseSynchronous();
    if (!synchronous) db->ExecSQL("PRAGMA synchronous = OFF;");
    sqlite3* handle = db->Handle();
    g_changesAtTransactionEnd = sqlite3_total_changes64(handle);
    sqlite3_commit_hook(handle, onCommit, handle);
    sqlite3_rollback_hook(handle, onRollback, handle);
    g_database = std::move(db);
    ++g_openCount;
    DBServerLog(synchronous ? "Database opened in SYNCHRONOUS mode" : "Database opened in ASYNCHRONOUS mode");
    return *g_database;
}

void CloseDatabase() {
    CheckDatabaseThread();
    std::unique_ptr<TSQLiteDatabase> db = std::move(g_database);
    db.reset();
    // The file may come back changed (a restore) or without this connection's last transaction.
    InvalidateDataCaches();
}

bool IsDatabaseOpen() { return g_database != nullptr; }

std::string GetSQLiteVersion() { return GetDatabase().Version(); }

void RunInTransaction(const std::function<void()>& work) {
    TSQLiteDatabase* db = &GetDatabase();
    const uint64_t opening = g_openCount;
    db->BeginTransaction();
    // Serials move when the data is there for other programs to read.
    BeginDeferredRenewals();
    // Work may close the connection (and so end the transaction); a connection opened after that
    // holds no transaction of this call.
    auto stillOpen = [opening] { return g_database && g_openCount == opening; };
    try {
        work();
        if (stillOpen()) db->Commit();
    } catch (...) {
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
}

void RegisterDataCache(std::function<void()> invalidate) { g_caches.push_back(std::move(invalidate)); }

void InvalidateDataCaches() {
    for (const auto& invalidate : g_caches) invalidate();
}

TDateTime DataNowUTC() { return g_clock ? g_clock() : NowUTC(); }
TDateTime DataNowLocal() { return UTCToLocalTime(DataNowUTC()); }
void SetDataClock(std::function<TDateTime()> nowUTC) { g_clock = std::move(nowUTC); }

}  // namespace nc
