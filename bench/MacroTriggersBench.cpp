// One pass of ProcessTimedMacroTriggers over 1,000 enabled macros with 5 triggers each (daily at a
// time, daily at sunset, weekly, monthly, and an endpoint trigger), as the macro handler runs it on
// the main thread: in a transaction, nothing due. The target is under 20 ms. Against the bare read,
// in the same run, of the time triggers' columns that a pass needs to look at every trigger through
// the SQLite layer (the pass itself lets SQLite pick the due ones and the earliest next moment).
//
// Environment: NC_BENCH_ROUNDS (passes measured, default 50; the median counts).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/MacroTriggers.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "foundation/FileUtil.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "platform/SQLiteTable.h"

using namespace nc;

namespace {

int envInt(const char* name, int def) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : def;
}

// The median time of one call, in milliseconds.
double medianMs(int rounds, const std::function<void()>& pass) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        pass();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void addMacros(TSQLiteDatabase& db, int count) {
    for (int i = 0; i < count; ++i) {
        db.ExecSQL("INSERT INTO Macros (Description, ObjectID, TriggersEnabled, Running, LastExecutionResult, "
                   "LastExecutionMessage) VALUES (?, '', 1, 0, 0, '')",
                   {"Macro " + std::to_string(i)});
        const int64_t id = db.GetLastInsertRowID();
        const std::string time = "1899-12-30 " + std::to_string(10 + i % 12) + ":" + std::to_string(10 + i % 50) + ":00";
        // type, time type, frequency, month day, month week, week day, all days and months selected
        const int rows[][6] = {{1, 3, 1, 0, 0, 0}, {1, 2, 2, 0, 0, 0}, {2, 3, 1, 0, 0, 0}, {3, 3, 1, 0, 2, 3},
                               {4, 3, 0, 0, 0, 0}};
        for (const auto& r : rows)
            db.ExecSQL("INSERT INTO MacroTriggers (MacroID, TriggerType, TriggerEndpointID, TriggerParam1, Frequency, "
                       "MonthDayNumber, MonthWeek, MonthWeekDay, TimeType, Time, OffsetMinutes, StartDate, "
                       "RepeatMinutes, RepeatForMinutes, RepetitionsLeft, OnMon, OnTue, OnWed, OnThu, OnFri, OnSat, "
                       "OnSun, OnJan, OnFeb, OnMar, OnApr, OnMay, OnJun, OnJul, OnAug, OnSep, OnOct, OnNov, OnDec, "
                       "ConditionMet, NextExecution) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?, ?, 0, '2024-01-01 00:00:00', "
                       "0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, NULL)",
                       {id, r[0], i + 1, r[2], r[3], r[4], r[5], r[1], time});
    }
}

}  // namespace

int main() {
    const int rounds = std::max(1, envInt("NC_BENCH_ROUNDS", 50));
    bench::TBenchDataFolder folder;
    WriteAnsiToFile(folder.dir + "Setup.ini", "[DB Server]\r\nSynchronous=0\r\n[Location]\r\nLatitude=40.4\r\n"
                                           "Longitude=-3.7\r\n");
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    // Early on a Monday: nothing is due during the passes.
    data::TDataLayerSeams seams;
    seams.NowUTC = [] { return EncodeDateTime({2024, 3, 4, 6, 0, 0, 0}); };
    data::TDataLayer layer(seams);

    RunInTransaction([] { addMacros(GetDatabase(), 1000); });
    auto t0 = std::chrono::steady_clock::now();
    RunInTransaction([] { data::ProcessTimedMacroTriggers(); });
    const double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const int64_t uncomputed = GetDatabase().GetTableInteger("SELECT COUNT(*) FROM MacroTriggers WHERE TriggerType "
                                                             "<= 3 AND NextExecution IS NULL");

    const double passMs = medianMs(rounds, [] { RunInTransaction([] { data::ProcessTimedMacroTriggers(); }); });
    const double readMs = medianMs(rounds, [] {
        RunInTransaction([] {
            TSQLiteTable t = GetDatabase().GetTable(
                "SELECT MacroTriggerID, MacroID, TriggerType, TriggerEndpointID, TriggerParam1, TimeType, "
                "RepeatMinutes, RepetitionsLeft, NextExecution FROM MacroTriggers WHERE MacroID IN (SELECT MacroID "
                "FROM Macros WHERE TriggersEnabled = 1) AND TriggerType IN (1, 2, 3) ORDER BY MacroID, MacroTriggerID");
            if (t.RowCount() != 4000) std::abort();
        });
    });

    CloseDatabase();
    folder.Remove();

    std::printf("ProcessTimedMacroTriggers, 1,000 enabled macros x 5 triggers, nothing due, median of %d passes\n",
                rounds);
    std::printf("  one pass (transaction, evaluation)          %8.2f ms  %.2fx the bare read (target < 20 ms)\n",
                passMs, passMs / readMs);
    std::printf("  bare read of the 4,000 time triggers' rows   %8.2f ms\n", readMs);
    std::printf("  first pass, computing every schedule        %8.2f ms (%lld left uncomputed)\n", firstMs,
                static_cast<long long>(uncomputed));
    return 0;
}
