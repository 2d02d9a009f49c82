#pragma once
// The metering database (NCMetering.sqlite): its own connection, outside the main database's
// transactions; each statement on it stands alone.
#include <cstdint>

namespace nc {

class TSQLiteDatabase;

// Opened on first use; raises when called from another thread than the main loop's.
TSQLiteDatabase& MeteringDatabase();
// The next MeteringDatabase opens the file again.
void CloseMeteringDatabase();
bool IsMeteringDatabaseOpen();

// The samples of a deleted endpoint.
void DeleteEndpointMeteringSamples(int32_t EndpointID);

}  // namespace nc
