// Storing a new endpoint as one data-service call does (StoreEndpoint in a transaction of its own: the
// row, its parameters and permissions, and its two default pictures written among every other
// endpoint's) in a home of 100 endpoints and in one of 10,000, on the main thread, against storing a
// new device in the same homes: what a store costs may not grow with the home (target: at 10,000
// within 1.2x of its cost at 100).
//
// Environment: NC_BENCH_ROUNDS (stores measured per figure, default 500; the median counts).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "BenchSupport.h"
#include "BenchTiming.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/Endpoints.h"
#include "foundation/FileUtil.h"
#include "foundation/UpdateSerials.h"
#include "platform/MainLoop.h"
#include "platform/SQLiteTable.h"

using namespace nc;
using namespace nc::bench;

namespace {

struct TStoreCosts {
    double endpointUs = 0;
    double deviceUs = 0;
};

// A home of `endpoints` endpoints, one device each, with their pictures in place.
TStoreCosts measure(int endpoints, int rounds) {
    TBenchDataFolder folder;
    const std::string images = folder.dir + "Images/";
    setenv("NC_IMAGES_DIR", images.c_str(), 1);
    ForceDirectoryPath(images + "Endpoints");
    WriteAnsiToFile(folder.dir + "Setup.ini", "[General]\r\nIsAppliance=0\r\n[DB Server]\r\nSynchronous=0\r\n");
    TStoreCosts costs;
    {
        TMainLoop loop;
        TMainLoop::setMain(&loop);
        data::TDataLayer dataLayer;
        int32_t device = 0;
        RunInTransaction([&] {
            TSQLiteDatabase& db = GetDatabase();
            for (int i = 0; i < endpoints; ++i) {
                db.ExecSQL("INSERT INTO Devices (ObjectID, DeviceModel, Description, DeviceType, Address, Managed, "
                           "IsOnline) VALUES ('', 'NCX', ?, 7, ?, 1, 1)",
                           {"Device " + std::to_string(i), std::to_string(100000 + i)});
                device = int32_t(db.GetLastInsertRowID());
                db.ExecSQL("INSERT INTO Endpoints (EndpointName, Address, EndpointType, Functional, ObjectID, "
                           "OnImageType, OffImageType, DeviceID, Capabilities) VALUES ('Lamp', '1', 1, 1, '', 'png', "
                           "'png', ?, 1)",
                           {device});
                const std::string id = std::to_string(db.GetLastInsertRowID());
                WriteAnsiToFile(images + "Endpoints/" + id + ".On.png", "on");
                WriteAnsiToFile(images + "Endpoints/" + id + ".Off.png", "off");
            }
            RenewDevicesUpdateSerial();
            RenewEndpointsUpdateSerial();
        });
        costs.endpointUs = MedianMicros(rounds, [&](int i) {
            DB_Endpoint endpoint;
            endpoint.DeviceID = device;
            endpoint.Description = "Lamp " + std::to_string(i);
            endpoint.Address = std::to_string(2 + i);
            endpoint.EndpointType = 1;
            endpoint.Functional = true;
            RunInTransaction([&] { data::StoreEndpoint(endpoint); });
        });
        costs.deviceUs = MedianMicros(rounds, [&](int i) {
            DB_Device stored;
            stored.Description = "Stored " + std::to_string(i);
            stored.DeviceModel = "NCX-2000";
            stored.Technology = dtNidoraIP;
            stored.Address = std::to_string(900000 + i);
            RunInTransaction([&] { data::StoreDevice(stored); });
        });
        CloseDatabase();
        TMainLoop::setMain(nullptr);
    }
    folder.Remove();
    return costs;
}

}  // namespace

int main() {
    const int rounds = std::max(1, EnvInt("NC_BENCH_ROUNDS", 500));
    const TStoreCosts small = measure(100, rounds);
    const TStoreCosts large = measure(10000, rounds);
    std::printf("A new endpoint and a new device stored, one transaction each, median of %d stores\n", rounds);
    std::printf("  StoreEndpoint among    100 endpoints %9.1f us   %5.2fx StoreDevice there (%.1f us)\n",
                small.endpointUs, small.endpointUs / small.deviceUs, small.deviceUs);
    std::printf("  StoreEndpoint among 10,000 endpoints %9.1f us   %5.2fx StoreDevice there (%.1f us); "
                "%.2fx among 100 (target <= 1.2x)\n",
                large.endpointUs, large.endpointUs / large.deviceUs, large.deviceUs, large.endpointUs / small.endpointUs);
    return 0;
}
