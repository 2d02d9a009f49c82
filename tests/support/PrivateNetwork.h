#pragma once
// A network namespace of a test's own, on a thread of its own, so the machine's stays as it is.
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestThread.h"

namespace nc::test {

// Runs `ip` with the arguments in the calling thread's network namespace; its exit status.
inline int RunIp(std::vector<std::string> args) {
    args.insert(args.begin(), "/bin/ip");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body on a thread in a network namespace of its own, with lo up and the interface addresses
// 10.88.0.1 and 2001:db8:88::1; false when the namespace cannot be made (not root).
inline bool InPrivateNetwork(const std::function<void()>& body) {
    bool isolated = false;
    TTestThread([&] {
        if (unshare(CLONE_NEWNET) != 0) return;
        isolated = RunIp({"link", "set", "lo", "up"}) == 0 && RunIp({"address", "add", "10.88.0.1/24", "dev", "lo"}) == 0 &&
                   RunIp({"-6", "address", "add", "2001:db8:88::1/64", "dev", "lo", "nodad"}) == 0;
        if (isolated) body();
    }).join();
    return isolated;
}

}  // namespace nc::test
