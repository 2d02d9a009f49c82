#pragma once
// A test's body run in a forked child process, for what the test process must not keep (another
// user, file system IDs, mounts): what the body returns or raises comes back as text.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace nc::test {

// What body returns (or the text of what it raises), or "child ended with N" when the child ended
// otherwise (N: its exit code, 128 + signal number after a signal).
inline std::string SaidInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string said;
        try {
            said = body();
        } catch (const std::exception& e) {
            said = e.what();
        }
        if (write(fds[1], said.data(), said.size()) != ssize_t(said.size())) _exit(91);
        _exit(0);
    }
    close(fds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(fds[0]);
    if (child < 0) return "no child";
    int status = 0;
    waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code == 0 ? said : "child ended with " + std::to_string(code);
}

// Makes the calling process (a child's) run as uid with its group of that number and no other; needs
// root. Raises when it cannot.
inline void BecomeAccount(uid_t uid) {
    if (setresgid(gid_t(uid), gid_t(uid), gid_t(uid)) != 0 || setgroups(0, nullptr) != 0 ||
        setresuid(uid, uid, uid) != 0)
        throw std::runtime_error("cannot become uid " + std::to_string(uid));
}

}  // namespace nc::test
