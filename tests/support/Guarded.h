#pragma once
// A test's body run in a forked child of its own process group, so that a hang (a lock never given
// back, a wait that never gives up) fails that one test and the test program goes on with the
// next: a process-wide alarm would end the whole program, with no test named and no summary.
// The failures the body records come back as the running test's, at their places; a body still
// running at its limit is killed with all it started, and the test fails naming the limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace nc::test {

namespace guarded {

// In the child: each failure as it is recorded, on the pipe to the parent (line, lengths, texts).
class TForwardFailures : public ::testing::EmptyTestEventListener {
public:
    explicit TForwardFailures(int fd) : fd_(fd) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        const std::string file = result.file_name() ? result.file_name() : "";
        const std::string message = result.message();
        const int32_t header[3] = {int32_t(result.line_number()), int32_t(file.size()), int32_t(message.size())};
        const std::string record = std::string(reinterpret_cast<const char*>(header), sizeof header) + file + message;
        for (size_t done = 0; done < record.size();) {
            const ssize_t n = write(fd_, record.data() + done, record.size() - done);
            if (n <= 0) _exit(93);
            done += size_t(n);
        }
    }

private:
    int fd_;
};

// leakCheck: the parent had no other thread, whose stack alone may hold what the child would find
// unreferenced.
[[noreturn]] inline void runChild(int fd, bool leakCheck, const std::function<void()>& body) {
    setpgid(0, 0);
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());  // the parent prints them
    listeners.Append(new TForwardFailures(fd));
    try {
        body();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "raised: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "raised something that is no std::exception";
    }
#if defined(__SANITIZE_ADDRESS__)
    // The child's heap goes with it: what the body leaked is looked for here.
    if (leakCheck && __lsan_do_recoverable_leak_check()) ADD_FAILURE() << "the body leaked (see the report above)";
#else
    (void)leakCheck;
#endif
    // _exit: the copies of the parent's objects are not the child's to destroy. ThreadSanitizer
    // still makes it its exit code when it reported.
    _exit(0);
}

// The failures the child sent, as failures of the running test.
inline void reportFailures(const std::string& said) {
    size_t at = 0;
    int32_t header[3];
    while (said.size() - at >= sizeof header) {
        std::memcpy(header, said.data() + at, sizeof header);
        at += sizeof header;
        const size_t fileSize = size_t(header[1]), messageSize = size_t(header[2]);
        if (said.size() - at < fileSize + messageSize) break;
        const std::string file = said.substr(at, fileSize), message = said.substr(at + fileSize, messageSize);
        at += fileSize + messageSize;
        ADD_FAILURE_AT(file.empty() ? "unknown file" : file.c_str(), header[0]) << message;
    }
    if (at != said.size()) ADD_FAILURE() << "the child's last failure came cut short";
}

}  // namespace guarded

// Runs body in a child and waits for its end. limit only ends a body that hangs: set it far above
// what the slowest machine under load takes.
inline void RunGuarded(std::chrono::seconds limit, const std::function<void()>& body) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    size_t threads = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        guarded::runChild(fds[1], threads == 1, body);
    }
    close(fds[1]);
    if (child < 0) close(fds[0]);
    ASSERT_GT(child, 0) << "no child";
    setpgid(child, child);  // also here: the group is the child's before anyone kills it
    const int ended = int(syscall(SYS_pidfd_open, child, 0));
    if (ended < 0) {
        const int error = errno;
        kill(-child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(fds[0]);
        FAIL() << "pidfd_open: " << std::strerror(error);
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string said;
    auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    };
    // The pipe may stay open after the child's end (in a process the body left behind): the child's
    // own end is what the wait is for.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool hung = true;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waits[2] = {{fds[0], POLLIN, 0}, {ended, POLLIN, 0}};
        if (poll(waits, 2, int(left.count())) < 0 && errno != EINTR) break;
        drain();
        if (waits[1].revents) {
            hung = false;
            break;
        }
    }
    drain();
    // The child is still there (running or a zombie) and holds its group's number: what it left
    // behind goes with it.
    kill(-child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ended);
    close(fds[0]);
    guarded::reportFailures(said);
    if (hung)
        ADD_FAILURE() << "still running after " << limit.count() << " s: killed (a hang, far beyond a slow run)";
    else if (WIFSIGNALED(status))
        ADD_FAILURE() << "the test's child ended by signal " << WTERMSIG(status);
    else if (WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the test's child ended with exit code " << WEXITSTATUS(status);
}

}  // namespace nc::test
