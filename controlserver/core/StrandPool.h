#pragma once
// A bounded pool of threads that runs strands. A strand runs its jobs one at a time in the order
// they came, except that urgent jobs go before the others still waiting, and a strand with an
// urgent job goes before the strands that have none; it occupies at most one
// thread at a time, so what its jobs share needs no lock. A strand whose job waits on a device holds
// one thread and delays no other strand while threads are free.
//
// The pool's threads sleep on a condition while no strand has work. The abort signal is for the
// HTTP clients the jobs use: Stop fires it, so a call that hangs ends at once and the threads join.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nc {

class TAbortSignal;
class TStrandPool;

class TStrand : public std::enable_shared_from_this<TStrand> {
public:
    // Queues a job; false once the strand is closed or the pool stopped (the job is then dropped).
    bool Post(std::function<void()> Job, bool Urgent = false);
    // Drops the jobs still waiting and refuses new ones; the job under way runs to its end.
    void Close();
    size_t Waiting() const;

private:
    friend class TStrandPool;
    explicit TStrand(TStrandPool& Pool) : pool_(Pool) {}

    TStrandPool& pool_;
    // Guarded by the pool's lock.
    std::deque<std::function<void()>> urgent_, jobs_;
    bool running_ = false;  // a thread runs one of its jobs
    bool ready_ = false;    // it waits in the pool's ready list
    bool closed_ = false;
};

class TStrandPool {
public:
    TStrandPool(std::string Name, int Threads);
    ~TStrandPool();
    TStrandPool(const TStrandPool&) = delete;
    TStrandPool& operator=(const TStrandPool&) = delete;

    std::shared_ptr<TStrand> NewStrand();
    const std::shared_ptr<TAbortSignal>& AbortSignal() const { return abort_; }
    int Threads() const { return int(threads_.size()); }

    // Fires the abort signal, drops every waiting job and joins the threads; the jobs under way
    // end first. Jobs posted afterwards are refused.
    void Stop();

private:
    friend class TStrand;
    void run(std::stop_token stop);

    const std::string name_;
    std::shared_ptr<TAbortSignal> abort_;
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<std::shared_ptr<TStrand>> urgentReady_, ready_;  // strands with an urgent job first
    std::vector<std::weak_ptr<TStrand>> strands_;  // for Stop
    bool stopped_ = false;
    std::vector<std::jthread> threads_;
};

}  // namespace nc
