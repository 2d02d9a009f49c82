#include "dataupload/UploadRunLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Exception.h"

namespace nc {

namespace {

void onAlarm(int) {}

// An interval timer interrupts the blocking flock, so the wait ends at its limit without sleeping
// in steps; a tick that comes before flock has begun waiting is followed by the next one.
constexpr long kTickUs = 200000;

}  // namespace

TUploadRunLock::TUploadRunLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw EOSError("Cannot open the lock file \"" + path + "\": " + std::strerror(errno));
}

TUploadRunLock::~TUploadRunLock() {
    if (fd_ >= 0) close(fd_);
}

bool TUploadRunLock::TryAcquire() {
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        throw EOSError(std::string("Cannot lock the upload run: ") + std::strerror(errno));
    }
    return true;
}

bool TUploadRunLock::Acquire(int waitMs) {
    if (TryAcquire()) return true;
    struct sigaction action{}, previousAction{};
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the tick ends the flock call
    if (sigaction(SIGALRM, &action, &previousAction) != 0)
        throw EOSError(std::string("Cannot wait for the upload run: ") + std::strerror(errno));
    itimerval tick{{0, kTickUs}, {0, kTickUs}}, previousTimer{};
    setitimer(ITIMER_REAL, &tick, &previousTimer);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool locked = false;
    int error = 0;
    for (;;) {
        if (flock(fd_, LOCK_EX) == 0) {
            locked = true;
            break;
        }
        if (errno != EINTR) {
            error = errno;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            locked = TryAcquire();
            break;
        }
    }
    setitimer(ITIMER_REAL, &previousTimer, nullptr);
    sigaction(SIGALRM, &previousAction, nullptr);
    if (error) throw EOSError(std::string("Cannot lock the upload run: ") + std::strerror(error));
    return locked;
}

void TUploadRunLock::Release() { flock(fd_, LOCK_UN); }

}  // namespace nc
