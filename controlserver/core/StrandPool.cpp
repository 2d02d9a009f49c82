/*
 * Spreads strands over a fixed set of threads, with one lock guarding the ready lists and each
 * strand's queues and flags. Post lists a strand as ready; a thread in run takes the front strand,
 * runs one job with the lock released and lists the strand again if more wait. A strand is either
 * listed or running, not both, which keeps its jobs one at a time. Stop first refuses new work,
 * then empties the strands, then joins.
 */
#include "controlserver/core/StrandPool.h"

#include <pthread.h>

#include <algorithm>

#include "platform/AbortSignal.h"

namespace nc {

bool TStrand::Post(std::function<void()> Job, bool Urgent) {
    {
        std::lock_guard lock(pool_.lock_);
        if (closed_ || pool_.stopped_) return false;
        const bool firstUrgent = Urgent && urgent_.empty();
        (Urgent ? urgent_ : jobs_).push_back(std::move(Job));
        // The thread running this strand looks at the queues again when its job ends and lists the
        // strand itself, so no wake is needed.
        if (running_) return true;
        if (ready_) {
            // Waiting behind strands that only have their own work: the command moves it ahead.
            if (!firstUrgent) return true;
            // Taken out before it is listed as urgent: listed twice, the strand could run on two
            // threads at once.
            std::erase_if(pool_.ready_, [this](const std::shared_ptr<TStrand>& s) { return s.get() == this; });
        }
        ready_ = true;
        (Urgent ? pool_.urgentReady_ : pool_.ready_).push_back(shared_from_this());
    }
    pool_.wake_.notify_one();
    return true;
}

void TStrand::Close() {
    std::deque<std::function<void()>> dropped, droppedUrgent;
    {
        std::lock_guard lock(pool_.lock_);
        closed_ = true;
        dropped.swap(jobs_);
        droppedUrgent.swap(urgent_);
    }
    // The jobs' captures are released outside the lock.
}

size_t TStrand::Waiting() const {
    std::lock_guard lock(pool_.lock_);
    return jobs_.size() + urgent_.size();
}

TStrandPool::TStrandPool(std::string Name, int Threads)
    : name_(std::move(Name)), abort_(std::make_shared<TAbortSignal>()) {
    // 0 or a negative count gives one thread, 1000 gives 256.
    const int count = std::clamp(Threads, 1, 256);
    for (int i = 0; i < count; ++i) threads_.emplace_back([this](std::stop_token stop) { run(stop); });
}

TStrandPool::~TStrandPool() { Stop(); }

std::shared_ptr<TStrand> TStrandPool::NewStrand() {
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<TStrand> strand(new TStrand(*this));
    std::lock_guard lock(lock_);
    std::erase_if(strands_, [](const std::weak_ptr<TStrand>& w) { return w.expired(); });
    strands_.push_back(strand);
    return strand;
}

void TStrandPool::Stop() {
    // Collected under the lock but closed after it, as Close takes the same lock. No job may call
    // Stop: it would join its own thread.
    std::vector<std::shared_ptr<TStrand>> strands;
    {
        std::lock_guard lock(lock_);
        if (stopped_ && threads_.empty()) return;
        stopped_ = true;
        for (auto& weak : strands_)
            if (auto s = weak.lock()) strands.push_back(std::move(s));
    }
    abort_->Fire();
    for (auto& s : strands) s->Close();
    for (auto& t : threads_) t.request_stop();
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    std::lock_guard lock(lock_);
    urgentReady_.clear();
    ready_.clear();
}

void TStrandPool::run(std::stop_token stop) {
    // Linux takes at most 15 characters and a terminator, and refuses a longer name.
    pthread_setname_np(pthread_self(), (name_ + " work").substr(0, 15).c_str());
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, stop, [this] { return !urgentReady_.empty() || !ready_.empty(); });
        if (stop.stop_requested()) return;
        // A strand with a command goes before those that only have their own work.
        auto& queue = urgentReady_.empty() ? ready_ : urgentReady_;
        std::shared_ptr<TStrand> strand = std::move(queue.front());
        queue.pop_front();
        strand->ready_ = false;
        auto& from = strand->urgent_.empty() ? strand->jobs_ : strand->urgent_;
        // Close may have emptied a strand that was still listed.
        if (from.empty()) continue;
        std::function<void()> job = std::move(from.front());
        from.pop_front();
        strand->running_ = true;
        lock.unlock();
        try {
            job();
        } catch (...) {
            // Jobs report their own failures; nothing may end a pool thread.
        }
        // The captures go while the lock is free and the strand still counts as running, so their
        // destructors may post jobs.
        job = nullptr;
        lock.lock();
        strand->running_ = false;
        // One job a turn: a strand with much to do lets the others in between.
        if (!strand->closed_ && !stopped_ && (!strand->urgent_.empty() || !strand->jobs_.empty())) {
            // Back at the end of the list: on one thread, A with two jobs and B with one run as A,
            // B, A.
            strand->ready_ = true;
            (strand->urgent_.empty() ? ready_ : urgentReady_).push_back(std::move(strand));
            wake_.notify_one();
        }
    }
}

}  // namespace nc
