#pragma once
// Another machine for a test that runs in a network namespace of its own (InPrivateNetwork): a
// namespace beyond a veth pair (ncfar0 here), at 10.77.0.2, fd77::2 and fe80::77:2, which reaches
// the test's namespace at 10.77.0.1, fd77::1 and fe80::77:1. Peer programs run there (nsenter); all goes with the object.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "platform/Process.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/support/PrivateNetwork.h"

namespace nc::test {

class TFarHost {
public:
    TFarHost() {
        try {
            start();
        } catch (...) {
            stop();  // a constructor that throws runs no destructor
            throw;
        }
    }
    ~TFarHost() { stop(); }
    TFarHost(const TFarHost&) = delete;
    TFarHost& operator=(const TFarHost&) = delete;

    // Starts a program there that prints marker and its port once it listens.
    TPeerProcess& Run(std::vector<std::string> argv, const std::string& marker) {
        argv.insert(argv.begin(), {"/usr/bin/nsenter", "-t", std::to_string(pid_), "-n"});
        peers_.push_back(std::make_unique<TPeerProcess>(argv, marker));
        return *peers_.back();
    }

private:
    void start() {
        // The host goes with the thread that made it even if the test dies, and holds none of the
        // test's descriptors: a runner waiting for the test's output to close must not wait for it.
        TSpawnOptions options;
        options.parentDeathSignal = SIGKILL;
        options.closeOtherFds = true;
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        options.stdoutFd = options.stderrFd = null;
        std::string error;
        pid_ = SpawnProcess({"/usr/bin/unshare", "--net", "/bin/sleep", "600"}, options, &error);
        if (null >= 0) close(null);
        if (pid_ < 0) throw Exception("cannot start the far host: " + error);
        // This thread's namespace, not the process's: the test runs in one of the thread's own, and
        // the host has its own only once unshare has made it.
        const std::string ours = netOf("thread-self");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (std::string theirs; (theirs = netOf(std::to_string(pid_))) == ours || theirs.empty();) {
            if (std::chrono::steady_clock::now() > deadline) throw Exception("the far host has no network of its own");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::string pid = std::to_string(pid_);
        const std::vector<std::vector<std::string>> here = {
            {"link", "add", "ncfar0", "type", "veth", "peer", "name", "ncfar1", "netns", pid},
            {"address", "add", "10.77.0.1/24", "dev", "ncfar0"},
            {"-6", "address", "add", "fd77::1/64", "dev", "ncfar0", "nodad"},
            {"-6", "address", "add", "fe80::77:1/64", "dev", "ncfar0", "nodad"},
            {"link", "set", "ncfar0", "up"},
        };
        for (const auto& args : here)
            if (RunIp(args) != 0) throw Exception("the far host's link cannot be made: ip " + Join(args));
        const std::vector<std::vector<std::string>> far = {
            {"/bin/ip", "link", "set", "lo", "up"},
            {"/bin/ip", "address", "add", "10.77.0.2/24", "dev", "ncfar1"},
            {"/bin/ip", "-6", "address", "add", "fd77::2/64", "dev", "ncfar1", "nodad"},
            {"/bin/ip", "-6", "address", "add", "fe80::77:2/64", "dev", "ncfar1", "nodad"},
            {"/bin/ip", "link", "set", "ncfar1", "up"},
        };
        for (const auto& args : far)
            if (there(args) != 0) throw Exception("the far host's link cannot be made there: " + Join(args));
    }
    void stop() {
        peers_.clear();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            WaitChild(pid_);
            pid_ = -1;
        }
    }
    static std::string Join(const std::vector<std::string>& words) {
        std::string all;
        for (const std::string& w : words) all += (all.empty() ? "" : " ") + w;
        return all;
    }
    static std::string netOf(const std::string& pid) {
        char target[128] = {};
        const ssize_t n = readlink(("/proc/" + pid + "/ns/net").c_str(), target, sizeof target - 1);
        return n > 0 ? std::string(target, size_t(n)) : std::string();
    }
    int there(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"/usr/bin/nsenter", "-t", std::to_string(pid_), "-n"});
        return RunCapture(argv, 10000).exitCode;
    }

    pid_t pid_ = -1;
    std::vector<std::unique_ptr<TPeerProcess>> peers_;
};

}  // namespace nc::test
