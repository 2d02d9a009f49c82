// Control packets through port 9000: one client sends packets to the loop-back interface, every
// one of eleven clients (the sender and ten others) receives each notification. Measured: packets
// per second, the 99th percentile from a send to the last client's receipt, and how often the
// connection thread wakes up while idle. The reference is a bare relay in the same run: a thread
// that reads each packet and writes it to the same eleven connections with blocking calls. Beside
// the rate, the CPU time the serving threads spend per packet, which a busy machine disturbs less.
// NC_BENCH_PACKETS sets the number of packets (300,000), NC_BENCH_ROUNDS that of timed ones (20,000).
#include <arpa/inet.h>
#include <dirent.h>
#include <pthread.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "controlserver/clients/ClientConnThread.h"
#include "controlserver/clients/LoopbackInterface.h"
#include "controlserver/core/InterfaceRunner.h"
#include "foundation/ProgramEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t Size = 600;
constexpr int Receivers = 10;
constexpr int Clients = Receivers + 1;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

int connectTo(uint16_t port) {
    int fd = nc::bench::ConnectLoopback(port);
    if (fd < 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// CPU nanoseconds the threads of this process with one of these names have used so far.
uint64_t threadCpuNs(std::initializer_list<const char*> names) {
    uint64_t total = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* e = dir ? readdir(dir) : nullptr) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        if (std::none_of(names.begin(), names.end(), [&](const char* n) { return comm == n; })) continue;
        uint64_t ns = 0;
        std::ifstream(task + "/schedstat") >> ns;
        total += ns;
    }
    if (dir) closedir(dir);
    return total;
}

bool readPacket(int fd, uint8_t* p) { return recv(fd, p, Size, MSG_WAITALL) == ssize_t(Size); }

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w, n -= size_t(w);
    }
    return true;
}

// Eleven clients of one server; each reads every packet, counting how many have arrived.
struct Harness {
    std::vector<int> fds;
    std::vector<std::atomic<uint32_t>> counts = std::vector<std::atomic<uint32_t>>(Clients);
    std::vector<std::thread> readers;

    explicit Harness(uint16_t port) {
        for (int i = 0; i < Clients; ++i) fds.push_back(connectTo(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all accepted
        for (int i = 0; i < Clients; ++i)
            readers.emplace_back([this, i] {
                std::vector<uint8_t> buffer(64 * 1024);
                uint64_t bytes = 0;
                for (ssize_t n; (n = recv(fds[size_t(i)], buffer.data(), buffer.size(), 0)) > 0;) {
                    bytes += uint64_t(n);
                    counts[size_t(i)].store(uint32_t(bytes / Size), std::memory_order_release);
                }
            });
    }
    ~Harness() {
        for (int fd : fds) shutdown(fd, SHUT_RDWR);
        for (auto& t : readers) t.join();
        for (int fd : fds) close(fd);
    }
    uint32_t slowest() const {
        uint32_t m = UINT32_MAX;
        for (const auto& c : counts) m = std::min(m, c.load(std::memory_order_acquire));
        return m;
    }
    void send(uint32_t seq) {
        uint8_t p[Size] = {};
        p[0] = nc::LoopbackChannel;
        std::memcpy(p + 2, &seq, 4);
        if (!writeAll(fds[0], p, Size)) {
            std::fprintf(stderr, "send failed\n");
            std::exit(1);
        }
    }

    // Packets per second with at most `window` packets not yet at every client.
    double throughput(uint32_t total, uint32_t window) {
        const uint32_t base = slowest();
        const int64_t start = nowNs();
        for (uint32_t i = 0; i < total; ++i) {
            while (i - (slowest() - base) >= window) std::this_thread::yield();
            send(i);
        }
        while (slowest() - base < total) std::this_thread::yield();
        return total / ((nowNs() - start) / 1e9);
    }

    // 99th percentile in microseconds of one packet's way to the last of the eleven clients.
    double p99(int rounds) {
        std::vector<double> us;
        for (int i = 0; i < rounds; ++i) {
            const uint32_t before = slowest();
            const int64_t t0 = nowNs();
            send(uint32_t(i));
            while (slowest() == before) std::this_thread::yield();
            us.push_back((nowNs() - t0) / 1e3);
        }
        std::sort(us.begin(), us.end());
        return us[size_t(us.size() * 99 / 100)];
    }
};

// The reference: accepts eleven connections, reads packets from the first and writes each to all.
struct Relay {
    int listener = -1;
    uint16_t port = 0;
    std::thread thread;

    Relay() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 64);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "Relay");
            std::vector<int> clients;
            for (int i = 0; i < Clients; ++i) {
                int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                clients.push_back(fd);
            }
            uint8_t p[Size];
            while (readPacket(clients[0], p))
                for (int fd : clients) writeAll(fd, p, Size);
            for (int fd : clients) close(fd);
        });
    }
    ~Relay() {
        thread.join();
        close(listener);
    }
};

struct Figures {
    double packetsPerSecond, p99us, cpuUsPerPacket;
};

// servers: the names of the threads that serve.
Figures measure(uint16_t port, uint32_t total, int rounds, std::initializer_list<const char*> servers) {
    Harness h(port);
    h.throughput(2000, 256);  // warm-up
    const uint64_t cpu = threadCpuNs(servers);
    Figures f{h.throughput(total, 512), 0, 0};
    f.cpuUsPerPacket = (threadCpuNs(servers) - cpu) / 1e3 / total;
    f.p99us = h.p99(rounds);
    return f;
}

}  // namespace

int main() {
    // The loop-back interface's log lines go to a folder of this run.
    setenv("NC_DATA_DIR", nc::GetTempDir().c_str(), 1);
    const char* packets = std::getenv("NC_BENCH_PACKETS");
    const uint32_t total = packets ? uint32_t(std::strtoul(packets, nullptr, 10)) : 300000;
    const char* timed = std::getenv("NC_BENCH_ROUNDS");
    const int rounds = timed ? std::atoi(timed) : 20000;

    Figures reference{};
    {
        Relay relay;
        reference = measure(relay.port, total, rounds, {"Relay"});
    }

    nc::TInterfaceRunner loopback(std::make_unique<nc::TLoopbackInterface>());
    nc::TClientConnThread server({{nc::LoopbackChannel, loopback.Queues()}}, "127.0.0.1", 0);
    Figures ours = measure(server.LocalPort(), total, rounds, {"ControlServer", "Loopback"});

    // Idle: nothing connected, nothing queued.
    while (server.ConnectionCount() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const uint64_t before = server.WakeUps();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double idleWakeUps = (server.WakeUps() - before) / 3.0;
    server.Stop();
    loopback.Stop();

    std::printf("control port 9000, 1 sender and %d receivers, %u packets of %zu bytes\n", Receivers, total, Size);
    std::printf("  reference relay: %.0f packets/s, p99 send to last receipt %.1f us, %.2f us CPU per packet\n",
                reference.packetsPerSecond, reference.p99us, reference.cpuUsPerPacket);
    std::printf("  NCServer:        %.0f packets/s (%.2f x reference), p99 %.1f us (%.2f x reference), "
                "%.2f us CPU per packet (%.2f x reference)\n",
                ours.packetsPerSecond, ours.packetsPerSecond / reference.packetsPerSecond, ours.p99us,
                ours.p99us / reference.p99us, ours.cpuUsPerPacket, ours.cpuUsPerPacket / reference.cpuUsPerPacket);
    std::printf("  idle connection thread: %.2f wake-ups/s\n", idleWakeUps);
    return 0;
}
