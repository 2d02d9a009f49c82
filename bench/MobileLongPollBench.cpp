// The mobile long poll through the server's own parts (HTTP server, parked requests, the watcher on
// the update serials' change counter, the data service on the main thread):
// (a) wake latency: 100 long polls wait; one endpoint value is stored on the main thread; the time
//     from the store until each poll's reply is readable, p50 and p99 over all rounds (target p99
//     under 10 ms), against the round trip of one GetDevice call in the same run;
// (b) GetDevice throughput under wrk with 200 long polls waiting, against none (target >= 0.9x).
//
// Environment: NC_BENCH_SECONDS (per wrk measurement, default 5), NC_BENCH_ROUNDS (wake rounds,
// default 30).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchDataFolder.h"
#include "BenchSupport.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/services/MobileApiService.h"
#include "dbserver/services/NCDataService.h"
#include "dbserver/services/WebAuthentication.h"
#include "foundation/JsonIO.h"
#include "foundation/WebSrv.h"
#include "model/generated/ServiceServers.h"
#include "platform/MainLoop.h"

using namespace nc;
using namespace nc::bench;

namespace {

using Clock = std::chrono::steady_clock;

// Built on the steady clock, so a change of the system time during a run cannot distort a latency.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Sends the request in one call and reports a partial send as a failure instead of continuing it.
// MSG_NOSIGNAL turns a connection closed by the peer into an error return where SIGPIPE would end
// the benchmark. A descriptor of -1 also ends in false.
bool post(int fd, const std::string& path, const std::string& body) {
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
}

// One whole reply's body ("" on failure).
std::string readReply(int fd) {
    std::string data;
    char buffer[65536];
    // Reads until the header and the announced body are both there, since a reply may arrive in
    // several pieces. Bytes beyond the body are dropped, so a connection may have just one request
    // outstanding.
    for (;;) {
        const size_t head = data.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t at = data.find("Content-Length: ");
            // Comparing with head accepts the length only from the header. It also covers a
            // missing one, because npos is larger than any position, and the length is then 0.
            const size_t length = at < head ? std::stoul(data.substr(at + 16)) : 0;
            // With the blank line found at 90 and a length of 20, the reply is complete at 114
            // bytes and its body starts at 94. An empty body returns the same "" as a failure.
            if (data.size() >= head + 4 + length) return data.substr(head + 4, length);
        }
        pollfd p{fd, POLLIN, 0};
        // Thirty seconds without data end the wait, so a lost reply cannot hang the benchmark.
        if (poll(&p, 1, 30000) <= 0) return {};
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        data.append(buffer, size_t(n));
    }
}

// Takes the values by copy because it sorts them. The index is rounded to the nearest rank: 3,000
// wake times at p = 0.99 give 2969.51, so index 2969. No values give 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Long polls that wait with the current serials; -1 entries failed.
std::vector<int> startPolls(uint16_t port, int count, int timeoutMs) {
    // This first call sends no serials and a tiny timeout, just to learn the current NewSerials.
    // The waiting polls send those back as their own, so the server has nothing new for them and
    // holds them.
    int probe = ConnectLoopback(port);
    post(probe, "/json/MobileService/GetDataPacket4", "{\"Timeout\":1}");
    TJsonNode first;
    JsonParse(readReply(probe), first);
    close(probe);
    const std::string body = "{\"Serials\":" + JsonWrite(first["NewSerials"]) +
                             ",\"Timeout\":" + std::to_string(timeoutMs) + "}";
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        int fd = ConnectLoopback(port);
        if (fd >= 0 && !post(fd, "/json/MobileService/GetDataPacket4", body)) {
            close(fd);
            // A failed connection stays in the list as -1, so the callers must skip it when
            // polling and closing.
            fd = -1;
        }
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // until every one is parked
    return fds;
}

}  // namespace

int main() {
    const int seconds = EnvInt("NC_BENCH_SECONDS", 5);
    const int rounds = EnvInt("NC_BENCH_ROUNDS", 30);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Both ends of each long poll live in this process, so 200 polls take 400 descriptors, besides
    // the server's ends of wrk's connections. The soft limit can be set without privileges up to
    // the hard one, hence the minimum.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &limit);

    TBenchDataFolder folder;
    // The requests below send no credentials, so SkipLAN with the loopback network has to
    // accompany Enabled=1.
    WriteAnsiToFile(folder.dir + "Setup.ini",
                    "[General]\r\nIsAppliance=0\r\n[DB Server]\r\nSynchronous=0\r\n[Authentication]\r\nEnabled=1\r\n"
                    "SkipLAN=1\r\nLocalNetworks=127.0.0\r\nAdvancedUserManagement=0\r\n");

    TMainLoop loop;
    TMainLoop::setMain(&loop);
    data::TDataLayer dataLayer;
    int32_t deviceID = 0;
    std::vector<int32_t> endpoints;
    RunInTransaction([&] {
        DB_Device device;
        device.Description = "Hall";
        device.Technology = 100;
        deviceID = data::StoreDevice(device);
        for (int i = 0; i < 20; ++i) {
            DB_Endpoint endpoint;
            endpoint.DeviceID = deviceID;
            endpoint.Description = "Lamp " + std::to_string(i);
            endpoint.Address = std::to_string(i);
            endpoint.EndpointType = 2;
            endpoint.OffDownImageFormat = endpoint.OnUpImageFormat = "png";
            endpoints.push_back(data::StoreEndpoint(endpoint));
            // Gives each lamp a stored value before the first poll asks for the serials.
            data::SetEndpointValueStr(endpoints.back(), EndpointValueType::evtOn, "0");
        }
    });

    TWebServer server(&loop);
    server.SetAuthenticationConfiguration(WebServerAuthenticate, "");
    NCDataService_ServerProxy data(server, NCDataService_ServerPaths(), false, CreateNCDataService);
    NCMobileApiService_ServerProxy mobile(server, NCMobileApiService_ServerPaths(), true, CreateNCMobileApiService);
    server.Start("127.0.0.1", 0, "", "/");
    const uint16_t port = server.Port();
    const std::string getDevice = "{\"DeviceID\":" + std::to_string(deviceID) + "}";

    std::vector<double> wakes, roundTrips;
    int failedPolls = 0;
    TWrkResult alone, crowded;
    int waiting = 0;
    // Plays all the clients while the main thread runs the loop. The vectors and counters it fills
    // are read by the main thread after join.
    std::jthread driver([&] {
        // The reference: GetDevice round trips on one keep-alive connection.
        int fd = ConnectLoopback(port);
        for (int i = 0; i < 500; ++i) {
            const auto started = Clock::now();
            post(fd, "/json/DBService/GetDevice", getDevice);
            if (readReply(fd).empty()) ++failedPolls;
            // The first 50 trips warm up the connection and the server and are not recorded, which
            // leaves 450 samples.
            if (i >= 50) roundTrips.push_back(msSince(started));
        }
        close(fd);

        for (int r = 0; r < rounds; ++r) {
            // The 60,000 timeout is far beyond the 300 ms parking pause, so a poll should return
            // because of the store and not because its time ran out.
            std::vector<int> fds = startPolls(port, 100, 60000);
            // Taken before invoke, so the hand-over to the main thread and the transaction's
            // commit are part of the latency.
            const auto stored = Clock::now();
            loop.invoke([&] {
                // A value each round has not had yet, so every store is a change.
                RunInTransaction([&] {
                    // Rounds 0 and 20 both use the first endpoint, with the values 1 and 21.
                    data::SetEndpointValueStr(endpoints[size_t(r) % endpoints.size()], EndpointValueType::evtDim,
                                        std::to_string(r + 1));
                });
            });
            std::vector<pollfd> open;
            for (int f : fds)
                if (f >= 0) open.push_back({f, POLLIN, 0});
                else ++failedPolls;
            while (!open.empty()) {
                // If nothing becomes readable for 30 seconds, the remaining polls count as failed
                // and add no wake time.
                if (poll(open.data(), open.size(), 30000) <= 0) {
                    failedPolls += int(open.size());
                    break;
                }
                // Read once per pass, before any reply is taken, so the sockets found ready
                // together share one time and reading the earlier replies is not charged to the
                // later ones.
                const double at = msSince(stored);
                std::erase_if(open, [&](const pollfd& p) {
                    // Sockets without an event stay in the list for the next pass. An error or
                    // hang-up also sets revents and then shows up as an empty reply.
                    if (!p.revents) return false;
                    wakes.push_back(at);
                    const std::string reply = readReply(p.fd);
                    // A reply can arrive and still miss the point: a 0 for EndpointValues means
                    // that it does not carry the stored value.
                    if (reply.empty() || reply.find("\"EndpointValues\":0,") != std::string::npos) ++failedPolls;
                    return true;
                });
            }
            for (int f : fds)
                if (f >= 0) close(f);
        }

        const std::string script = folder.dir + "post.lua";
        WriteWrkPostScript(script, getDevice);
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/json/DBService/GetDevice";
        // Without wrk both results keep a rate of 0, which the summary takes as the sign to print
        // that this part was skipped.
        if (access(Wrk, X_OK) == 0) {
            RunWrk(url, 1, {"-s", script});
            alone = RunWrk(url, seconds, {"-s", script});
            // The timeout of 300,000 has to outlast the wrk run, or the polls would return during
            // the measurement; keep it well above NC_BENCH_SECONDS.
            std::vector<int> fds = startPolls(port, 200, 300000);
            waiting = int(std::count_if(fds.begin(), fds.end(), [](int f) { return f >= 0; }));
            crowded = RunWrk(url, seconds, {"-s", script});
            // None of them may have come back meanwhile.
            for (int f : fds) {
                pollfd p{f, POLLIN, 0};
                // A poll with timeout 0 only looks. A readable socket means that the long poll was
                // answered or closed, so it was not waiting throughout and is taken off the
                // printed number.
                if (f >= 0 && poll(&p, 1, 0) > 0) --waiting;
                if (f >= 0) close(f);
            }
        }
        // The last step of the driver, because its invoke calls need the loop running.
        loop.quit();
    });
    loop.run();
    driver.join();
    server.Stop();
    CloseDatabase();
    folder.Remove();

    // The median round trip, so a few slow calls do not shift the base of the ratios.
    const double reference = percentile(roundTrips, 0.5);
    std::printf("Mobile long poll: %d rounds of 100 waiting GetDataPacket4 calls woken by one stored value\n", rounds);
    std::printf("  wake latency p50 %.2f ms, p99 %.2f ms (target p99 < 10 ms; %.1fx and %.1fx a GetDevice round "
                "trip of %.3f ms)\n",
                percentile(wakes, 0.5), percentile(wakes, 0.99), percentile(wakes, 0.5) / reference,
                percentile(wakes, 0.99) / reference, reference);
    std::printf("  polls that failed or came back without the change: %d\n", failedPolls);
    if (alone.requestsPerSecond > 0)
        std::printf("  GetDevice, wrk -t4 -c50: %10.0f req/s alone, %10.0f req/s with %d long polls waiting: %.2fx "
                    "(target >= 0.9x)\n",
                    alone.requestsPerSecond, crowded.requestsPerSecond, waiting,
                    crowded.requestsPerSecond / alone.requestsPerSecond);
    else
        std::printf("  GetDevice throughput: needs wrk (Debian package wrk); skipped\n");
    return 0;
}
