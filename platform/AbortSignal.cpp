/*
 * Turns a one-time flag into something poll can see: the first Fire sets the flag and then writes
 * the eventfd, while later calls return at the exchange without writing again.
 */
#include "platform/AbortSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Exception.h"

namespace nc {

TAbortSignal::TAbortSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw EOSError(std::string("Cannot create an event: ") + std::strerror(errno));
}

TAbortSignal::~TAbortSignal() { close(fd_); }

void TAbortSignal::Fire() {
    if (fired_.exchange(true, std::memory_order_acq_rel)) return;
    // Never read back, so the descriptor stays readable.
    const uint64_t one = 1;
    ssize_t written = write(fd_, &one, sizeof one);
    (void)written;
}

}  // namespace nc
