#pragma once
// A test's body run in a forked child process, for what the test process must not keep (another
// user, file system IDs, mounts): what the body returns or raises comes back as text.
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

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

// A child process that serves a test beside it (often as another account), told what to do on one
// pipe and answering on another. It keeps no descriptor but its own two ends: one made later never
// holds an earlier child's command pipe open, which would keep that child from hearing its end. It
// ends by itself after a minute, should the test never let it go.
class TServingChild {
public:
    TServingChild() = default;
    // serve(commands, replies) runs in the child and must not return.
    template <class F>
    explicit TServingChild(F serve) {
        int commands[2], replies[2];
        if (pipe2(commands, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (pipe2(replies, O_CLOEXEC) != 0) {
            close(commands[0]);
            close(commands[1]);
            throw std::runtime_error("pipe");
        }
        pid_ = fork();
        if (pid_ == 0) {
            alarm(60);
            const unsigned low = unsigned(std::min(commands[0], replies[1]));
            const unsigned high = unsigned(std::max(commands[0], replies[1]));
            close_range(3, low - 1, 0);
            close_range(low + 1, high - 1, 0);
            close_range(high + 1, ~0U, 0);
            serve(commands[0], replies[1]);
            _exit(99);
        }
        close(commands[0]);
        close(replies[1]);
        commands_ = commands[1];
        replies_ = replies[0];
        if (pid_ < 0) {
            End();
            throw std::runtime_error("no child");
        }
    }
    ~TServingChild() { End(); }
    TServingChild(TServingChild&& other) noexcept { *this = std::move(other); }
    TServingChild& operator=(TServingChild&& other) noexcept {
        End();
        std::swap(pid_, other.pid_);
        std::swap(commands_, other.commands_);
        std::swap(replies_, other.replies_);
        return *this;
    }

    bool Running() const { return pid_ > 0; }
    // Writes to the child; reads what it says (all of size, or false).
    bool Tell(const void* data, size_t size) const { return commands_ >= 0 && write(commands_, data, size) == ssize_t(size); }
    bool Hear(void* data, size_t size) const { return replies_ >= 0 && read(replies_, data, size) == ssize_t(size); }
    // Reads all the child says until it closes its end.
    std::string HearAll() const {
        std::string all;
        char buffer[4096];
        for (ssize_t n; replies_ >= 0 && (n = read(replies_, buffer, sizeof buffer)) > 0;) all.append(buffer, size_t(n));
        return all;
    }
    // Closes the command pipe: the child's cue to say its last and go.
    void StopTelling() {
        if (commands_ >= 0) close(commands_);
        commands_ = -1;
    }
    // Ends the child (killed first, when asked) and reaps it.
    void End(bool kill = false) {
        StopTelling();
        if (pid_ > 0) {
            if (kill) ::kill(pid_, SIGKILL);
            if (replies_ >= 0) close(replies_);
            replies_ = -1;
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (replies_ >= 0) close(replies_);
        replies_ = -1;
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int commands_ = -1, replies_ = -1;
};

}  // namespace nc::test
