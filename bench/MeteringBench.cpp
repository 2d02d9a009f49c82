// The three metering register operations posted through port 8001 by wrk (4 threads, 50 keep-alive
// connections, loopback) against 1,000 meter endpoints, every call a new sample whose summation moved,
// so every call stores one. Reports register calls and samples stored per second, as a ratio to
// GetDevice through the same path in the same run (target: 5,000 register calls a second), and the
// growth of NCMetering.sqlite per 100,000 samples. Settings as an installed server has them, with
// [DB Server] Synchronous=0.
//
// Environment: NC_BENCH_SECONDS (per measurement, default 5), NC_BENCH_ROUNDS (default 2; the best
// round of each counts).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/Metering.h"
#include "dbserver/services/NCDataService.h"
#include "dbserver/services/WebAuthentication.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "foundation/WebSrv.h"
#include "model/generated/ServiceServers.h"
#include "platform/MainLoop.h"
#include "platform/SQLiteTable.h"

using namespace nc;
using namespace nc::bench;

namespace {

// Sets both how many endpoint rows are inserted and the modulus by which the script picks one. The
// script computes IDs as the first ID plus an offset below this number, so the inserted rows must
// have consecutive IDs.
constexpr int kEndpoints = 1000;

// Each wrk thread numbers its own calls; the sample number is unique across threads and runs (each
// run starts at its own base), and the summations grow with it, so no call is a duplicate or an
// unchanged reading.
std::string registerScript(int32_t firstEndpoint, int run) {
    // wrk runs setup once per thread before the load starts, which gives the threads tid 0, 1, 2
    // and so on. The sample number is n = run * 3000000 + counter * 8 + tid: the step of 8 leaves
    // room for the four tids, and a run stays clear of the next one's numbers while a thread makes
    // fewer than 375,000 calls. The quotient n / 1000 modulo 3 picks the operation. In run 1,
    // thread 2's first call has n = 3000010, hence endpoint offset 10 and k = 0, the simple
    // summation; n = 3001000 gives k = 1.
    return R"(
local threads = 0
function setup(thread)
  thread:set("tid", threads)
  threads = threads + 1
end
local counter = 0
local when = '{"Date":{"Day":10,"Month":3,"Year":2024},"Time":{"Hour":12,"Minute":0,"Second":0,"Millisecond":0}}'
request = function()
  counter = counter + 1
  local n = )" + std::to_string(run * 3000000) + R"( + counter * 8 + tid
  local e = )" + std::to_string(firstEndpoint) + R"( + (n % )" + std::to_string(kEndpoints) + R"()
  local k = math.floor(n / )" + std::to_string(kEndpoints) + R"() % 3
  local s = tostring(n)
  local op, body
  if k == 0 then
    op = "MeteringRegisterSimpleSummationDelivered"
    body = '{"EndpointID":' .. e .. ',"ActiveSummation":' .. s .. '}'
  else
    local common = '{"EndpointID":' .. e .. ',"MeteringSampleID":' .. s .. ',"LocalDateTime":' .. when ..
      ',"UTCDateTime":' .. when .. ',"DurationSeconds":60,"ActiveSummation":' .. s ..
      ',"AverageVoltage":230.5,"AverageCurrent":1.25,"AverageActivePower":287.5,"PowerFactor":97'
    if k == 1 then
      op = "MeteringRegisterSumationDelivered_ActiveReactive"
      body = common .. ',"ReactiveSummation":' .. s .. ',"AverageReactivePower":12.5}'
    else
      op = "MeteringRegisterSumationDelivered_ActiveApparent"
      body = common .. ',"ApparentSummation":' .. s .. ',"AverageApparentPower":300.25}'
    end
  end
  return wrk.format("POST", "/json/DBService/" .. op, {["Content-Type"] = "application/json"}, body)
end
)";
}

// A file that cannot be read counts as 0 bytes, so a growth figure can still be computed from it.
// The size is that of this one file.
int64_t fileSize(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

}  // namespace

int main() {
    // Tested before anything is created, so a skipped run leaves nothing to clean up. It returns 0
    // so that a missing tool does not count as a failed benchmark.
    if (access(Wrk, X_OK) != 0) {
        std::printf("bench_metering: needs wrk (Debian package wrk); skipped\n");
        return 0;
    }
    const int seconds = EnvInt("NC_BENCH_SECONDS", 5);
    const int rounds = EnvInt("NC_BENCH_ROUNDS", 2);

    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/nc-bench-metering-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dataDir = std::string(tmpl) + "/";
    setenv("NC_DATA_DIR", dataDir.c_str(), 1);
    // The process ID keeps this run's shared region apart from that of any other process running
    // at the same time. The same name is needed again at the end to unlink it.
    const std::string region = "NC.UpdateSerials.bench." + std::to_string(getpid());
    SetUpdateSerialsRegionName(region);
    CreateUpdateSerials();
    CreateDatabases(dataDir);
    // The wrk requests carry no credentials although authentication is enabled, so SkipLAN and the
    // 127.0.0 network belong together with Enabled=1 here.
    WriteAnsiToFile(dataDir + "Setup.ini",
                    "[General]\r\nIsAppliance=0\r\n[DB Server]\r\nSynchronous=0\r\nBackupIntegrity=1\r\n"
                    "DatabaseIntegrity=1\r\n[Authentication]\r\nEnabled=1\r\nSkipLAN=1\r\nLocalNetworks=127.0.0\r\n"
                    "AdvancedUserManagement=0\r\n");

    TMainLoop loop;
    TMainLoop::setMain(&loop);
    data::TDataLayer dataLayer;
    int32_t deviceID = 0, firstEndpoint = 0;
    // One transaction around the device and the 1,000 inserts saves a commit per row.
    RunInTransaction([&] {
        DB_Device device;
        device.Description = "Meter hub";
        device.DeviceModel = "NCX-2000";
        device.Technology = dtNidoraIP;
        device.Address = "0A1B2C3D4E5F";
        deviceID = data::StoreDevice(device);
        TSQLiteDatabase& db = GetDatabase();
        for (int i = 0; i < kEndpoints; ++i) {
            db.ExecSQL("INSERT INTO Endpoints (EndpointName, Address, EndpointType, Functional, ObjectID, OnImageType, "
                       "OffImageType, DeviceID, Capabilities) VALUES (?, ?, 6, 1, '', 'png', 'png', ?, 0)",
                       {"meter " + std::to_string(i), std::to_string(i + 1), deviceID});
            // Only the first row ID is kept. The table is new and nothing else inserts meanwhile,
            // so the later rows follow it one by one, which the script's arithmetic relies on.
            if (i == 0) firstEndpoint = int32_t(db.GetLastInsertRowID());
        }
        // The endpoints were inserted with plain SQL, so their update serial is renewed explicitly
        // here.
        RenewEndpointsUpdateSerial();
    });

    TWebServer server(&loop);
    server.SetAuthenticationConfiguration(WebServerAuthenticate, "");
    NCDataService_ServerProxy proxy(server, NCDataService_ServerPaths(), false, CreateNCDataService);
    // Port 0 lets the system choose a free port, so the real number can be read from Port() only
    // after this call.
    server.Start("127.0.0.1", 0, "", "/");
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/json/DBService/";

    const std::string registerLua = dataDir + "register.lua";
    int run = 0;
    // Writes the script anew with the next run number before each run, warm-up included, so no two
    // runs share sample numbers. The operation in the URL does not decide what is called: the
    // script's request function sets the path of each request itself.
    auto registerCalls = [&](int runSeconds) {
        WriteAnsiToFile(registerLua, registerScript(firstEndpoint, run++));
        return RunWrk(base + "MeteringRegisterSimpleSummationDelivered", runSeconds, {"-s", registerLua});
    };
    const std::string deviceLua = dataDir + "device.lua";
    WriteWrkPostScript(deviceLua, "{\"DeviceID\":" + std::to_string(deviceID) + "}");
    const std::string meteringFile = MeteringDatabaseFileName();
    // Called from the driver thread. The count goes through invoke so that the metering database
    // is read on the main thread, which must be running its loop by then.
    auto samples = [&] {
        return loop.invoke([] { return MeteringDatabase().GetTableInteger("SELECT COUNT(*) FROM RawMeteringSamples"); });
    };

    TWrkResult best, reference;
    double bestStored = 0, bytesPer100k = 0;
    // The measurements need their own thread because the main thread has to run the loop that
    // serves the requests. The results above are written here and read by the main thread after
    // join, so they need no lock.
    std::jthread driver([&] {
        // One second on both paths as a warm-up; these results are dropped.
        RunWrk(base + "GetDevice", 1, {"-s", deviceLua});
        registerCalls(1);
        for (int r = 0; r < rounds; ++r) {
            const int64_t before = samples();
            const int64_t sizeBefore = fileSize(meteringFile);
            TWrkResult calls = registerCalls(seconds);
            const int64_t stored = samples() - before;
            // The stored rate and the file growth are taken from the round with the highest call
            // rate, so these three figures belong together. GetDevice keeps its own best, which
            // may come from another round.
            if (calls.requestsPerSecond > best.requestsPerSecond) {
                best = calls;
                bestStored = double(stored) / seconds;
                // Scales the growth to 100,000 samples: 5,000,000 bytes over 50,000 samples gives
                // 10,000,000, printed as 10.0 MB. The test avoids a division by zero when a round
                // stored nothing.
                if (stored > 0) bytesPer100k = double(fileSize(meteringFile) - sizeBefore) / double(stored) * 100000;
            }
            reference.requestsPerSecond = std::max(reference.requestsPerSecond,
                                                   RunWrk(base + "GetDevice", seconds, {"-s", deviceLua}).requestsPerSecond);
        }
        // Comes after the last invoke, since nothing would answer one once the loop has ended. It
        // lets run() return on the main thread.
        loop.quit();
    });
    loop.run();
    driver.join();
    // The server stops before the databases close, so no request meets a closed database, and the
    // folder is removed last.
    server.Stop();
    CloseMeteringDatabase();
    CloseDatabase();
    CloseUpdateSerials();
    // A named shared memory object outlives its process, so it is unlinked by name, with the
    // leading slash that POSIX names have.
    shm_unlink(("/" + region).c_str());
    RunCapture({"/bin/rm", "-rf", dataDir}, 10000);

    std::printf("Metering register operations, wrk -t4 -c50 keep-alive POSTs on loopback, %d endpoints, best of %d x %d s\n",
                kEndpoints, rounds, seconds);
    // The ratio is printed as 0 when GetDevice gave no rate, instead of dividing by zero.
    std::printf("  register calls (3 operations in turn)  %10.0f req/s   %.2fx GetDevice (target >= 5000 req/s)\n",
                best.requestsPerSecond,
                reference.requestsPerSecond > 0 ? best.requestsPerSecond / reference.requestsPerSecond : 0);
    std::printf("  samples stored                         %10.0f /s\n", bestStored);
    std::printf("  GetDevice, same path                   %10.0f req/s\n", reference.requestsPerSecond);
    std::printf("  NCMetering.sqlite growth: %.1f MB per 100,000 samples\n", bytesPer100k / 1e6);
    return 0;
}
