#include "platform/TerminalRelay.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Exception.h"

namespace nc {

namespace {

// Passed on to the child's process group (SIGTSTP as SIGSTOP); SIGCHLD and SIGWINCH the relay handles.
constexpr int PassedOn[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};

[[noreturn]] void fail(const char* step) {
    throw EOSError(std::string("Cannot start a session of its own (") + step + "): " + std::strerror(errno));
}

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a terminal that is gone: what the child writes is dropped
        data += n;
        size -= size_t(n);
    }
}

// Calls `each` with every open descriptor of the process while it answers true; false when the
// descriptors cannot be listed.
template <class TEach>
bool forEachDescriptor(TEach each) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return false;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != own && !each(fd)) break;
    }
    closedir(dir);
    return true;
}

// A descriptor from 3 up that is a terminal would let the child read or write root's terminal
// whatever its controlling terminal is.
void closeOtherTerminals() {
    if (forEachDescriptor([](int fd) {
            if (fd > 2 && isatty(fd)) close(fd);
            return true;
        }))
        return;
    rlimit limit{};
    const int last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < (1u << 20) ? int(limit.rlim_cur)
                                                                                           : (1 << 20);
    for (int fd = 3; fd < last; ++fd)
        if (isatty(fd)) close(fd);
}

int decodeStatus(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

class TRelay {
public:
    TRelay(pid_t child, int master, int signals) : child_(child), master_(master), signals_(signals) {
        if (isatty(STDIN_FILENO)) input_ = STDIN_FILENO;
        for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO})
            if (output_ < 0 && isatty(fd)) output_ = fd;
        if (input_ >= 0 && tcgetattr(input_, &saved_) != 0) input_ = -1;
        copyWindowSize();
        takeTerminal();
    }

    [[noreturn]] void run() {
        int exitCode = -1;
        while (exitCode < 0) {
            const bool reading = master_ >= 0 && input_ >= 0 && raw_ && toChild_.empty();
            pollfd p[3] = {{signals_, POLLIN, 0},
                           {master_, short(POLLIN | (toChild_.empty() ? 0 : POLLOUT)), 0},
                           {reading ? input_ : -1, POLLIN, 0}};
            if (poll(p, 3, -1) < 0) continue;  // EINTR: nothing is caught but through the descriptor
            if (p[0].revents & POLLIN) exitCode = takeSignal();
            if (p[1].revents) copyFromChild(p[1].revents);
            if (p[2].revents) copyFromTerminal();
        }
        drain();
        giveTerminalBack();
        _exit(exitCode);
    }

private:
    // The terminal in raw mode while the relay is in its foreground: keys go to the child's
    // terminal as they are typed, and its line discipline edits lines and makes Ctrl-C a signal.
    void takeTerminal() {
        if (input_ < 0 || raw_ || tcgetpgrp(input_) != getpgrp()) return;
        termios raw = saved_;
        cfmakeraw(&raw);
        raw_ = tcsetattr(input_, TCSADRAIN, &raw) == 0;
    }

    void giveTerminalBack() {
        if (raw_) tcsetattr(input_, TCSADRAIN, &saved_);
        raw_ = false;
    }

    void copyWindowSize() {
        winsize size{};
        const int terminal = input_ >= 0 ? input_ : output_;
        if (master_ >= 0 && terminal >= 0 && ioctl(terminal, TIOCGWINSZ, &size) == 0) ioctl(master_, TIOCSWINSZ, &size);
    }

    // The child's exit code once it has ended, else -1.
    int takeSignal() {
        signalfd_siginfo info{};
        if (read(signals_, &info, sizeof info) != ssize_t(sizeof info)) return -1;
        const int signal = int(info.ssi_signo);
        if (signal == SIGWINCH) {
            copyWindowSize();
        } else if (signal == SIGCHLD) {
            return reap();
        } else if (signal == SIGTSTP) {
            stopChild();
        } else {
            if (signal == SIGCONT) takeTerminal();  // back in the foreground, perhaps
            kill(-child_, signal);
        }
        return -1;
    }

    // The child's session has no job control (its process group is orphaned), so the kernel drops
    // the stop keys and SIGTSTP there: the relay stops the child itself, and then itself (reap).
    void stopChild() { kill(-child_, SIGSTOP); }

    int reap() {
        int status = 0;
        pid_t r;
        while ((r = waitpid(child_, &status, WNOHANG | WUNTRACED)) == child_) {
            if (!WIFSTOPPED(status)) return decodeStatus(status);
            // The child stopped (Ctrl-Z on its terminal): so does the relay, as a job of root's
            // shell; when it goes on, SIGCONT takes the terminal again and wakes the child.
            giveTerminalBack();
            kill(getpid(), SIGSTOP);
        }
        return -1;
    }

    void copyFromChild(short events) {
        if (!toChild_.empty() && (events & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(master_, toChild_.data(), toChild_.size());
            if (n > 0) toChild_.erase(0, size_t(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR) toChild_.clear();
        }
        if (events & (POLLIN | POLLERR | POLLHUP)) {
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) {
                if (output_ >= 0) writeAll(output_, buffer, size_t(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // No slave is open any more (EIO): nothing more comes.
                close(master_);
                master_ = -1;
                toChild_.clear();
            }
        }
    }

    void copyFromTerminal() {
        char buffer[4096];
        const ssize_t n = read(input_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) input_ = -1;  // the terminal hung up
            return;
        }
        toChild_.assign(buffer, size_t(n));
        termios modes{};
        if (tcgetattr(master_, &modes) != 0 || !(modes.c_lflag & ISIG) || modes.c_cc[VSUSP] == _POSIX_VDISABLE) return;
        if (const auto key = toChild_.find(char(modes.c_cc[VSUSP])); key != std::string::npos) {
            toChild_.erase(key, 1);
            stopChild();
        }
    }

    // What the child wrote before it ended; a reader of the master waits for bytes still on their
    // way, so a read that finds none means there are none.
    void drain() {
        if (master_ < 0) return;
        char buffer[4096];
        ssize_t n;
        while ((n = read(master_, buffer, sizeof buffer)) > 0)
            if (output_ >= 0) writeAll(output_, buffer, size_t(n));
    }

    const pid_t child_;
    int master_;
    const int signals_;
    int input_ = -1;
    int output_ = -1;
    termios saved_{};
    bool raw_ = false;
    std::string toChild_;
};

}  // namespace

bool HasTerminal() {
    bool found = false;
    if (!forEachDescriptor([&found](int fd) { return !(found = isatty(fd)); }))
        for (int fd = 0; fd < 3 && !found; ++fd) found = isatty(fd);
    if (found) return true;
    // The controlling terminal: field 7 of /proc/self/stat, after the name in brackets.
    if (FILE* stat = std::fopen("/proc/self/stat", "re")) {
        char text[1024] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        const char* end = std::strrchr(text, ')');
        int terminal = 0;
        if (n > 0 && end && std::sscanf(end + 1, " %*c %*d %*d %*d %d", &terminal) == 1) return terminal != 0;
    }
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty >= 0) close(tty);
    return tty >= 0 || errno != ENXIO;  // anything but "no such terminal" counts as one
}

void GoOnInSessionOfItsOwn() {
    bool terminal[3];
    int modes = -1;
    for (int fd = 0; fd < 3; ++fd) {
        terminal[fd] = isatty(fd);
        if (terminal[fd] && modes < 0) modes = fd;
    }
    int master = -1, slave = -1;
    if (modes >= 0) {
        char name[64];
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0) fail("posix_openpt");
        if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
            (slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
            const int e = errno;
            close(master);
            errno = e;
            fail("pseudo-terminal");
        }
        termios modesNow{};
        winsize size{};
        if (tcgetattr(modes, &modesNow) == 0) tcsetattr(slave, TCSANOW, &modesNow);
        if (ioctl(modes, TIOCGWINSZ, &size) == 0) ioctl(slave, TIOCSWINSZ, &size);
    }
    // What the relay takes through its signal descriptor waits from before the fork, so none is lost.
    sigset_t relayed, before;
    sigemptyset(&relayed);
    for (int signal : PassedOn) sigaddset(&relayed, signal);
    sigaddset(&relayed, SIGCHLD);
    sigaddset(&relayed, SIGWINCH);
    struct sigaction childDefault{}, childBefore{};
    childDefault.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &childDefault, &childBefore);  // an ignored SIGCHLD would reap the child unseen
    sigprocmask(SIG_BLOCK, &relayed, &before);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        const int e = errno;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        sigaction(SIGCHLD, &childBefore, nullptr);
        if (master >= 0) {
            close(master);
            close(slave);
        }
        errno = e;
        fail("fork");
    }
    if (child == 0) {
        sigaction(SIGCHLD, &childBefore, nullptr);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (setsid() < 0) _exit(127);
        if (master >= 0) {
            close(master);
            if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(127);
            for (int fd = 0; fd < 3; ++fd)
                if (terminal[fd] && dup2(slave, fd) < 0) _exit(127);
            if (slave > 2) close(slave);
        }
        closeOtherTerminals();
        return;
    }
    if (slave >= 0) close(slave);
    if (master >= 0) fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    signal(SIGTTOU, SIG_IGN);  // the terminal's modes are put back even from the background
    const int signals = signalfd(-1, &relayed, SFD_CLOEXEC);
    if (signals < 0) {
        // Without its signals the relay can only wait for the child.
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        _exit(decodeStatus(status));
    }
    TRelay(child, master, signals).run();
}

}  // namespace nc
