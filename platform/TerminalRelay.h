#pragma once
// Root's terminal stays root's when a program started by root goes on as another user. A process
// whose controlling terminal is root's can open /dev/tty and type commands into root's shell
// (TIOCSTI), or read what root types after it; so the process that gives up root goes on in a
// session of its own, on a pseudo-terminal of its own, and a small parent that stays root copies
// bytes between the two terminals, as su --pty does.

namespace nc {

// Whether the process has a terminal that what it starts could reach: one on any of its descriptors,
// or a controlling terminal. Decided from the process alone, never from its environment (a shell
// started under a service manager inherits NOTIFY_SOCKET, yet runs on root's terminal).
bool HasTerminal();

// Forks, and returns in the child only. The child leads a new session; each of its standard
// descriptors that was a terminal is now the slave of a new pseudo-terminal (which starts with the
// terminal's modes and window size and is the child's controlling terminal), and it holds no other
// descriptor of a terminal. Without a terminal, the child only gets the new session.
// The parent stays as the relay: it copies what is typed (the terminal in raw mode, so Ctrl-C and
// line editing reach the child's terminal as keys) and what the child writes, passes SIGINT,
// SIGTERM, SIGHUP, SIGQUIT and SIGCONT on to the child's process group and the window size to its
// terminal; the stop key (Ctrl-Z) or SIGTSTP stops the child and then the relay, a job of root's
// shell. When the child ends, it restores the terminal and ends with the child's exit code
// (128 + signal number after a signal), without exit handlers.
// It trusts nothing from the child but bytes to copy. Raises EOSError, before any fork, when the
// pseudo-terminal or the child cannot be had. Call it before threads start.
void GoOnInSessionOfItsOwn();

}  // namespace nc
