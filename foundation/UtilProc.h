#pragma once
// Starting programs (argument vectors, never a shell), shutdown and restart of the machine, and
// messages that must reach a person whether or not the program runs as a service.
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nc {

class TMainLoop;

using TArgv = std::vector<std::string>;

// Starts a program without waiting; the child is reaped when it ends. A program still running
// deadlineMs later is killed with its process group (needs the main loop, as servers have); a
// negative deadline lets it run as long as it likes.
bool RunProgram(const TArgv& argv, int deadlineMs);
// Starts a program with input waiting on its standard input, for what must not show on a command
// line (every user can read those), and gives its process ID to the caller, who reaps it. The input
// must fit a pipe's buffer (64 KiB), so the caller never waits; -1 when it does not or the program
// cannot be started. outputFd, when given, takes the program's standard output and error.
pid_t StartProgramWithInput(const TArgv& argv, const std::string& input, const std::string& workingDir = {},
                            int outputFd = -1);
// Reaps the child on the loop the moment it ends (its pidfd is watched there), and kills its process
// group deadlineMs from now if it still runs then (< 0: never). Any thread. Without a pidfd the
// child is reaped at the next start of a program.
void ReapWhenDone(TMainLoop& loop, pid_t pid, int deadlineMs = -1);
// A command line split into its arguments by the quoting rules of the original platform's
// programs: blanks and tabs separate, double quotes group (a doubled one inside quotes is a quote),
// backslashes are plain except before a quote (2n of them: n and the quote groups, 2n + 1: n and a
// quote). The program name ends at its closing quote or a blank. Nothing else is special: no
// variables, pipes or redirections.
TArgv SplitCommandLine(std::string_view line);
// The program's path: a name with a "/" as it is, else the first executable file of that name in
// the absolute folders of PATH; empty when there is none.
std::string FindProgram(const std::string& name);
// Starts a program and gives its process ID to the caller, who must call ProcessFinished.
bool StartProcess(const TArgv& argv, pid_t& process);
// True when the process has ended; it is then reaped and its exit code given.
bool ProcessFinished(pid_t process, int& exitCode);
// Ends the process's whole group.
void TerminateProcess(pid_t process);
bool RunAndWait(const TArgv& argv, int& exitCode);
// Runs a program, collecting its standard output and standard error. A program still running at
// the deadline is killed with its process group and the call fails.
bool RunAndCapture(const TArgv& argv, int& exitCode, int timeoutMs, std::string& errorText, std::string& output);

// Power-off and restart go through a replaceable action, so tests never touch the machine.
using TPowerAction = std::function<bool(bool shutdown)>;
void SetPowerAction(TPowerAction action);
bool ForceExitWindows(bool shutdown);
bool RebootComputer();
// 0 idle, 1 normal, 2 high, 3 real-time.
bool SetProcessPriority(int index);
// Bounds the process's address space (RLIMIT_AS) to bytes, so that an allocation beyond it fails in
// the process instead of inviting the kernel's OOM killer. False when it cannot be set, and always in
// a build with the address sanitizer, whose shadow memory alone takes terabytes of address space.
bool SetAddressSpaceLimit(uint64_t bytes);

// Message boxes: to the terminal in desktop mode, to the system log as a service. The result is
// the identifier of the button "pressed": always OK (1).
enum : unsigned { MB_OK = 0, MB_ICONERROR = 0x10, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40 };
int SafeMessageBox(const std::string& text, const std::string& caption, unsigned flags);

}  // namespace nc
