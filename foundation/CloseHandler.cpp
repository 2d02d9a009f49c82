/*
 * Takes over sockets and holds each until its peer closes, a receive fails or its time runs out,
 * then closes it. AddSocket puts the handle in a list under the lock and signals the thread, which
 * waits on the wake event and all listed sockets and then lets PollSockets sort them out. Without
 * the thread, the owner has to call PollSockets itself.
 */
#include "foundation/CloseHandler.h"

#include <cerrno>

namespace nc {

TCloseHandler::TCloseHandler(IClock& clock, bool startThread) : clock_(clock) {
    if (startThread) thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

TCloseHandler::~TCloseHandler() {
    if (thread_.joinable()) {
        // The signal is needed because the thread may be waiting without a timeout. Joining before
        // the list is closed keeps it from polling closed handles.
        thread_.request_stop();
        wake_.Signal();
        thread_.join();
    }
    std::lock_guard lock(lock_);
    for (auto& e : list_) CloseSocket(e.Handle);
    list_.clear();
}

void TCloseHandler::AddSocket(TSocketHandle handle) {
    if (handle < 0) return;
    {
        std::lock_guard lock(lock_);
        list_.push_back({clock_.NowMs() + CloseTimeoutMs, handle});
    }
    wake_.Signal();
}

size_t TCloseHandler::Count() {
    std::lock_guard lock(lock_);
    return list_.size();
}

void TCloseHandler::PollSockets() {
    std::lock_guard lock(lock_);
    const int64_t now = clock_.NowMs();
    for (size_t i = 0; i < list_.size();) {
        bool done = now > list_[i].Timeout;
        if (!done) {
            // Whatever the peer still sends is dropped; its close or a failure ends the wait.
            char scrap[65536];
            ssize_t n = SocketRecv(list_[i].Handle, scrap, sizeof scrap);
            done = n == 0 || (n < 0 && !WouldBlock(errno));
        }
        if (done) {
            CloseSocket(list_[i].Handle);
            list_.erase(list_.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

void TCloseHandler::Execute(std::stop_token stop) {
    std::vector<TPollEntry> entries;
    while (!stop.stop_requested()) {
        int timeoutMs = -1;
        entries.assign(1, TPollEntry{wake_.Fd()});
        {
            std::lock_guard lock(lock_);
            int64_t earliest = -1;
            for (auto& e : list_) {
                entries.push_back(TPollEntry{e.Handle});
                if (earliest < 0 || e.Timeout < earliest) earliest = e.Timeout;
            }
            if (earliest >= 0) {
                // PollSockets closes only once now is past Timeout, hence the extra millisecond:
                // with Timeout 5000 and now 4000 the wait is 1001, and waking at 5000 would find
                // nothing to do.
                int64_t wait = earliest + 1 - clock_.NowMs();
                timeoutMs = wait < 0 ? 0 : int(wait);
            }
        }
        WaitAny(entries, timeoutMs);
        // Cleared before the list is read again, so a socket added later signals anew and is
        // picked up in the next round.
        if (entries[0].ready) wake_.Clear();
        PollSockets();
    }
}

TCloseHandler& GetCloseHandler() {
    static TCloseHandler handler;
    return handler;
}

}  // namespace nc
