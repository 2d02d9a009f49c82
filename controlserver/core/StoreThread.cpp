#include "controlserver/core/StoreThread.h"

#include <pthread.h>

#include <fmt/printf.h>

#include "controlserver/core/InterfaceDataAccess.h"
#include "controlserver/core/ServerLog.h"
#include "foundation/KVXWServices.h"

namespace nc {

namespace {
constexpr int64_t RefusedReportPeriodMs = 60000;
}  // namespace

TStoreThread::TStoreThread(std::string LogPrefix, TInterfaceDataAccess& Data, IClock& Clock, TStoreQueueLimits Limits)
    : logPrefix_(std::move(LogPrefix)), data_(Data), clock_(Clock), limits_(Limits), loop_(Clock) {
    thread_ = std::jthread([this] {
        pthread_setname_np(pthread_self(), (logPrefix_ + " store").substr(0, 15).c_str());
        loop_.run();
    });
}

TStoreThread::~TStoreThread() { Stop(); }

bool TStoreThread::Queue(std::string What, TCall Call, bool Urgent) {
    std::lock_guard lock(lock_);
    if (stopping_) return false;
    if (queued_ >= limits_.Capacity) {
        ++refused_;
        const int64_t now = clock_.NowMs();
        if (now >= nextRefusedReport_) {
            nextRefusedReport_ = now + RefusedReportPeriodMs;
            ServerLog(fmt::sprintf("%s: store queue full: %d calls refused so far, the last %s", logPrefix_, refused_,
                                   What));
        }
        return false;
    }
    (Urgent ? urgent_ : stores_).push_back({std::move(What), std::move(Call)});
    ++queued_;
    ++queuedSoFar_;
    if (!scheduled_) {
        scheduled_ = true;
        loop_.post([this] { runQueued(); });
    }
    return true;
}

// Runs until nothing waits; the thread has no other work. A store the database server could not
// even be reached for (it is starting or restarting) never arrived there: it goes back to the
// head of the queue and the queue waits RetryMs before it goes on, so stores keep their order and
// none is lost to the restart.
void TStoreThread::runQueued() {
    for (;;) {
        TQueued item;
        bool late, store;
        {
            std::lock_guard lock(lock_);
            store = urgent_.empty();
            std::deque<TQueued>& from = store ? stores_ : urgent_;
            if (from.empty()) {
                scheduled_ = false;
                if (stopping_) loop_.quit();
                return;
            }
            item = std::move(from.front());
            from.pop_front();
            late = stopping_ && clock_.NowMs() > drainUntil_;
        }
        if (!late) {
            try {
                item.Call(data_);
                if (store) unreachableLogged_ = false;  // a read's failure comes back in its answer
            } catch (const EWebServiceTransport& e) {
                if (store && e.Code == whCannotConnect && waitForServer(item)) return;
                ServerLog(fmt::sprintf("%s: %s: %s", logPrefix_, item.What, e.what()));
            } catch (const std::exception& e) {
                ServerLog(fmt::sprintf("%s: %s: %s", logPrefix_, item.What, e.what()));
            }
        }
        std::lock_guard lock(lock_);
        --queued_;
        if (late) ++dropped_;
        if (queued_ == 0) idle_.notify_all();
    }
}

bool TStoreThread::waitForServer(TQueued& item) {
    size_t waiting;
    {
        std::lock_guard lock(lock_);
        if (stopping_) return false;
        stores_.push_front(std::move(item));
        waiting = queued_;
    }
    if (!unreachableLogged_)
        ServerLog(fmt::sprintf("%s: the database server cannot be reached: %d stores wait for it", logPrefix_,
                               waiting));
    unreachableLogged_ = true;
    retryTimer_ = loop_.addTimer(RetryMs, [this] {
        loop_.stopTimer(retryTimer_);
        retryTimer_ = 0;
        runQueued();
    });
    return true;
}

size_t TStoreThread::Queued() const {
    std::lock_guard lock(lock_);
    return queued_;
}

uint64_t TStoreThread::Refused() const {
    std::lock_guard lock(lock_);
    return refused_;
}

uint64_t TStoreThread::QueuedSoFar() const {
    std::lock_guard lock(lock_);
    return queuedSoFar_;
}

bool TStoreThread::Stopping() const {
    std::lock_guard lock(lock_);
    return stopping_;
}

void TStoreThread::Stop() {
    {
        std::lock_guard lock(lock_);
        if (!stopping_) {
            stopping_ = true;
            drainUntil_ = clock_.NowMs() + limits_.DrainMs;
        }
        if (!scheduled_) loop_.quit();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(lock_);
    if (dropped_ > 0) {
        ServerLog(fmt::sprintf("%s: %d queued stores dropped at stop", logPrefix_, dropped_));
        dropped_ = 0;
    }
}

void TStoreThread::WaitUntilIdle() {
    std::unique_lock lock(lock_);
    idle_.wait(lock, [this] { return queued_ == 0; });
}

}  // namespace nc
