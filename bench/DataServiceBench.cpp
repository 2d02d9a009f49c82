// The data service through the server's own parts (the HTTP server, the login check, the binding,
// reads on the server's event loops in read transactions of their own connections, writes on the main
// loop, the caches over SQLite in WAL mode), all figures against a reference measured in the same run:
// (a) GetDevice under wrk (keep-alive POSTs, 4 threads, 50 connections, loopback) against nginx
//     serving a static reply of the same size (target >= 0.5x, p99 <= 2 ms), and with 1,000 idle
//     keep-alive connections open against none (target >= 0.9x);
// (b) GetDevices over 100 devices under wrk from 1, 2, 4 and 8 event loops (target: 8 loops
//     >= 5x one), beside nginx serving a reply of the same size from 1, 2, 4 and 8 worker processes:
//     how much of a machine that others share more threads can get;
// (c) 50 connections of a closed-loop client, each sending every 10th request as a write
//     (VariableSetAsString, then SetEndpointValueStr, which commits to the database), the rest
//     GetDevice: the writes' p99 (target <= 5 ms) and the reads' throughput against the same client
//     sending reads alone (target >= 0.8x);
// (d) 8 clients each writing 64 variables at a time (VariableSetAsString), beside 8 clients reading
//     GetDevice and one writing one variable after the other: the readers' and the lone writer's p99
//     with the 64 writes sent together on their connection (pipelined) against the same writes sent
//     one at a time (target: neither waits more than 50 ms).
//
// Environment: NC_BENCH_SECONDS (per measurement, default 5), NC_BENCH_ROUNDS (default 2; the best
// round of each counts), NC_BENCH_ONLY (a, b, c or d: those parts alone, for a profiler),
// NC_BENCH_REQUEST_THREADS, NC_BENCH_LINGER_MS and NC_BENCH_IO_THREADS (the server's limits in
// parts a and c),
// NC_BENCH_CLIENT_CPUS (the CPUs wrk and the closed-loop client run on, see RunWrk).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchDataFolder.h"
#include "BenchSupport.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/services/NCDataService.h"
#include "dbserver/services/WebAuthentication.h"
#include "foundation/FileUtil.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "foundation/WebSrv.h"
#include "model/generated/ServiceServers.h"
#include "platform/MainLoop.h"

using namespace nc;
using namespace nc::bench;

namespace {

// What replacing one small file costs in this folder, as a variable write does it (written aside,
// moved into place whole, no sync), until the old files are freed too: the floor of a variable
// write on this file system, in µs.
double fileReplacementMicros(const std::string& folder) {
    ForceDirectoryPath(folder);
    const std::string path = folder + "floor.txt";
    constexpr int Count = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Count; ++i) {
        TFileReplacement file(path, 0640);
        file.Write(std::to_string(i));
        file.MoveIntoPlace();
    }
    while (ReplacedFilesPending() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    unlink(path.c_str());
    return micros / Count;
}

std::string httpPost(const std::string& operation, const std::string& body) {
    return "POST /json/DBService/" + operation + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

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

// Sends request on fd and reads the whole reply (Content-Length framed); its status, 0 when the
// connection failed.
int exchange(int fd, const std::string& request, std::string& buffer) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return 0;
    buffer.clear();
    size_t headEnd = std::string::npos, total = 0;
    char chunk[65536];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return 0;
        buffer.append(chunk, size_t(n));
        if (headEnd == std::string::npos) {
            headEnd = buffer.find("\r\n\r\n");
            if (headEnd == std::string::npos) continue;
            size_t at = buffer.find("Content-Length:");
            if (at == std::string::npos || at > headEnd) return 0;
            total = headEnd + 4 + size_t(std::atol(buffer.c_str() + at + 15));
        }
        if (buffer.size() >= total) break;
    }
    return buffer.size() > 12 ? std::atoi(buffer.c_str() + 9) : 0;
}

// Takes the next whole reply (Content-Length framed) off what fd brings into buffer; its status, 0
// when the connection failed.
int takeReply(int fd, std::string& buffer) {
    char chunk[65536];
    for (;;) {
        const size_t headEnd = buffer.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const size_t at = buffer.find("Content-Length:");
            if (at == std::string::npos || at > headEnd) return 0;
            const size_t total = headEnd + 4 + size_t(std::atol(buffer.c_str() + at + 15));
            if (buffer.size() >= total) {
                const int status = std::atoi(buffer.c_str() + 9);
                buffer.erase(0, total);
                return status;
            }
        }
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return 0;
        buffer.append(chunk, size_t(n));
    }
}

// The body of the reply to one request on a connection of its own; empty when it failed.
std::string replyBody(uint16_t port, const std::string& request) {
    int fd = ConnectLoopback(port);
    std::string buffer;
    const bool ok = fd >= 0 && exchange(fd, request, buffer) == 200;
    if (fd >= 0) close(fd);
    return ok ? buffer.substr(buffer.find("\r\n\r\n") + 4) : std::string();
}

double percentile(std::vector<double>& ms, double p) {
    if (ms.empty()) return 0;
    size_t k = std::min(ms.size() - 1, size_t(p * double(ms.size())));
    std::nth_element(ms.begin(), ms.begin() + long(k), ms.end());
    return ms[k];
}

// Time on a CPU and time waiting for one, in ms, of each thread of the process (by thread id).
std::map<long, std::pair<double, double>> threadTimes() {
    std::map<long, std::pair<double, double>> times;
    DIR* d = opendir("/proc/self/task");
    if (!d) return times;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/schedstat");
        double run = 0, wait = 0;
        if (stat >> run >> wait) times[std::atol(e->d_name)] = {run / 1e6, wait / 1e6};
    }
    closedir(d);
    return times;
}

// The main loop's thread and the busiest other thread since before: the share of the time each
// ran and waited for a CPU.
std::string busiest(const std::map<long, std::pair<double, double>>& before, double ms) {
    auto after = threadTimes();
    auto delta = [&](long tid) {
        auto a = after[tid];
        auto b = before.count(tid) ? before.at(tid) : std::pair<double, double>{0, 0};
        return std::pair<double, double>{a.first - b.first, a.second - b.second};
    };
    long top = 0;
    double topRun = -1;
    for (const auto& [tid, t] : after)
        if (tid != getpid() && delta(tid).first > topRun) top = tid, topRun = delta(tid).first;
    char text[160];
    std::snprintf(text, sizeof text, "main loop ran %.0f%%, waited for a CPU %.0f%%; busiest other thread %.0f%%, %.0f%%",
                  100 * delta(getpid()).first / ms, 100 * delta(getpid()).second / ms, 100 * delta(top).first / ms,
                  100 * delta(top).second / ms);
    return text;
}

struct TMixResult {
    double readsPerSecond = 0;
    double readP99Ms = 0;
    double writeP99Ms = 0;
    size_t writes = 0;
    size_t failures = 0;
    std::string threads;
};

// A closed-loop client: connections threads, each on its own keep-alive connection, sending one
// request after the other for the given time; when write makes requests, every 10th request of
// each connection (spread over the connections) is write(connection, n), the others read.
TMixResult runMix(uint16_t port, const std::string& read,
                  const std::function<std::string(int, int)>& write, int connections, int seconds) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> readMs(connections), writeMs(connections);
    std::atomic<size_t> failures{0};
    const auto times = threadTimes();
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    {
        std::vector<std::jthread> clients;
        for (int c = 0; c < connections; ++c)
            clients.emplace_back([&, c] {
                PinToClientCpus();
                int fd = ConnectLoopback(port);
                if (fd < 0) {
                    ++failures;
                    return;
                }
                std::string buffer;
                for (int n = 0; Clock::now() < end; ++n) {
                    const bool writing = write && (n + c) % 10 == 0;
                    const std::string request = writing ? write(c, n) : std::string();
                    const auto t0 = Clock::now();
                    const int status = exchange(fd, writing ? request : read, buffer);
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    if (status != 200) {
                        ++failures;
                        break;
                    }
                    (writing ? writeMs : readMs)[c].push_back(ms);
                }
                close(fd);
            });
    }
    TMixResult result;
    result.threads = busiest(times, seconds * 1000.0);
    std::vector<double> reads, writes;
    for (int c = 0; c < connections; ++c) {
        reads.insert(reads.end(), readMs[c].begin(), readMs[c].end());
        writes.insert(writes.end(), writeMs[c].begin(), writeMs[c].end());
    }
    result.readsPerSecond = double(reads.size()) / seconds;
    result.readP99Ms = percentile(reads, 0.99);
    result.writeP99Ms = percentile(writes, 0.99);
    result.writes = writes.size();
    result.failures = failures;
    return result;
}

struct TBurstResult {
    double readP99Ms = 0;
    double loneP99Ms = 0;
    double loneMaxMs = 0;
    size_t burstWrites = 0;
    size_t failures = 0;
};

// Part d: writers clients each writing 64 variables at a time, together on their connection or one
// after the other, beside readers clients reading and one client writing one variable at a time.
TBurstResult runBursts(uint16_t port, const std::string& read, bool together, int seconds) {
    using Clock = std::chrono::steady_clock;
    constexpr int Writers = 8, Readers = 8, Burst = 64;
    std::vector<std::vector<double>> readMs(Readers);
    std::vector<double> loneMs;
    std::atomic<size_t> failures{0}, burstWrites{0};
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto setVariable = [](const std::string& name, int n) {
        const std::string body = "{\"VariableName\":\"" + name + "\",\"Value\":\"" + std::to_string(n) + "\"}";
        return httpPost("VariableSetAsString", body);
    };
    // A closed-loop client on a connection of its own, timing each exchange.
    auto timed = [&](const std::function<std::string(int)>& request, std::vector<double>& ms) {
        PinToClientCpus();
        const int fd = ConnectLoopback(port);
        std::string buffer;
        for (int n = 0; fd >= 0 && Clock::now() < end; ++n) {
            const std::string bytes = request(n);
            const auto t0 = Clock::now();
            if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()) ||
                takeReply(fd, buffer) != 200) {
                ++failures;
                break;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        if (fd >= 0) close(fd);
    };
    {
        std::vector<std::jthread> clients;
        for (int w = 0; w < Writers; ++w)
            clients.emplace_back([&, w] {
                PinToClientCpus();
                const int fd = ConnectLoopback(port);
                std::string buffer;
                for (int n = 0; fd >= 0 && Clock::now() < end; ++n) {
                    std::vector<std::string> requests;
                    for (int i = 0; i < Burst; ++i)
                        requests.push_back(setVariable("burst" + std::to_string(w) + "_" + std::to_string(i), n));
                    bool ok = true;
                    if (together) {
                        std::string all;
                        for (const std::string& r : requests) all += r;
                        ok = send(fd, all.data(), all.size(), MSG_NOSIGNAL) == ssize_t(all.size());
                        for (int i = 0; ok && i < Burst; ++i) ok = takeReply(fd, buffer) == 200;
                    } else {
                        for (const std::string& r : requests)
                            ok = ok && send(fd, r.data(), r.size(), MSG_NOSIGNAL) == ssize_t(r.size()) &&
                                 takeReply(fd, buffer) == 200;
                    }
                    if (!ok) {
                        ++failures;
                        break;
                    }
                    burstWrites += Burst;
                }
                if (fd >= 0) close(fd);
            });
        for (int r = 0; r < Readers; ++r)
            clients.emplace_back([&, r] { timed([&](int) { return read; }, readMs[r]); });
        clients.emplace_back([&] { timed([&](int n) { return setVariable("lone", n); }, loneMs); });
    }
    TBurstResult result;
    std::vector<double> reads;
    for (const auto& ms : readMs) reads.insert(reads.end(), ms.begin(), ms.end());
    result.readP99Ms = percentile(reads, 0.99);
    result.loneMaxMs = loneMs.empty() ? 0 : *std::max_element(loneMs.begin(), loneMs.end());
    result.loneP99Ms = percentile(loneMs, 0.99);
    result.burstWrites = burstWrites;
    result.failures = failures;
    return result;
}

// Serves the data service with ioThreads event loops (0: the server's default), which answer the
// reads, on the main loop (the calling thread) while drive(port) runs on a thread of its own; stops
// the server once drive has returned.
void serve(TMainLoop& loop, int ioThreads, const std::function<void(uint16_t)>& drive) {
    TWebServer server(&loop);
    server.Limits().RequestThreads = EnvInt("NC_BENCH_REQUEST_THREADS", TWebLimits{}.RequestThreads);
    server.Limits().LingerMs = EnvInt("NC_BENCH_LINGER_MS", TWebLimits{}.LingerMs);
    server.Limits().IoThreads = ioThreads;
    server.SetAuthenticationConfiguration(WebServerAuthenticate, "");
    NCDataService_ServerProxy proxy(server, NCDataService_ServerPaths(), false, CreateNCDataService);
    server.Start("127.0.0.1", 0, "", "/");
    std::atomic<bool> done{false};
    std::jthread driver([&] {
        drive(server.Port());
        done = true;
    });
    while (!done) loop.runOnce(50);
    driver.join();
    server.Stop();
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

double cpuMs() {
    double total = 0;
    for (const auto& [tid, t] : threadTimes()) total += t.first;
    return total;
}

}  // namespace

int main() {
    if (!HaveWrkAndNginx()) {
        std::printf("bench_dataservice: needs wrk and nginx (Debian packages wrk, nginx-light); skipped\n");
        return 0;
    }
    const int seconds = EnvInt("NC_BENCH_SECONDS", 5);
    const int rounds = EnvInt("NC_BENCH_ROUNDS", 2);
    const char* only = std::getenv("NC_BENCH_ONLY");
    auto part = [only](char name) { return !only || std::strchr(only, name); };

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
    loop.adoptThread();
    data::TDataLayer dataLayer;
    constexpr int kDevices = 100;
    int32_t deviceID = 0, endpointID = 0;
    RunInTransaction([&] {
        for (int i = 0; i < kDevices; ++i) {
            DB_Device device;
            device.Description = "Living room dimmer " + std::to_string(i);
            device.ScriptObjectID = "LivingRoomDimmer" + std::to_string(i);
            device.DeviceModel = "NCX-2000";
            device.Technology = dtNidoraIP;
            char address[13];
            std::snprintf(address, sizeof address, "0A1B2C3D%04X", i);
            device.Address = address;
            device.Parameters = {{"Firmware", "2.1.7"}, {"Location", "Living room"}};
            const int32_t id = data::StoreDevice(device);
            if (i == 0) deviceID = id;
        }
        DB_Endpoint endpoint;
        endpoint.DeviceID = deviceID;
        endpoint.Description = "Lamp";
        endpoint.Address = "1";
        endpoint.EndpointType = 2;
        endpoint.Functional = true;
        endpointID = data::StoreEndpoint(endpoint);
    });

    const std::string body = "{\"DeviceID\":" + std::to_string(deviceID) + "}";
    const std::string getDevice = httpPost("GetDevice", body);
    const std::string script = dataDir + "post.lua";
    WriteWrkPostScript(script, body);
    const std::string listScript = dataDir + "list.lua";
    WriteWrkPostScript(listScript, "{}");
    const std::function<std::string(int, int)> setVariable = [](int c, int n) {
        return httpPost("VariableSetAsString",
                        "{\"VariableName\":\"bench" + std::to_string(c) + "\",\"Value\":\"" + std::to_string(n) + "\"}");
    };
    const std::function<std::string(int, int)> setValue = [&](int, int n) {
        return httpPost("SetEndpointValueStr", "{\"EndpointID\":" + std::to_string(endpointID) +
                                                   ",\"ValueType\":\"evtOn\",\"Value\":\"" + std::to_string(n % 2) + "\"}");
    };

    // The reply as the service writes it, and nginx serving a file of the same size.
    std::string reply;
    serve(loop, 1, [&](uint16_t port) { reply = replyBody(port, getDevice); });
    TNginx nginx;
    if (reply.empty() || !nginx.Start(reply)) {
        std::fprintf(stderr, "bench_dataservice: no reply or nginx did not start (see %s/error.log)\n", nginx.dir.c_str());
        return 1;
    }

    TWrkResult best, reference, withIdle;
    int idleOpen = 0;
    const int scaling[] = {1, 2, 4, 8};
    double listBest[4] = {0, 0, 0, 0}, nginxBest[4] = {0, 0, 0, 0}, listCores[4] = {0, 0, 0, 0};
    std::string listReply;
    TMixResult pure, mixVariable, mixValue;
    auto keepBest = [](TMixResult& kept, const TMixResult& r) {
        if (r.readsPerSecond > kept.readsPerSecond) kept = r;
    };
    TBurstResult together, apart;
    auto keepCalmest = [](TBurstResult& kept, const TBurstResult& r) {
        if (kept.burstWrites == 0 || r.readP99Ms < kept.readP99Ms) kept = r;
    };
    RunWrk(nginx.URL(), 1);
    // Each round measures every figure close together, so a busy machine weighs on each alike.
    for (int r = 0; r < rounds; ++r) {
        serve(loop, EnvInt("NC_BENCH_IO_THREADS", TWebLimits{}.IoThreads), [&](uint16_t port) {
            const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/json/DBService/GetDevice";
            RunWrk(url, 1, {"-s", script});  // warm-up: the loops' read connections exist from here on
            if (part('a')) {
                TWrkResult service = RunWrk(url, seconds, {"-s", script, "--latency"});
                if (service.requestsPerSecond > best.requestsPerSecond) best = service;
                TWrkResult file = RunWrk(nginx.URL(), seconds, {"--latency"});
                if (file.requestsPerSecond > reference.requestsPerSecond) reference = file;
                std::vector<int> idle = openIdleConnections(port, getDevice, 1000);
                idleOpen = int(std::count_if(idle.begin(), idle.end(), [](int fd) { return fd >= 0; }));
                TWrkResult crowded = RunWrk(url, seconds, {"-s", script});
                if (crowded.requestsPerSecond > withIdle.requestsPerSecond) withIdle = crowded;
                for (int fd : idle)
                    if (fd >= 0) close(fd);
            }
            if (part('c')) {
                keepBest(pure, runMix(port, getDevice, {}, 50, seconds));
                keepBest(mixVariable, runMix(port, getDevice, setVariable, 50, seconds));
                keepBest(mixValue, runMix(port, getDevice, setValue, 50, seconds));
            }
            if (part('d')) {
                keepCalmest(apart, runBursts(port, getDevice, false, seconds));
                keepCalmest(together, runBursts(port, getDevice, true, seconds));
            }
        });
        for (int i = 0; i < 4 && part('b'); ++i)
            serve(loop, scaling[i], [&](uint16_t port) {
                const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/json/DBService/GetDevices";
                RunWrk(url, 1, {"-s", listScript});
                const double before = cpuMs();
                const double served = RunWrk(url, seconds, {"-s", listScript}).requestsPerSecond;
                if (served > listBest[i]) {
                    listBest[i] = served;
                    listCores[i] = (cpuMs() - before) / (seconds * 1000.0);
                }
                if (listReply.empty()) listReply = replyBody(port, httpPost("GetDevices", "{}"));
            });
        for (int i = 0; i < 4 && part('b') && !listReply.empty(); ++i) {
            TNginx workers;
            if (workers.Start(listReply, scaling[i]))
                nginxBest[i] = std::max(nginxBest[i], RunWrk(workers.URL(), seconds).requestsPerSecond);
        }
    }
    // Measured on the same folder before it goes (see the end).
    const double replacementFloor = part('c') ? fileReplacementMicros(dataDir + "Variables/") : 0;
    CloseDatabase();
    folder.Remove();

    std::string load = RunCapture({"/bin/cat", "/proc/loadavg"}, 1000).output;
    load = load.substr(0, load.find('\n'));
    std::printf("Data service on loopback, best of %d x %d s; %u cores, load average at the end %s\n", rounds, seconds,
                std::thread::hardware_concurrency(), load.c_str());
    std::printf("(a) GetDevice, wrk -t4 -c50 keep-alive POSTs, %zu-byte replies\n", reply.size());
    std::printf("  GetDevice (event loops, read transaction, cache)     %10.0f req/s   %.2fx nginx (target >= 0.5x)\n",
                best.requestsPerSecond, ratio(best.requestsPerSecond, reference.requestsPerSecond));
    std::printf("  nginx, static file, same size                        %10.0f req/s\n", reference.requestsPerSecond);
    std::printf("  GetDevice latency at 50 connections: p99 %.2f ms (target <= 2 ms); nginx's p99 %.2f ms\n", best.p99Ms,
                reference.p99Ms);
    std::printf("  GetDevice with %d idle keep-alive connections open   %10.0f req/s   %.2fx without (target >= 0.9x)\n",
                idleOpen, withIdle.requestsPerSecond, ratio(withIdle.requestsPerSecond, best.requestsPerSecond));
    std::printf("(b) GetDevices over %d devices (%zu-byte replies), wrk -t4 -c50; the CPUs the server's threads got\n"
                "    (the machine is shared); nginx serving the same reply with as many workers, as the client's ceiling\n",
                kDevices, listReply.size());
    for (int i = 0; i < 4; ++i)
        std::printf("  %d event loop%s %8.0f req/s %5.2fx one loop%s on %.2f CPUs, %.2fx one loop per CPU;  "
                    "nginx %8.0f req/s\n",
                    scaling[i], scaling[i] == 1 ? " " : "s", listBest[i], ratio(listBest[i], listBest[0]),
                    scaling[i] == 8 ? " (target >= 5x)" : "               ", listCores[i],
                    ratio(ratio(listBest[i], listCores[i]), ratio(listBest[0], listCores[0])), nginxBest[i]);
    if (part('c')) {
        std::printf("(c) 50 connections, closed loop, every 10th request a write, the others GetDevice\n");
        std::printf("  reads alone                      %10.0f reads/s, p99 %.2f ms\n", pure.readsPerSecond,
                    pure.readP99Ms);
        for (const auto& [name, mix] :
             {std::pair{"VariableSetAsString", &mixVariable}, std::pair{"SetEndpointValueStr", &mixValue}})
            std::printf("  with %-20s        %10.0f reads/s   %.2fx reads alone (target >= 0.8x); read p99 %.2f ms, "
                        "write p99 %.2f ms (target <= 5 ms) over %zu writes%s\n    %s\n",
                        name, mix->readsPerSecond, ratio(mix->readsPerSecond, pure.readsPerSecond), mix->readP99Ms,
                        mix->writeP99Ms, mix->writes, mix->failures ? "; some requests failed" : "",
                        mix->threads.c_str());
        // A variable is a file replaced whole: what the kernel charges for that bounds its ratio. Per
        // ten requests the server spends 10 reads' CPU alone, and 9 reads, a write's own work (about a
        // read's) and the replacement with writes: reads keep at most 9r / (10r + f) of their rate.
        const double floor = replacementFloor;
        const double read = 1e6 * UsableCpus() / std::max(pure.readsPerSecond, 1.0);
        const double ceiling = 9 * read / (10 * read + floor);
        std::printf("  a variable's file replaced alone in this folder: %.0f us; a read: %.0f us of the server's "
                    "CPU;\n    so VariableSetAsString leaves reads at most %.2fx here; they keep %.2f of that "
                    "(target >= 0.9 on a disk)\n",
                    floor, read, ceiling, ratio(ratio(mixVariable.readsPerSecond, pure.readsPerSecond), ceiling));
    }
    if (part('d')) {
        std::printf("(d) 8 clients writing 64 variables at a time, beside 8 reading GetDevice and one writing one "
                    "variable after the other\n");
        for (const auto& [name, r] : {std::pair{"sent together", &together}, std::pair{"sent one at a time", &apart}})
            std::printf("  %-19s GetDevice p99 %6.2f ms, lone write p99 %6.2f ms (max %.2f ms) over %zu writes%s\n",
                        name, r->readP99Ms, r->loneP99Ms, r->loneMaxMs, r->burstWrites,
                        r->failures ? "; some requests failed" : "");
        std::printf("  together against one at a time: GetDevice p99 %.2fx, lone write p99 %.2fx (target: both "
                    "<= 50 ms)\n",
                    ratio(together.readP99Ms, apart.readP99Ms), ratio(together.loneP99Ms, apart.loneP99Ms));
    }
    return 0;
}
