/*
 * Writes log lines and wakes one listener at most once per batch: pending, guarded by the same
 * lock as the listener, holds back further calls until LogTextTaken or a new listener clears it.
 */
#include "controlserver/core/ServerLog.h"

#include <cstdlib>
#include <mutex>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/ServerProcs.h"

namespace nc {

namespace {

// The log display's hook: one per process, as the log is.
struct TLogListener {
    std::mutex lock;
    std::function<void()> listener;
    bool pending = false;
};

TLogListener& logListener() {
    static TLogListener l;
    return l;
}

}  // namespace

void ServerLog(const std::string& Text) {
    try {
        AddLogLine(Text);
    } catch (...) {
    }
    TLogListener& l = logListener();
    std::lock_guard lock(l.lock);
    if (!l.listener || l.pending) return;
    l.pending = true;
    try {
        // Runs with the lock held, so the listener must not call ServerLog or LogTextTaken itself;
        // in return, SetServerLogListener cannot replace it in mid-call.
        l.listener();
    } catch (...) {
    }
}

void SetServerLogListener(std::function<void()> Listener) {
    TLogListener& l = logListener();
    std::lock_guard lock(l.lock);
    l.listener = std::move(Listener);
    l.pending = false;
}

void LogTextTaken() {
    TLogListener& l = logListener();
    std::lock_guard lock(l.lock);
    l.pending = false;
}

}  // namespace nc
