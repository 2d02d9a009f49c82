/*
 * Starts child processes along two paths, collects their output and exit codes, and looks up or
 * changes the user the process runs as. SpawnProcess puts each child in a process group whose
 * number is the child's pid, and KillProcessGroup relies on that to reach its descendants too. A
 * started child stays a zombie until one waitpid collects it: through PollChild, WaitChild, or the
 * orphan list that the next SpawnProcess sweeps. RunCapture combines these steps with a pipe and a
 * deadline. The account lookups give a numeric text when no name is found.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Exception.h"

extern char** environ;

namespace nc {

namespace {

// Turns a wait status into one number: an exit with 3 gives 3, a death by SIGKILL (9) gives 128 +
// 9 = 137.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The monotonic clock, so that setting the system time neither shortens nor stretches a deadline.
int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Children that nobody waits for; reaped whenever another child is started or reaped.
std::mutex g_orphansLock;
std::vector<pid_t> g_orphans;

void reapOrphans() {
    std::lock_guard lock(g_orphansLock);
    // Each waitpid returns at once: a child still running gives 0 and stays listed. ECHILD means
    // there is nothing left to reap under that pid, so it is dropped as well.
    std::erase_if(g_orphans, [](pid_t pid) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

// posix_spawn cannot ask for a parent-death signal: fork, and in the child only calls that are safe
// after a fork in a threaded process. An exec that fails reports its errno through a pipe that the
// exec closes.
pid_t spawnWithParentDeathSignal(char* const* args, const TSpawnOptions& options, std::string* error) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        if (error) *error = std::strerror(errno);
        return -1;
    }
    // Taken before the fork, so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();
    const char* dir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
    pid_t pid = fork();
    if (pid < 0) {
        const int e = errno;
        close(report[0]);
        close(report[1]);
        if (error) *error = std::strerror(e);
        return -1;
    }
    if (pid == 0) {
        auto fail = [&](int e) {
            // One int is far below PIPE_BUF, so the parent reads it whole or not at all.
            ssize_t ignored = write(report[1], &e, sizeof e);
            (void)ignored;
            // _exit rather than exit: the child holds copies of the parent's stdio buffers and
            // exit handlers, which must not run twice.
            _exit(127);
        };
        setpgid(0, 0);
        struct sigaction defaults{};
        defaults.sa_handler = SIG_DFL;
        // Ignored signals stay ignored across an exec, so each is set back. The call fails for
        // SIGKILL and SIGSTOP, which cannot be changed anyway.
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The signal is requested before the parent is checked: a parent that dies after this line
        // triggers the signal, one that died earlier shows as a changed getppid. The other order
        // would leave a gap between the two.
        if (prctl(PR_SET_PDEATHSIG, options.parentDeathSignal) != 0) fail(errno);
        if (getppid() != parent) _exit(128 + options.parentDeathSignal);  // the parent is already gone
        int in = options.stdinFd >= 0 ? options.stdinFd : open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0) fail(errno);
        if (options.stdoutFd >= 0 && dup2(options.stdoutFd, STDOUT_FILENO) < 0) fail(errno);
        if (options.stderrFd >= 0 && dup2(options.stderrFd, STDERR_FILENO) < 0) fail(errno);
        if (dir && chdir(dir) != 0) fail(errno);
        // The report pipe is close-on-exec and stays open up to the exec.
        if (options.closeOtherFds) close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execv(args[0], args);
        fail(errno);
    }
    // The parent's own copy of the write end has to go, or the read below would never see the end
    // of the pipe.
    close(report[1]);
    int childError = 0;
    ssize_t got;
    // Waits until the child has either executed the program or failed. No bytes mean the exec
    // closed the pipe; a whole int is the errno of the step that failed.
    do got = read(report[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == ssize_t(sizeof childError)) {
        int status;
        // The failed child is reaped here, since the caller gets -1 and has no pid to wait for.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (error) *error = std::strerror(childError);
        return -1;
    }
    return pid;
}

}  // namespace

// Both paths give the child default signal handling, an empty signal mask and its own group, so a
// change to one belongs in the other too. A program that cannot be executed is reported here as
// -1, not as an exit code of the child.
pid_t SpawnProcess(const std::vector<std::string>& argv, const TSpawnOptions& options, std::string* error) {
    reapOrphans();
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = std::strerror(ENOENT);
        return -1;
    }
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which outlive the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (options.parentDeathSignal != 0) return spawnWithParentDeathSignal(args.data(), options, error);

    // File actions run in the order they are added: the standard streams are copied before
    // closefrom shuts everything from 3 up, which would otherwise take their sources away. The
    // directory change also precedes the exec, so a relative argv[0] is looked up in workingDir.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdinFd, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, STDOUT_FILENO);
    if (options.stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stderrFd, STDERR_FILENO);
    if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
    if (options.closeOtherFds) posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Our threads block the stop signals and ignore SIGPIPE; a child starts with the defaults.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 stands for a new group numbered as the child's pid.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // The error comes back as the return value, so errno is not consulted.
    int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = std::strerror(rc);
        return -1;
    }
    return pid;
}


// Ended is given once per child, because that call reaps it; asking again gives Unknown. exitCode
// is written only for Ended.
TChildState PollChild(pid_t pid, int& exitCode) {
    int status = 0;
    pid_t r;
    do r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return TChildState::Running;
    if (r != pid) return TChildState::Unknown;
    exitCode = decodeStatus(status);
    return TChildState::Ended;
}

// False covers both a running child and a pid that is not ours; a caller that must tell them apart
// uses PollChild.
bool ChildFinished(pid_t pid, int& exitCode) { return PollChild(pid, exitCode) == TChildState::Ended; }

int WaitChild(pid_t pid) {
    int status = 0;
    pid_t r;
    do r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    return r == pid ? decodeStatus(status) : -1;
}

void KillProcessGroup(pid_t pid, int signal) {
    // Zero would signal the caller's own group, and the -1 of a failed start would turn into
    // process 1.
    if (pid > 0) kill(-pid, signal);
}

int PidfdOpen(pid_t pid) {
    // Called through syscall(): this C library's header lacks C linkage for it.
    return int(syscall(SYS_pidfd_open, pid, 0));
}

// From here on the pid belongs to the reaper: once it is reaped the kernel may give the number to
// another process, so the caller must no longer wait for it or signal it.
void ReapInBackground(pid_t pid) {
    std::lock_guard lock(g_orphansLock);
    g_orphans.push_back(pid);
}

// Watches the pipe and the child together, so a child that writes more than the pipe holds does
// not block. The loop ends with the child or the deadline, not with the end of the output, as a
// descendant may keep the pipe open for long.
TCaptureResult RunCapture(const std::vector<std::string>& argv, int timeoutMs, const std::string& workingDir) {
    TCaptureResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        result.pipeFailed = true;
        return result;
    }
    TSpawnOptions options;
    options.workingDir = workingDir;
    options.stdoutFd = fds[1];
    options.stderrFd = fds[1];
    pid_t pid = SpawnProcess(argv, options, &result.error);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return result;
    }
    result.started = true;
    int pidfd = PidfdOpen(pid);
    const int64_t deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
    bool pipeOpen = true, exited = false;
    char buf[4096];
    while (!exited) {
        int wait = -1;
        if (deadline >= 0) {
            int64_t left = deadline - nowMs();
            if (left <= 0) {
                result.timedOut = true;
                break;
            }
            wait = int(left);
        }
        if (pidfd < 0 && (wait < 0 || wait > 10)) wait = 10;  // no pidfd: look at the child now and then
        // poll skips a descriptor of -1. Once the pipe has ended it is passed that way, or its
        // lasting hang-up would wake every round at once.
        pollfd p[2] = {{pipeOpen ? fds[0] : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
        int n = poll(p, 2, wait);
        if (n < 0 && errno != EINTR) break;
        // When the last writer is gone, a pipe may report POLLHUP without POLLIN; the read then
        // returns 0 and closes this side of the watch.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t r = read(fds[0], buf, sizeof buf);
            if (r > 0) result.output.append(buf, size_t(r));
            else if (r == 0 || errno != EINTR) pipeOpen = false;
        }
        if (pidfd >= 0) {
            exited = (p[1].revents & POLLIN) != 0;
        } else {
            // WNOWAIT leaves the child unreaped, so WaitChild below can still fetch its exit code.
            // info starts zeroed because waitid also succeeds when no child has ended, with si_pid
            // 0.
            siginfo_t info{};
            exited = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        }
    }
    // At the deadline the output read so far is kept, and the kill lets WaitChild return.
    if (result.timedOut) {
        KillProcessGroup(pid, SIGKILL);
    } else if (pipeOpen) {
        // The child has ended: take what is left without waiting for writers it left behind.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ssize_t r;
        while ((r = read(fds[0], buf, sizeof buf)) > 0) result.output.append(buf, size_t(r));
    }
    result.exitCode = WaitChild(pid);
    if (pidfd >= 0) close(pidfd);
    close(fds[0]);
    return result;
}

size_t OpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    return size_t(limit.rlim_cur);
}

size_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges. Should it
        // fail, the value returned is still the limit in force.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return OpenFileLimit();
}

std::string UserNameOf(uid_t uid) {
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    // The name lies in the local buffer and is copied into the returned string. A failed lookup,
    // such as an entry too long for the buffer, gives the number too.
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
    return "uid " + std::to_string(uid);
}

std::string AccountText(uid_t uid) {
    const std::string name = UserNameOf(uid);
    return name.starts_with("uid ") ? name : name + " (uid " + std::to_string(uid) + ")";
}

std::string AccountsText(const std::vector<uint32_t>& uids) {
    std::string text;
    // With three accounts the separators are nothing, ", " and " and "; with two, nothing and "
    // and ". An empty list gives an empty text.
    for (size_t i = 0; i < uids.size(); ++i)
        text += (i == 0 ? "" : i + 1 == uids.size() ? " and " : ", ") + AccountText(uids[i]);
    return text;
}

uid_t OverflowUid() {
    // Read once: the kernel takes the value of the moment a namespace is made, and ours is made.
    static const uid_t uid = [] {
        uid_t value = 65534;
        if (FILE* f = std::fopen("/proc/sys/kernel/overflowuid", "re")) {
            unsigned long read = 0;
            if (std::fscanf(f, "%lu", &read) == 1) value = uid_t(read);
            std::fclose(f);
        }
        return value;
    }();
    return uid;
}

uid_t FirstLoginUid() {
    static const uid_t uid = [] {
        uid_t value = 1000;
        if (FILE* f = std::fopen("/etc/login.defs", "re")) {
            char line[512];
            // Lines are "NAME VALUE"; the last UID_MIN counts, as for the tools that read the file.
            while (std::fgets(line, sizeof line, f)) {
                char name[64] = {};
                unsigned long read = 0;
                // A commented line such as "# UID_MIN 500" yields the name "#" and no number, so
                // it does not count. 0 and 0xFFFFFFFF are passed over, the latter being the uid
                // that means "none" to system calls.
                if (std::sscanf(line, " %63s %lu", name, &read) == 2 && std::strcmp(name, "UID_MIN") == 0 &&
                    read > 0 && read < 0xFFFFFFFFul)
                    value = uid_t(read);
            }
            std::fclose(f);
        }
        return value;
    }();
    return uid;
}

std::string GroupNameOf(gid_t gid) {
    char buffer[4096];
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
    return "gid " + std::to_string(gid);
}

// The order is fixed: names are looked up first, then the groups are set, then the gid, and the
// uid last, because giving up root also gives up the right to change groups.
void BecomeUser(uid_t uid, gid_t gid, const std::vector<std::string>& moreGroups) {
    auto fail = [uid](const std::string& step) {
        throw EOSError("Cannot run as user " + std::to_string(uid) + " (" + step + "): " + std::strerror(errno));
    };
    // The user's own group and the named ones, none of the others it is in: a run by hand has the
    // real /dev and no read-only system, so it gets no more than its unit grants.
    char buffer[4096];
    passwd entry{};
    passwd* user = nullptr;
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &user) == 0 && user) gid = user->pw_gid;
    std::vector<gid_t> groups{gid};
    for (const auto& name : moreGroups) {
        char groupBuffer[4096];
        group groupEntry{};
        group* found = nullptr;
        // getgrnam_r returns its error instead of setting errno, which fail reads. No entry with 0
        // means the group does not exist, and gets its own message.
        errno = getgrnam_r(name.c_str(), &groupEntry, groupBuffer, sizeof groupBuffer, &found);
        if (!found && errno != 0) fail("group " + name);
        if (!found)
            throw EOSError("Cannot run as user " + std::to_string(uid) + ": the group \"" + name + "\" does not exist");
        if (std::find(groups.begin(), groups.end(), found->gr_gid) == groups.end()) groups.push_back(found->gr_gid);
    }
    // Root's group reaches what root's files let it: root's equal, refused as root's account is.
    if (std::find(groups.begin(), groups.end(), gid_t(0)) != groups.end())
        throw EOSError("Cannot run as user " + std::to_string(uid) + ": its group would be root's (gid 0)");
    // Replaces the whole list of supplementary groups, so none inherited from root's session
    // remain.
    if (setgroups(groups.size(), groups.data()) != 0) fail("setgroups");
    if (setresgid(gid, gid, gid) != 0) fail("setresgid");
    if (setresuid(uid, uid, uid) != 0) fail("setresuid");
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    if (getresuid(&ru, &eu, &su) != 0 || getresgid(&rg, &eg, &sg) != 0 || ru != uid || eu != uid || su != uid ||
        rg != gid || eg != gid || sg != gid) {
        // A mismatch sets no errno of its own, so one is supplied for the message.
        errno = EPERM;
        fail("the IDs did not change");
    }
    // Here failure of both calls is the wanted result: a success would mean root can still be
    // regained. For uid 0 the test would say nothing, so it is skipped.
    if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
        errno = EPERM;
        fail("root could be had again");
    }
}

}  // namespace nc
