#include "controlserver/core/StoreThread.h"

#include <fmt/printf.h>

#include "controlserver/core/InterfaceDataAccess.h"
#include "controlserver/core/ServerLog.h"
#include "foundation/KVXWServices.h"

namespace nc {

namespace {
constexpr int64_t RefusedReportPeriodMs = 60000;
// Every call under one key: they run in order, and a store that waits for the server holds back
// what came after it.
const std::string CallsKey = "calls";
}  // namespace

TStoreThread::TStoreThread(std::string LogPrefix, TInterfaceDataAccess& Data, IClock& Clock, TStoreQueueLimits Limits)
    : logPrefix_(std::move(LogPrefix)),
      data_(Data),
      clock_(Clock),
      limits_(Limits),
      queue_({.Name = logPrefix_ + " store", .PerKey = limits_.Capacity, .Total = limits_.Capacity}, nullptr, Clock) {}

TStoreThread::~TStoreThread() { Stop(); }

bool TStoreThread::Queue(std::string What, TCall Call, bool Urgent) {
    std::lock_guard lock(lock_);
    TWork work{.Key = CallsKey,
               .Urgent = Urgent,
               .Run = [this, What, Call = std::move(Call), Urgent] { run(What, Call, !Urgent); }};
    // A read's failure comes back in its answer; only a store is kept until the server is back.
    if (!Urgent) work.RetryAfter = [this, What](std::exception_ptr failure) { return retryAfter(What, failure); };
    if (queue_.Post(std::move(work))) {
        ++queuedSoFar_;
        return true;
    }
    if (queue_.Stopping()) return false;
    ++refused_;
    const int64_t now = clock_.NowMs();
    if (now >= nextRefusedReport_) {
        nextRefusedReport_ = now + RefusedReportPeriodMs;
        ServerLog(fmt::sprintf("%s: store queue full: %d calls refused so far, the last %s", logPrefix_, refused_, What));
    }
    return false;
}

// On the worker. A store the database server could not even be reached for (it is starting or
// restarting) never arrived there: it is raised again so that the queue tries it later.
void TStoreThread::run(const std::string& what, const TCall& call, bool store) {
    try {
        call(data_);
        if (store) unreachableLogged_ = false;
    } catch (const EWebServiceTransport& e) {
        if (store && e.Code == whCannotConnect) throw;
        ServerLog(fmt::sprintf("%s: %s: %s", logPrefix_, what, e.what()));
    } catch (const std::exception& e) {
        ServerLog(fmt::sprintf("%s: %s: %s", logPrefix_, what, e.what()));
    }
}

// The store goes back to the head of the queue, which waits RetryMs before it goes on, so stores
// keep their order and none is lost to the restart. Not once the stop has come.
int64_t TStoreThread::retryAfter(const std::string& what, std::exception_ptr failure) {
    if (queue_.Stopping()) {
        ServerLog(fmt::sprintf("%s: %s: %s", logPrefix_, what, TWorkResult{.Failure = failure}.FailureMessage()));
        return -1;
    }
    if (!unreachableLogged_)
        ServerLog(fmt::sprintf("%s: the database server cannot be reached: %d stores wait for it", logPrefix_,
                               Queued()));
    unreachableLogged_ = true;
    return RetryMs;
}

size_t TStoreThread::Queued() const { return queue_.Waiting() + queue_.Running(); }

uint64_t TStoreThread::Refused() const {
    std::lock_guard lock(lock_);
    return refused_;
}

uint64_t TStoreThread::QueuedSoFar() const {
    std::lock_guard lock(lock_);
    return queuedSoFar_;
}

bool TStoreThread::Stopping() const { return queue_.Stopping(); }

void TStoreThread::Stop() {
    if (const size_t dropped = queue_.Stop(limits_.DrainMs))
        ServerLog(fmt::sprintf("%s: %d queued stores dropped at stop", logPrefix_, dropped));
}

void TStoreThread::WaitUntilIdle() { queue_.WaitIdle(); }

}  // namespace nc
