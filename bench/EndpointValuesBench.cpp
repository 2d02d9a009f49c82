// Endpoint values as the data service reads and stores them, on the main thread, with 1,000
// endpoints holding 4 values each:
// - a read (GetEndpointValueStr of a random endpoint) from the cache, against the bare SQLite read
//   of the same row by its primary key;
// - a store that changes the value (SetEndpointValueInteger of evtDim, with its plan refresh), one
//   transaction each as one data-service call makes it, against the bare UPDATE of the same row in
//   a transaction of its own;
// - the first read after another program moved the serial (the cache loads again), against the
//   bare read of every row.
//
// Environment: NC_BENCH_ROUNDS (calls measured per figure, default 20000; the median counts).
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "BenchSupport.h"
#include "BenchTiming.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/EndpointValues.h"
#include "foundation/UpdateSerials.h"
#include "foundation/FileUtil.h"
#include "model/StoredCodes.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"
#include "platform/SQLiteTable.h"

using namespace nc;
using namespace nc::bench;
using namespace nc::data;

namespace {

constexpr int Endpoints = 1000;
const EndpointValueType Types[] = {EndpointValueType::evtOn, EndpointValueType::evtDim,
                                   EndpointValueType::evtMeasuredTemperatureC, EndpointValueType::evtValuePair1};

}  // namespace

int main() {
    const int rounds = std::max(1, EnvInt("NC_BENCH_ROUNDS", 20000));
    TBenchDataFolder folder;
    WriteAnsiToFile(folder.dir + "Setup.ini", "[General]\r\nIsAppliance=0\r\n[DB Server]\r\nSynchronous=0\r\n");
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    data::TDataLayer dataLayer;

    std::vector<int32_t> endpoints;
    RunInTransaction([&] {
        TSQLiteDatabase& db = GetDatabase();
        for (int i = 0; i < Endpoints; ++i) {
            db.ExecSQL("INSERT INTO Devices (ObjectID, DeviceModel, Description, DeviceType, Address, Managed, IsOnline) "
                       "VALUES ('', 'NCX', ?, 7, ?, 1, 1)",
                       {"Device " + std::to_string(i), std::to_string(100000 + i)});
            const int64_t device = db.GetLastInsertRowID();
            db.ExecSQL("INSERT INTO Endpoints (EndpointName, Address, EndpointType, Functional, ObjectID, OnImageType, "
                       "OffImageType, DeviceID, Capabilities) VALUES ('Dimmer', '1', 2, 1, '', 'png', 'png', ?, 1)",
                       {device});
            endpoints.push_back(int32_t(db.GetLastInsertRowID()));
            for (EndpointValueType type : Types)
                db.ExecSQL("INSERT INTO EndpointValues (EndpointID, ValueID, Value) VALUES (?, ?, '1')",
                           {endpoints.back(), EndpointValueTypeToDB(type)});
        }
        RenewDevicesUpdateSerial();
        RenewEndpointsUpdateSerial();
        RenewEndpointValuesUpdateSerial();
    });
    std::mt19937 random(7);
    auto anyEndpoint = [&] { return endpoints[random() % endpoints.size()]; };
    const int32_t dim = EndpointValueTypeToDB(EndpointValueType::evtDim);
    GetEndpointValues();  // loaded once before the reads

    size_t sink = 0;
    const double readUs = MedianMicros(rounds, [&](int) {
        RunInTransaction([&] { sink += GetEndpointValueStr(anyEndpoint(), EndpointValueType::evtDim).size(); });
    });
    const double bareReadUs = MedianMicros(rounds, [&](int) {
        RunInTransaction([&] {
            TSQLiteTable t = GetDatabase().GetTable("SELECT Value FROM EndpointValues WHERE EndpointID = ? AND ValueID = ?",
                                                    {anyEndpoint(), dim});
            sink += t.FieldAsString("Value").size();
        });
    });
    const double storeUs = MedianMicros(rounds, [&](int i) {
        RunInTransaction([&] { SetEndpointValueInteger(anyEndpoint(), EndpointValueType::evtDim, 2 + i % 100); });
    });
    const double bareStoreUs = MedianMicros(rounds, [&](int i) {
        RunInTransaction([&] {
            GetDatabase().ExecSQL("UPDATE EndpointValues SET Value = ? WHERE EndpointID = ? AND ValueID = ?",
                                  {IntToStr(2 + i % 100), anyEndpoint(), dim});
        });
    });
    const int reloads = std::max(1, rounds / 100);
    const double reloadUs = MedianMicros(reloads, [&](int) {
        RenewEndpointValuesUpdateSerial();  // as another program does after its commit
        RunInTransaction([&] { sink += GetEndpointValueStr(anyEndpoint(), EndpointValueType::evtDim).size(); });
    });
    const double bareLoadUs = MedianMicros(reloads, [&](int) {
        RunInTransaction([&] {
            for (TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM EndpointValues"); !t.Eof(); t.Next())
                sink += t.FieldAsString("Value").size();
        });
    });

    CloseDatabase();
    folder.Remove();
    std::printf("Endpoint values, %d endpoints x %zu values, one transaction per call, median of %d calls (%zu)\n",
                Endpoints, std::size(Types), rounds, sink % 10);
    std::printf("  read from the cache               %9.2f us  %6.3fx the bare SQLite read (%.2f us)\n", readUs,
                readUs / bareReadUs, bareReadUs);
    std::printf("  store that changes the value      %9.2f us  %6.3fx the bare UPDATE (%.2f us)\n", storeUs,
                storeUs / bareStoreUs, bareStoreUs);
    std::printf("  read after another program stored %9.2f us  %6.3fx the bare read of every row (%.2f us)\n",
                reloadUs, reloadUs / bareLoadUs, bareLoadUs);
    return 0;
}
