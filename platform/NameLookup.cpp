/*
 * Turns a host into addresses without letting a slow resolver hold the caller past its deadline or
 * cancel. LookUpName first tries the text as a numeric address; otherwise it shares a TJob with a
 * thread of the process-wide set and polls the job's event beside cancelFd. The worker writes the
 * addresses, sets Finished and then signals, and the caller reads them only once it sees Finished.
 * TNameCache stands apart: it takes no lock and gets the time from its caller.
 */
#include "platform/NameLookup.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/Clock.h"
#include "platform/Sockets.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Held through shared_ptr by the waiting caller, the worker and the thread set, so a caller that
// gives up can leave while the worker still writes here.
struct TJob {
    explicit TJob(std::string host) : Host(std::move(host)) {}
    const std::string Host;
    TWakeEvent Done;
    std::atomic<bool> Finished{false};
    std::vector<TOutboundAddress> Addresses;  // the look-up's thread writes it before Finished
};

std::vector<TOutboundAddress> resolved(const std::string& host, bool numericOnly) {
    std::vector<uint32_t> scopes;
    const std::vector<TNetAddress> found = ResolveHostAddresses(host, numericOnly, &scopes);
    std::vector<TOutboundAddress> addresses;
    addresses.reserve(std::min(found.size(), MaxNameAddresses));
    // An address without a matching entry in scopes gets scope 0.
    for (size_t i = 0; i < found.size() && addresses.size() < MaxNameAddresses; ++i)
        addresses.push_back({found[i], i < scopes.size() ? scopes[i] : 0});
    return addresses;
}

// The look-ups of the process, each on its thread until it ends; the ended ones are joined when
// the next starts, the rest when the process ends.
class TLookupThreads {
public:
    ~TLookupThreads() {
        std::lock_guard guard(lock_);
        // Destroying a jthread joins it, so this waits for look-ups still running. The workers
        // never take lock_, so joining them under it cannot deadlock.
        running_.clear();
    }

    // False when MaxNameLookups run already.
    bool Start(const std::shared_ptr<TJob>& job) {
        std::lock_guard guard(lock_);
        // These joins are short: once Finished is set, a worker has only its signal left to send.
        std::erase_if(running_, [](const TRunning& r) { return r.Job->Finished.load(std::memory_order_acquire); });
        if (running_.size() >= MaxNameLookups) return false;
        // Room is made before the thread exists. If push_back had to grow and threw, the temporary
        // jthread would be joined on the way out, and Start would block until the resolver ended.
        running_.reserve(running_.size() + 1);
        running_.push_back({job, std::jthread([job] {
                                // An exception that left the thread's function would end the
                                // process.
                                try {
                                    job->Addresses = resolved(job->Host, false);
                                } catch (...) {
                                    job->Addresses.clear();  // out of memory: found nothing
                                }
                                // The release pairs with the acquire load in LookUpName, so
                                // whoever sees Finished sees Addresses complete. It comes before
                                // the signal so that a woken caller finds it set.
                                job->Finished.store(true, std::memory_order_release);
                                job->Done.Signal();
                            })});
        return true;
    }

    size_t UnderWay() {
        std::lock_guard guard(lock_);
        return size_t(std::count_if(running_.begin(), running_.end(), [](const TRunning& r) {
            return !r.Job->Finished.load(std::memory_order_acquire);
        }));
    }

private:
    struct TRunning {
        std::shared_ptr<TJob> Job;
        std::jthread Thread;
    };
    std::mutex lock_;
    std::vector<TRunning> running_;
};

TLookupThreads& lookupThreads() {
    static TLookupThreads threads;
    return threads;
}

TLookupResult notFound(const std::string& host) {
    return {TLookupOutcome::NotFound, {}, "no address is known for " + host};
}

}  // namespace

TLookupResult LookUpName(const std::string& host, int timeoutMs, int cancelFd) {
    // An address needs no resolver, nor a thread.
    if (std::vector<TOutboundAddress> numeric = resolved(host, true); !numeric.empty())
        return {TLookupOutcome::Found, std::move(numeric), {}};
    // getaddrinfo reads a C string: a NUL inside the host would cut it short and look up a
    // different name.
    if (host.empty() || host.find('\0') != std::string::npos) return notFound(host);
    std::shared_ptr<TJob> job;
    try {
        job = std::make_shared<TJob>(host);
        if (!lookupThreads().Start(job))
            return {TLookupOutcome::Failed, {}, "too many names are being looked up at once"};
    } catch (const std::system_error& e) {
        return {TLookupOutcome::Failed, {}, std::string("the look-up cannot start: ") + e.what()};
    } catch (const std::exception& e) {
        return {TLookupOutcome::Failed, {}, e.what()};  // no descriptor for its event
    }
    const IClock& clock = MonotonicClock();
    const int64_t deadline = timeoutMs < 0 ? -1 : clock.NowMs() + timeoutMs;
    pollfd waits[2] = {{job->Done.Fd(), POLLIN, 0}, {cancelFd, POLLIN, 0}};
    for (;;) {
        // Worked out anew each turn, so an interrupted poll does not lengthen the total wait.
        const int wait = deadline < 0 ? -1 : int(std::max<int64_t>(deadline - clock.NowMs(), 0));
        const int ready = poll(waits, cancelFd >= 0 ? 2 : 1, wait);
        if (ready < 0 && errno != EINTR)
            return {TLookupOutcome::Failed, {}, std::string("poll: ") + std::strerror(errno)};
        // Tested before Finished, so a cancel wins when both are ready.
        if (cancelFd >= 0 && waits[1].revents != 0) return {TLookupOutcome::Cancelled, {}, "cancelled"};
        // Tested before the time-out, so a look-up that ends right at the deadline still counts.
        if (job->Finished.load(std::memory_order_acquire)) {
            if (job->Addresses.empty()) return notFound(host);
            return {TLookupOutcome::Found, std::move(job->Addresses), {}};
        }
        if (ready == 0 && deadline >= 0 && clock.NowMs() >= deadline)
            return {TLookupOutcome::TimedOut, {}, "the look-up of " + host + " timed out"};
    }
}

size_t NameLookupsUnderWay() { return lookupThreads().UnderWay(); }

// An entry is stale once its age reaches lifeMs_: with 60000, an age of 59999 is a hit and 60000 a
// miss. The pointer leads into the entry, so it must not be used after a later Put or Clear.
const std::vector<TOutboundAddress>* TNameCache::Find(const std::string& host, int64_t nowMs) const {
    for (const TEntry& e : entries_)
        if (SameText(e.Host, host)) return nowMs - e.At < lifeMs_ ? &e.Addresses : nullptr;
    return nullptr;
}

// Overwrites the entry of the same name, else the one with the smallest At when full, else
// appends. Stale entries still take up capacity until they are replaced.
void TNameCache::Put(const std::string& host, std::vector<TOutboundAddress> addresses, int64_t nowMs) {
    // Without this, a capacity of 0 would reach the insert below and keep a name.
    if (capacity_ == 0) return;
    auto slot = std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& e) { return SameText(e.Host, host); });
    if (slot == entries_.end() && entries_.size() >= capacity_)
        slot = std::min_element(entries_.begin(), entries_.end(),
                                [](const TEntry& a, const TEntry& b) { return a.At < b.At; });
    if (slot == entries_.end()) slot = entries_.insert(entries_.end(), TEntry{});
    *slot = {host, std::move(addresses), nowMs};
}

}  // namespace nc
