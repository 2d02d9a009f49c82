/*
 * Writes a host's output straight to a file descriptor without a buffer, using standard output
 * while no file is open.
 */
#include "foundation/HostOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

namespace nc {

bool THostOutput::Open(const std::string& fileName) {
    Close();
    fd_ = open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

void THostOutput::Write(std::string_view text) {
    const int fd = fd_ >= 0 ? fd_ : STDOUT_FILENO;
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EOSError("Could not write " + what_ + ": " + std::strerror(errno));
        }
        // write() may take only part of the text, so the loop goes on with the rest.
        text.remove_prefix(size_t(n));
    }
}

void THostOutput::Close() {
    // Standard output is never stored in fd_, so it is not closed here.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace nc
