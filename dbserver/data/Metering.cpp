#include "dbserver/data/Metering.h"

#include <memory>

#include "dbserver/data/Database.h"
#include "dbserver/data/DatabaseSchema.h"
#include "platform/SQLiteTable.h"

namespace nc {

namespace {
std::unique_ptr<TSQLiteDatabase> g_metering;
}  // namespace

TSQLiteDatabase& MeteringDatabase() {
    CheckDatabaseThread();
    if (!g_metering) {
        g_metering = std::make_unique<TSQLiteDatabase>(MeteringDatabaseFileName());
        g_metering->SetBusyTimeout(2000);
    }
    return *g_metering;
}

void CloseMeteringDatabase() {
    CheckDatabaseThread();
    g_metering.reset();
}

bool IsMeteringDatabaseOpen() { return g_metering != nullptr; }

void DeleteEndpointMeteringSamples(int32_t EndpointID) {
    MeteringDatabase().ExecSQL("DELETE FROM RawMeteringSamples WHERE EndpointID = ?", {EndpointID});
}

}  // namespace nc
