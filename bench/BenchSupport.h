#pragma once
// What the HTTP benchmarks share: wrk runs against loopback and nginx as the reference server,
// started on a free port with a configuration of its own in a temporary folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileUtil.h"
#include "foundation/WLBSockets.h"
#include "platform/Process.h"

namespace nc::bench {

inline const char* const Wrk = "/usr/bin/wrk";
inline const char* const Nginx = "/usr/sbin/nginx";

inline bool HaveWrkAndNginx() { return access(Wrk, X_OK) == 0 && access(Nginx, X_OK) == 0; }

inline int EnvInt(const char* name, int def) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : def;
}

struct TWrkResult {
    double requestsPerSecond = 0;
    double p99Ms = 0;  // with latency asked for
};

// Moves the calling thread onto the CPUs NC_BENCH_CLIENT_CPUS lists ("4-7", "4,6"): a client run
// in the benchmark's own process stays off the CPUs of the server it measures.
inline void PinToClientCpus() {
    const char* list = std::getenv("NC_BENCH_CLIENT_CPUS");
    if (!list || !*list) return;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    std::stringstream in(list);
    std::string part;
    while (std::getline(in, part, ',')) {
        int first = 0, last = 0;
        const int n = std::sscanf(part.c_str(), "%d-%d", &first, &last);
        if (n < 1) continue;
        for (int cpu = first; cpu <= (n == 2 ? last : first) && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &cpus);
    }
    if (CPU_COUNT(&cpus) > 0) sched_setaffinity(0, sizeof cpus, &cpus);
}

// wrk with 4 threads and 50 keep-alive connections; extra: more options (a script, --latency).
// NC_BENCH_CLIENT_CPUS (a taskset list) keeps wrk on CPUs of its own, apart from the servers it
// measures, which the caller pins with taskset.
inline TWrkResult RunWrk(const std::string& url, int seconds, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv;
    if (const char* cpus = std::getenv("NC_BENCH_CLIENT_CPUS"); cpus && *cpus && access("/usr/bin/taskset", X_OK) == 0)
        argv = {"/usr/bin/taskset", "-c", cpus};
    argv.insert(argv.end(), {Wrk, "-t4", "-c50", "-d" + std::to_string(seconds) + "s"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    auto r = RunCapture(argv, (seconds + 30) * 1000);
    TWrkResult result;
    std::smatch m;
    if (!std::regex_search(r.output, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
        std::fprintf(stderr, "wrk failed for %s:\n%s\n", url.c_str(), r.output.c_str());
        return result;
    }
    result.requestsPerSecond = std::stod(m[1]);
    if (std::regex_search(r.output, m, std::regex(R"(\n\s*99%\s+([0-9.]+)(us|ms|s)\b)")))
        result.p99Ms = std::stod(m[1]) * (m[2] == "us" ? 0.001 : m[2] == "s" ? 1000 : 1);
    if (r.output.find("Non-2xx") != std::string::npos)
        std::fprintf(stderr, "errors for %s:\n%s\n", url.c_str(), r.output.c_str());
    return result;
}

// A wrk script that sends every request as a JSON POST of body.
inline void WriteWrkPostScript(const std::string& path, const std::string& body) {
    WriteAnsiToFile(path, "wrk.method = \"POST\"\nwrk.body = '" + body +
                              "'\nwrk.headers[\"Content-Type\"] = \"application/json\"\n");
}

// A TCP connection to the port on 127.0.0.1 (Nagle off); -1 when it could not be made.
inline int ConnectLoopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline uint16_t FreePort() {
    TTCPServerSocket probe(nullptr);
    probe.SetMultiThreaded(true);
    probe.AddBinding("127.0.0.1", 0);
    probe.SetActive(true);
    return probe.ListeningPort(0);
}

// The CPUs this process may run on (a taskset narrows them); what runs beside it gets the same.
inline int UsableCpus() {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? std::max(1, CPU_COUNT(&cpus)) : 1;
}

// nginx on a loopback port serving /file.txt with the given body, with workers worker processes
// (0: one per CPU it may run on, as it would be set up for them; nginx's own "auto" counts every
// CPU of the machine, and more workers than CPUs trade its latency for nothing).
struct TNginx {
    std::string dir;
    pid_t pid = -1;
    uint16_t port = 0;

    bool Start(const std::string& body, int workers = 0) {
        char tmpl[] = "/tmp/nc-bench-nginx-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = tmpl;
        chmod(dir.c_str(), 0755);  // its workers may run as another user
        WriteAnsiToFile(dir + "/file.txt", body);
        chmod((dir + "/file.txt").c_str(), 0644);
        port = FreePort();
        std::ostringstream conf;
        conf << "worker_processes " << (workers > 0 ? workers : UsableCpus()) << ";\npid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
             << "daemon off;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n";
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << t << "_temp_path " << dir << "/" << t << ";\n";
        conf << "  server { listen 127.0.0.1:" << port << "; root " << dir << "; }\n}\n";
        WriteAnsiToFile(dir + "/nginx.conf", conf.str());
        std::string error;
        pid = SpawnProcess({Nginx, "-p", dir, "-c", dir + "/nginx.conf"}, {}, &error);
        if (pid < 0) return false;
        for (int i = 0; i < 200; ++i) {
            if (!IsTCPPortAvailable(port)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    std::string URL() const { return "http://127.0.0.1:" + std::to_string(port) + "/file.txt"; }

    ~TNginx() {
        if (pid > 0) {
            KillProcessGroup(pid, SIGTERM);
            WaitChild(pid);
        }
        if (!dir.empty()) RunCapture({"/bin/rm", "-rf", dir}, 10000);
    }
};

}  // namespace nc::bench
