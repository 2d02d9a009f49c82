#include "controlserver/shelly/ShellyWorkers.h"

#include <pthread.h>

#include <algorithm>
#include <fmt/format.h>

#include "platform/AbortSignal.h"
#include "platform/HttpTransport.h"

namespace nc {

// ---- HTTP --------------------------------------------------------------------------------------------

namespace {

class THttpShellyFetcher final : public IShellyFetcher {
public:
    explicit THttpShellyFetcher(std::shared_ptr<TAbortSignal> abort) : abort_(std::move(abort)) {}

    TShellyReply Get(const std::string& url, int64_t timeoutMs) override {
        TShellyReply reply;
        const int32_t limit = int32_t(std::clamp<int64_t>(timeoutMs, 1, INT32_MAX));
        THttpRequest r;
        r.URL = url;
        r.ConnectTimeout = r.SendTimeout = r.ReceiveTimeout = limit;
        r.TotalTimeout = limit;
        r.Redirects = rbNever;
        r.Abort = abort_;
        try {
            transport_.Open(r);
            std::string body, block;
            while (transport_.Read(block)) {
                if (body.size() + block.size() > ShellyMaxBody) {
                    transport_.Close();
                    reply.Data = fmt::format("The response is larger than {} bytes", ShellyMaxBody);
                    return reply;
                }
                body += block;
            }
            reply.StatusCode = transport_.Head().StatusCode;
            reply.Data = std::move(body);
        } catch (const std::exception& e) {
            transport_.Close();
            reply.StatusCode = 0;
            reply.Data = e.what();
        }
        return reply;
    }

private:
    std::shared_ptr<TAbortSignal> abort_;
    THttpTransport transport_;
};

}  // namespace

std::unique_ptr<IShellyFetcher> MakeHttpShellyFetcher(std::shared_ptr<TAbortSignal> Abort) {
    return std::make_unique<THttpShellyFetcher>(std::move(Abort));
}

// ---- the pool ----------------------------------------------------------------------------------------

TShellyWorkers::TShellyWorkers(TMainLoop& Loop, IClock& Clock, TLimits Limits, TShellyFetcherFactory Fetcher)
    : loop_(Loop), clock_(Clock), limits_(Limits), abort_(std::make_shared<TAbortSignal>()) {
    limits_.Threads = std::max<size_t>(limits_.Threads, 1);
    if (limits_.LookupsRunning == 0) limits_.LookupsRunning = std::max<size_t>(limits_.Threads / 4, 1);
    if (!Fetcher) Fetcher = MakeHttpShellyFetcher;
    for (size_t i = 0; i < limits_.Threads; ++i)
        threads_.emplace_back([this, Fetcher] {
            pthread_setname_np(pthread_self(), "Shelly worker");
            std::unique_ptr<IShellyFetcher> fetcher = Fetcher(abort_);
            work(*fetcher);
        });
}

TShellyWorkers::~TShellyWorkers() { Stop(); }

bool TShellyWorkers::mayStart(const TShellyJob& job) const {
    return job.Kind != TShellyJobKind::Lookup || lookupsRunning_ < limits_.LookupsRunning;
}

bool TShellyWorkers::Post(TShellyJob Job) {
    {
        std::lock_guard lock(lock_);
        if (stopping_ || waiting_ + running_ >= limits_.Total) return false;
        const bool lookup = Job.Kind == TShellyJobKind::Lookup;
        if (lookup && lookupsWaiting_ >= limits_.LookupsQueued) return false;
        TKey& key = keys_[Job.Key];
        if (key.Jobs.size() >= limits_.PerKey) return false;
        const bool timed = Job.StartBy != 0;
        const std::string name = Job.Key;
        key.Jobs.push_back(std::move(Job));
        ++waiting_;
        if (lookup) ++lookupsWaiting_;
        if (!key.Busy && key.Jobs.size() == 1) ready_.push_back(name);
        if (timed && !sweepTimer_) sweepTimer_ = loop_.addTimer(SweepMs, [this] { sweep(); });
    }
    wake_.notify_one();
    return true;
}

// Under the lock: the first job of the oldest ready key that may start now.
bool TShellyWorkers::takeJob(std::unique_lock<std::mutex>&, TShellyJob& job) {
    for (auto it = ready_.begin(); it != ready_.end(); ++it) {
        TKey& key = keys_.at(*it);
        if (!mayStart(key.Jobs.front())) continue;
        job = std::move(key.Jobs.front());
        key.Jobs.pop_front();
        key.Busy = true;
        ready_.erase(it);
        --waiting_;
        ++running_;
        if (job.Kind == TShellyJobKind::Lookup) {
            --lookupsWaiting_;
            ++lookupsRunning_;
        }
        return true;
    }
    return false;
}

void TShellyWorkers::work(IShellyFetcher& fetcher) {
    for (;;) {
        TShellyJob job;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [&] { return stopping_ || takeJob(lock, job); });
            if (stopping_ && !job.Run && !job.Done) return;
        }
        const bool late = job.StartBy != 0 && clock_.NowMs() > job.StartBy;
        if (!late && !stopping_) {
            try {
                job.Run(fetcher);
            } catch (...) {
                // Run reports its own failures; nothing more to tell.
            }
        }
        {
            std::lock_guard lock(lock_);
            --running_;
            if (job.Kind == TShellyJobKind::Lookup) --lookupsRunning_;
            auto it = keys_.find(job.Key);
            if (it != keys_.end()) {
                it->second.Busy = false;
                if (it->second.Jobs.empty())
                    keys_.erase(it);
                else
                    ready_.push_back(job.Key);
            }
        }
        wake_.notify_all();
        finished({std::move(job.Done), !late});
    }
}

void TShellyWorkers::finished(TFinished f) {
    std::lock_guard lock(lock_);
    if (stopping_ || !f.Done) return;
    done_.push_back(std::move(f));
    if (delivering_) return;
    delivering_ = true;
    loop_.post([this] { deliver(); });
}

void TShellyWorkers::deliver() {
    std::vector<TFinished> batch;
    {
        std::lock_guard lock(lock_);
        if (stopping_) return;
        while (!done_.empty() && batch.size() < size_t(DonePerTurn)) {
            batch.push_back(std::move(done_.front()));
            done_.pop_front();
        }
        if (done_.empty())
            delivering_ = false;
        else
            loop_.post([this] { deliver(); });
    }
    for (auto& f : batch) f.Done(f.Ran);
}

// Jobs that waited past their start limit are answered at once, not when a worker comes free.
void TShellyWorkers::sweep() {
    std::vector<std::function<void(bool)>> expired;
    {
        std::lock_guard lock(lock_);
        const int64_t now = clock_.NowMs();
        bool timed = false;
        for (auto it = keys_.begin(); it != keys_.end();) {
            TKey& key = it->second;
            for (auto j = key.Jobs.begin(); j != key.Jobs.end();) {
                if (j->StartBy != 0 && now > j->StartBy) {
                    if (j->Kind == TShellyJobKind::Lookup) --lookupsWaiting_;
                    --waiting_;
                    if (j->Done) expired.push_back(std::move(j->Done));
                    j = key.Jobs.erase(j);
                } else {
                    timed = timed || j->StartBy != 0;
                    ++j;
                }
            }
            if (key.Jobs.empty() && !key.Busy) {
                std::erase(ready_, it->first);
                it = keys_.erase(it);
            } else {
                ++it;
            }
        }
        if (!timed && sweepTimer_) {
            loop_.stopTimer(sweepTimer_);
            sweepTimer_ = 0;
        }
    }
    for (auto& done : expired) done(false);
}

void TShellyWorkers::Stop() {
    {
        std::lock_guard lock(lock_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
        keys_.clear();
        ready_.clear();
        done_.clear();
        waiting_ = lookupsWaiting_ = 0;
        if (sweepTimer_ && loop_.isLoopThread()) loop_.stopTimer(sweepTimer_);
        sweepTimer_ = 0;
    }
    abort_->Fire();
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

size_t TShellyWorkers::Waiting() const {
    std::lock_guard lock(lock_);
    return waiting_;
}

size_t TShellyWorkers::Running() const {
    std::lock_guard lock(lock_);
    return running_;
}

}  // namespace nc
