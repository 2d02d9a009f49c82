#pragma once
// The in-place upgrade of both databases at start-up: it adds the tables and columns later versions
// introduced, converts legacy tables (named groups, alarm partitions, the old metering samples) and
// repairs data older versions left behind.
//
// Each step runs in a transaction of its own: a step that fails, or a process that dies in one,
// leaves the database as it was before that step, and the next start runs it again. Steps already
// done find nothing left to do, so running the upgrade again changes nothing.
#include <functional>

namespace nc {
class TSQLiteDatabase;
}

namespace nc::data {

inline constexpr int UpgradeStepCount = 28;

// Raises, having written nothing, unless both databases are in a form the upgrade and the server
// know: every table of the schema there (the ones the upgrade creates may be missing), as a table
// and with its columns (the ones the upgrade adds may be missing; others only when an insert need
// not fill them), the legacy tables the upgrade converts with the columns it reads, and no trigger
// on any of these tables (the schema has none; one that raises would fail a step halfway). Run
// before anything rewrites the files, compaction included: a refused file stays as it was.
void CheckDatabaseSchema();
// The same check of one database, on its connection.
void CheckMainDatabaseSchema(TSQLiteDatabase& db);
void CheckMeteringDatabaseSchema(TSQLiteDatabase& db);

// Runs every step in order on the main database (and step 24 on the metering database); writes one
// log line for each step that changed something. A failing step ends the upgrade with an exception
// that names the step.
void UpgradeDatabase();

// Tests: the hook is called when a step's work is done, before its commit (Committed false) and after
// it (true), while the guard lives; then what was there before comes back. The data layer outlives it.
using TUpgradeStepHook = std::function<void(int Step, bool Committed)>;
class TScopedUpgradeStepHook {
public:
    explicit TScopedUpgradeStepHook(TUpgradeStepHook Hook);
    ~TScopedUpgradeStepHook();
    TScopedUpgradeStepHook(const TScopedUpgradeStepHook&) = delete;
    TScopedUpgradeStepHook& operator=(const TScopedUpgradeStepHook&) = delete;

private:
    TUpgradeStepHook previous_;
};

}  // namespace nc::data
