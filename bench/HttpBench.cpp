// Requests per second of the HTTP server under wrk (keep-alive, 4 threads, 50 connections, loopback)
// for (a) an action that answers on its request thread and (b) one that runs on the main loop's
// thread, against (c) nginx serving a static file of the same size, all in one run. Then the
// server's threads are left idle for 5 s and their voluntary context switches counted.
//
// Environment: NC_BENCH_SECONDS (per measurement, default 5), NC_BENCH_ROUNDS (default 2; the best
// round of each counts).
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "foundation/WebSrv.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"

using namespace nc;

namespace {

using namespace nc::bench;

const std::string Body = std::string(63, 'x') + "\n";

double wrk(const std::string& url, int seconds) { return RunWrk(url, seconds).requestsPerSecond; }

// Voluntary context switches of the process's threads, leaving out the calling one.
long voluntarySwitches() {
    long total = 0;
    const long self = long(syscall(SYS_gettid));
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || std::atol(e->d_name) == self) continue;
        std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atol(line.c_str() + 24);
    }
    closedir(d);
    return total;
}

}  // namespace

int main() {
    if (!HaveWrkAndNginx()) {
        std::printf("bench_http: needs wrk and nginx (Debian packages wrk, nginx-light); skipped\n");
        return 0;
    }
    const int seconds = EnvInt("NC_BENCH_SECONDS", 5);
    const int rounds = EnvInt("NC_BENCH_ROUNDS", 2);

    TMainLoop loop;
    TMainLoop::setMain(&loop);
    TWebServer server(&loop);
    auto answer = [](TWebServer&, TWebRequest&, TWebResponse& rs) {
        rs.SetContentType("text/plain");
        rs.Write(Body);
    };
    server.AddAction("/thread", answer, true, false);
    server.AddAction("/main", answer, false, false);
    server.Start("127.0.0.1", 0, "", "/");
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());

    TNginx nginx;
    if (!nginx.Start(Body)) {
        std::fprintf(stderr, "bench_http: nginx did not start (see %s/error.log)\n", nginx.dir.c_str());
        return 1;
    }
    const std::string nginxUrl = nginx.URL();

    double best[3] = {0, 0, 0};
    long idleSwitches = -1;
    int threads = 0;
    std::jthread driver([&] {
        wrk(base + "/thread", 1);  // warm-up: the request threads exist from here on
        wrk(nginxUrl, 1);
        for (int r = 0; r < rounds; ++r) {
            best[0] = std::max(best[0], wrk(base + "/thread", seconds));
            best[1] = std::max(best[1], wrk(base + "/main", seconds));
            best[2] = std::max(best[2], wrk(nginxUrl, seconds));
        }
        threads = server.RequestThreadCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // closes finish
        long before = voluntarySwitches();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        idleSwitches = voluntarySwitches() - before;
        loop.quit();
    });
    loop.run();
    driver.join();
    server.Stop();

    std::printf("HTTP server, wrk -t4 -c50 keep-alive on loopback, %d-byte bodies, best of %d x %d s\n",
                int(Body.size()), rounds, seconds);
    std::printf("  (a) action on its request thread   %10.0f req/s   %.2fx nginx (target >= 0.5x)\n", best[0],
                best[2] > 0 ? best[0] / best[2] : 0);
    std::printf("  (b) action on the main thread      %10.0f req/s   %.2fx nginx (target >= 0.3x)\n", best[1],
                best[2] > 0 ? best[1] / best[2] : 0);
    std::printf("  (c) nginx, static file, same size  %10.0f req/s\n", best[2]);
    std::printf("  idle: %ld voluntary context switches in 5 s across the server's threads (%d request threads)\n",
                idleSwitches, threads);
    return 0;
}
