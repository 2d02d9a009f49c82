// Requests per second of the data service's GetDevice under wrk (keep-alive POSTs, 4 threads, 50
// connections, loopback) through the server's own parts: the HTTP server, the login check, the
// binding on the main thread, the call's transaction and the devices cache over SQLite. Against
// nginx serving a static reply of the same size in the same run; the target is 0.3x nginx. Also
// the 99th percentile of GetDevice's latency at 50 connections, and GetDevice's throughput with
// 1,000 idle keep-alive connections open against none (target >= 0.9x).
//
// Environment: NC_BENCH_SECONDS (per measurement, default 5), NC_BENCH_ROUNDS (default 2; the best
// round of each counts).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "BenchDataFolder.h"
#include "BenchSupport.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/Devices.h"
#include "dbserver/services/NCDataService.h"
#include "dbserver/services/WebAuthentication.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "foundation/WebSrv.h"
#include "model/generated/ServiceServers.h"
#include "platform/MainLoop.h"

using namespace nc;
using namespace nc::bench;

namespace {

// Connections that made one request each and then stay open and silent; -1 entries failed.
std::vector<int> openIdleConnections(uint16_t port, const std::string& request, int count) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < rlim_t(count + 512)) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(count + 512));
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        int fd = ConnectLoopback(port);
        char buffer[4096];
        if (fd < 0 || send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()) ||
            recv(fd, buffer, sizeof buffer, 0) <= 0) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        fds.push_back(fd);
    }
    return fds;
}

}  // namespace

int main() {
    if (!HaveWrkAndNginx()) {
        std::printf("bench_dataservice: needs wrk and nginx (Debian packages wrk, nginx-light); skipped\n");
        return 0;
    }
    const int seconds = EnvInt("NC_BENCH_SECONDS", 5);
    const int rounds = EnvInt("NC_BENCH_ROUNDS", 2);

    TBenchDataFolder folder;
    const std::string& dataDir = folder.dir;
    // Settings as an installed server has them; the login check reads them.
    WriteAnsiToFile(dataDir + "Setup.ini",
                    "[General]\r\nIsAppliance=0\r\n[DB Server]\r\nSynchronous=0\r\nBackupIntegrity=1\r\n"
                    "DatabaseIntegrity=1\r\n[Authentication]\r\nEnabled=1\r\nSkipLAN=1\r\nLocalNetworks=127.0.0\r\n"
                    "AdvancedUserManagement=0\r\n[Publisher]\r\nKey=ABCDEFGHIJ0123456789\r\n[Location]\r\n"
                    "Country=Spain\r\nCity=Madrid\r\nLatitude=40.4\r\nLongitude=-3.7\r\n[Server]\r\n"
                    "LogRetentionDays=30\r\n");

    TMainLoop loop;
    TMainLoop::setMain(&loop);
    data::TDataLayer dataLayer;
    int32_t deviceID = 0;
    RunInTransaction([&] {
        DB_Device device;
        device.Description = "Living room dimmer";
        device.ScriptObjectID = "LivingRoomDimmer";
        device.DeviceModel = "NCX-2000";
        device.Technology = dtNidoraIP;
        device.Address = "0A1B2C3D4E5F";
        device.Parameters = {{"Firmware", "2.1.7"}, {"Location", "Living room"}};
        deviceID = data::StoreDevice(device);
    });

    TWebServer server(&loop);
    server.SetAuthenticationConfiguration(WebServerAuthenticate, "");
    NCDataService_ServerProxy proxy(server, NCDataService_ServerPaths(), false, CreateNCDataService);
    server.Start("127.0.0.1", 0, "", "/");

    // The reply as the service writes it, and nginx serving a file of the same size.
    const std::string body = "{\"DeviceID\":" + std::to_string(deviceID) + "}";
    TJsonServiceRequest sample;
    sample.PathInfo = "/json/DBService/GetDevice";
    sample.Content = body;
    std::string reply;
    bool sampled = false;
    loop.post([&] {
        reply = proxy.HandleRequest(sample).Body;
        sampled = true;
    });
    while (!sampled) loop.runOnce(100);
    TNginx nginx;
    if (!nginx.Start(reply)) {
        std::fprintf(stderr, "bench_dataservice: nginx did not start (see %s/error.log)\n", nginx.dir.c_str());
        return 1;
    }

    const std::string script = dataDir + "post.lua";
    WriteWrkPostScript(script, body);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/json/DBService/GetDevice";

    TWrkResult best, reference, withIdle;
    int idleOpen = 0;
    const std::string oneRequest = "POST /json/DBService/GetDevice HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\n"
                                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::jthread driver([&] {
        RunWrk(url, 1, {"-s", script});  // warm-up: the request threads exist from here on
        RunWrk(nginx.URL(), 1);
        // Each round measures all three close together, so a busy machine weighs on each alike.
        for (int r = 0; r < rounds; ++r) {
            TWrkResult service = RunWrk(url, seconds, {"-s", script, "--latency"});
            if (service.requestsPerSecond > best.requestsPerSecond) best = service;
            reference.requestsPerSecond =
                std::max(reference.requestsPerSecond, RunWrk(nginx.URL(), seconds).requestsPerSecond);
            std::vector<int> idle = openIdleConnections(server.Port(), oneRequest, 1000);
            idleOpen = int(std::count_if(idle.begin(), idle.end(), [](int fd) { return fd >= 0; }));
            TWrkResult crowded = RunWrk(url, seconds, {"-s", script});
            if (crowded.requestsPerSecond > withIdle.requestsPerSecond) withIdle = crowded;
            for (int fd : idle)
                if (fd >= 0) close(fd);
        }
        loop.quit();
    });
    loop.run();
    driver.join();
    server.Stop();
    CloseDatabase();
    folder.Remove();

    std::printf("Data service GetDevice, wrk -t4 -c50 keep-alive POSTs on loopback, %zu-byte replies, best of %d x %d s\n",
                reply.size(), rounds, seconds);
    std::printf("  GetDevice (main thread, transaction, cache)  %10.0f req/s   %.2fx nginx (target >= 0.3x)\n",
                best.requestsPerSecond,
                reference.requestsPerSecond > 0 ? best.requestsPerSecond / reference.requestsPerSecond : 0);
    std::printf("  nginx, static file, same size                %10.0f req/s\n", reference.requestsPerSecond);
    std::printf("  GetDevice latency at 50 connections: p99 %.2f ms\n", best.p99Ms);
    std::printf("  GetDevice with %d idle keep-alive connections open %10.0f req/s   %.2fx without (target >= 0.9x)\n",
                idleOpen, withIdle.requestsPerSecond,
                best.requestsPerSecond > 0 ? withIdle.requestsPerSecond / best.requestsPerSecond : 0);
    return 0;
}
