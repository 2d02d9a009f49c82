#pragma once
// Child processes: started from an argument vector (never through a shell) in a process group of
// their own, with /dev/null as standard input, and always reaped. And the process's own user.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include <string>
#include <vector>

namespace nc {

struct TSpawnOptions {
    std::string workingDir;  // empty: the caller's current directory
    int stdinFd = -1;        // -1: /dev/null
    int stdoutFd = -1;       // -1: inherit
    int stderrFd = -1;       // -1: inherit
    // Sent to the child when the thread that started it ends (the whole process, for a program's
    // main thread), so no child outlives a parent that died without stopping it. 0: none.
    int parentDeathSignal = 0;
    // Descriptors from 3 up are closed in the child, also those opened without O_CLOEXEC.
    bool closeOtherFds = false;
};

// Starts argv[0] (a path; no search of PATH). Returns the process ID, or -1 with the system's
// error text in *error.
pid_t SpawnProcess(const std::vector<std::string>& argv, const TSpawnOptions& options, std::string* error);

// Reaps the child when it has ended. True with its exit code (128 + signal number after a signal).
bool ChildFinished(pid_t pid, int& exitCode);

enum class TChildState { Running, Ended, Unknown };
// Reaps the child when it has ended, without waiting: Ended with its exit code (128 + signal number
// after a signal), Unknown when it is no child of ours (any more).
TChildState PollChild(pid_t pid, int& exitCode);

// Waits for the child without limit and reaps it; its exit code, or -1 when it cannot be waited for.
int WaitChild(pid_t pid);

// Kills the child's whole process group.
void KillProcessGroup(pid_t pid, int signal);

// A descriptor that becomes readable when the child ends (-1 when the kernel has none).
int PidfdOpen(pid_t pid);

// The descriptors this process may open (its soft RLIMIT_NOFILE).
size_t OpenFileLimit();
// Raises that to the most it may be (the hard limit) and returns it: a server that takes clients
// should not stop at a default meant for programs that open a few files.
size_t RaiseOpenFileLimit();

// Hands a child nobody waits for to the reaper, so it never stays a zombie.
void ReapInBackground(pid_t pid);

struct TCaptureResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    std::string output;  // standard output and standard error, interleaved as written
    std::string error;   // the system's text when the program could not be started
    bool pipeFailed = false;  // the output pipe could not be made (the program was not tried)
};

// Runs a program, collects what it writes, and kills its process group at the deadline
// (timeoutMs < 0: no deadline).
TCaptureResult RunCapture(const std::vector<std::string>& argv, int timeoutMs, const std::string& workingDir = {});

// The user's name, or "uid N" for a number without one; the group's, or "gid N".
std::string UserNameOf(uid_t uid);
std::string GroupNameOf(gid_t gid);
// An account as a log line names it: "guest (uid 4272)", or "uid 4272" when it has no name.
std::string AccountText(uid_t uid);
// Accounts so named, in the order given: "guest (uid 4272), uid 54321 and op (uid 4271)".
std::string AccountsText(const std::vector<uint32_t>& uids);
// The uid the kernel tells for an account that this process's user namespace does not map
// (/proc/sys/kernel/overflowuid, 65534 unless changed): it is nobody's, whoever else runs as it.
uid_t OverflowUid();
// The first uid of a login account: UID_MIN of /etc/login.defs, 1000 where it says nothing. Every
// uid below it is a system account's (root's among them).
uid_t FirstLoginUid();

// Makes this process run as uid with every one of its user and group IDs: the user's own group
// when the system knows the user, else gid, and the named groups besides (what a service's unit
// grants with SupplementaryGroups=; a name the system does not know fails, as the unit would), no
// other group the user is in; never root's group (gid 0), root's equal. Checked, down to root being out of reach afterwards. Needs root; raises EOSError
// naming what failed. Call it before threads start.
void BecomeUser(uid_t uid, gid_t gid, const std::vector<std::string>& moreGroups = {});

}  // namespace nc
