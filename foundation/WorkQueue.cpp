#include "foundation/WorkQueue.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "platform/AbortSignal.h"
#include "platform/Exception.h"

namespace nc {

namespace {
thread_local size_t currentWorker = 0;
}  // namespace

size_t TWorkQueue::CurrentWorker() { return currentWorker; }

std::string TWorkResult::FailureMessage() const { return nc::FailureMessage(Failure); }

TWorkQueue::TWorkQueue(TWorkQueueOptions Options, TMainLoop* Loop, IClock& Clock)
    : options_(std::move(Options)),
      loop_(Loop),
      clock_(Clock),
      abort_(std::make_shared<TAbortSignal>()),
      life_(std::make_shared<TLife>()),
      shares_(options_.Shares.size()),
      count_(std::clamp<size_t>(options_.Threads, 1, 256)) {
    workers_.reserve(count_);
    if (options_.OnDemand) return;
    std::lock_guard lock(lock_);
    for (size_t i = 0; i < count_; ++i) startWorker();
    idle_.assign(workers_.size(), nullptr);
    for (size_t i = 0; i < workers_.size(); ++i) idle_[i] = workers_[i].get();
}

// Under the lock; never once the stop was asked for, so the workers that end are all there are.
void TWorkQueue::startWorker() {
    const size_t i = workers_.size();
    workers_.push_back(std::make_unique<TWorker>(clock_));
    started_.fetch_add(1);
    TWorker* worker = workers_.back().get();
    worker->thread = std::jthread([this, i, worker] {
        currentWorker = i;
        pthread_setname_np(pthread_self(), options_.Name.substr(0, 15).c_str());
        worker->loop.adoptThread();
        worker->loop.run();
        if (ended_.fetch_add(1) + 1 == started_.load() && options_.OnEnded) options_.OnEnded();
    });
}

TWorkQueue::~TWorkQueue() { Stop(); }

// ---- keys and ready lists (under the lock) ---------------------------------------------------------

void TWorkQueue::list(const TKeyPtr& key) {
    key->listed = true;
    (key->urgent.empty() ? ready_ : urgentReady_).push_back(key);
}

void TWorkQueue::unlist(TKey* key) {
    auto same = [key](const TKeyPtr& k) { return k.get() == key; };
    std::erase_if(urgentReady_, same);
    std::erase_if(ready_, same);
    key->listed = false;
}

void TWorkQueue::forget(const TKeyPtr& key) {
    if (key->busy || !key->empty()) return;
    if (key->listed) unlist(key.get());
    auto it = keys_.find(key->id);
    if (it != keys_.end() && it->second == key) keys_.erase(it);
}

bool TWorkQueue::workerToWake() const {
    return !idle_.empty() || (options_.OnDemand && !stopping_ && workers_.size() < count_);
}

// False when no worker is free for the work and none may start.
bool TWorkQueue::wakeOne() {
    if (!workerToWake()) return false;
    if (idle_.empty()) {
        startWorker();
        idle_.push_back(workers_.back().get());
    }
    TWorker* w = idle_.back();
    idle_.pop_back();
    w->woken = true;
    ++waking_;
    w->loop.post([this, w] { pump(*w); });
    return true;
}

// A worker whose job has ended looks for the next one at once: a job posted before it does needs
// no other worker woken or started. Under the lock.
void TWorkQueue::comingBack(TWorker& worker) {
    worker.woken = true;
    ++waking_;
}

void TWorkQueue::wakeAll() {
    while (!idle_.empty()) wakeOne();
}

TWorkQueue::TShareRefs TWorkQueue::sharesOf(const TWork& job) {
    TShareRefs refs;
    if (job.Share) refs.fixed = {&shares_[job.Share - 1], &options_.Shares[job.Share - 1]};
    if (!job.ShareName.empty()) refs.named = {&named_[job.ShareName], &options_.NamedShare};
    return refs;
}

bool TWorkQueue::TShareRefs::RunsAllItMay() const {
    for (const TShareRef* r : {&fixed, &named})
        if (r->count && r->count->running >= r->limits->Running) return true;
    return false;
}

bool TWorkQueue::TShareRefs::HoldsAllItMay() const {
    for (const TShareRef* r : {&fixed, &named})
        if (r->count && (r->count->waiting >= r->limits->Waiting ||
                         (r->limits->Held && r->count->waiting + r->count->running >= r->limits->Held)))
            return true;
    return false;
}

bool TWorkQueue::TShareRefs::AnyWaiting() const {
    return (fixed.count && fixed.count->waiting > 0) || (named.count && named.count->waiting > 0);
}

namespace {
void addTo(size_t& count, int delta) { count = delta < 0 ? count - size_t(-delta) : count + size_t(delta); }
}  // namespace

void TWorkQueue::TShareRefs::AddWaiting(int delta) {
    for (TShareRef* r : {&fixed, &named})
        if (r->count) addTo(r->count->waiting, delta);
}

void TWorkQueue::TShareRefs::AddRunning(int delta) {
    for (TShareRef* r : {&fixed, &named})
        if (r->count) addTo(r->count->running, delta);
}

void TWorkQueue::settle(const TWork& job) {
    if (job.ShareName.empty()) return;
    auto it = named_.find(job.ShareName);
    if (it != named_.end() && it->second.running == 0 && it->second.waiting == 0) named_.erase(it);
}

void TWorkQueue::calm() {
    if (waiting_ == 0 && !stopping_ && hurried_.exchange(false)) hurry_.Clear();
}

bool TWorkQueue::late(const TWork& job, int64_t now) const {
    return (job.StartBy != 0 && now > job.StartBy) || (draining_ && now > drainUntil_);
}

namespace {
// In its key's urgent lane.
bool goesFirst(const TWork& job) { return job.Urgent || job.Privileged; }
}  // namespace

// The first job of the oldest ready key that may start now; keys with an urgent job first.
TWorkQueue::TKeyPtr TWorkQueue::take(TWork& job) {
    for (auto* list : {&urgentReady_, &ready_}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            TKeyPtr key = *it;
            std::deque<TWork>& lane = key->head();
            TShareRefs shares = sharesOf(lane.front());
            if (shares.RunsAllItMay()) continue;
            list->erase(it);
            key->listed = false;
            key->busy = true;
            job = std::move(lane.front());
            lane.pop_front();
            --waiting_;
            ++running_;
            shares.AddWaiting(-1);
            shares.AddRunning(1);
            calm();
            return key;
        }
    }
    return nullptr;
}

template <class F>
void TWorkQueue::eachWaiting(F&& f) {
    auto lanes = [&](TKey& key) {
        for (auto* lane : {&key.urgent, &key.normal})
            for (auto j = lane->begin(); j != lane->end();)
                j = f(*lane, j);
    };
    for (auto& [id, key] : keys_) lanes(*key);
}

void TWorkQueue::dropAll(std::vector<TWork>& dropped) {
    eachWaiting([&](std::deque<TWork>& lane, std::deque<TWork>::iterator j) {
        sharesOf(*j).AddWaiting(-1);
        settle(*j);
        dropped.push_back(std::move(*j));
        return lane.erase(j);
    });
    for (TWork& job : privilegedRoomWaits_) dropped.push_back(std::move(job));
    privilegedRoomWaits_.clear();
    for (auto& [share, jobs] : roomWaitsByShare_)
        for (TWork& job : jobs) dropped.push_back(std::move(job));
    roomWaitsByShare_.clear();
    waitingForRoom_ = 0;
    dropped_ += dropped.size();
    waiting_ = 0;
    urgentReady_.clear();
    ready_.clear();
    std::erase_if(keys_, [](const auto& k) { return !k.second->busy; });
    for (auto& [id, key] : keys_) key->listed = false;
}

// ---- posting ---------------------------------------------------------------------------------------

// Others' jobs leave the reserve's places free; a privileged one is refused for no other's load.
bool TWorkQueue::fits(const TWork& job) {
    if (job.Privileged) return waiting_ + running_ < options_.Total;
    const size_t places = options_.Total - std::min(options_.Reserve, options_.Total);
    if (waiting_ + running_ >= places || sharesOf(job).HoldsAllItMay()) return false;
    if (options_.PerKey == 0) return false;
    auto it = job.Key.empty() ? keys_.end() : keys_.find(job.Key);
    return it == keys_.end() || it->second->size() < options_.PerKey;
}

bool TWorkQueue::waitForRoom(TWork& job) {
    settle(job);  // its share was only looked at
    if (!job.WaitForRoom) return false;
    if (job.Privileged) {
        if (privilegedRoomWaits_.size() >= options_.MaxWaitingForRoom) return false;
        privilegedRoomWaits_.push_back(std::move(job));
    } else {
        if (waitingForRoom_ - privilegedRoomWaits_.size() >= options_.MaxWaitingForRoom) return false;
        roomWaitsByShare_[job.ShareName].push_back(std::move(job));
    }
    ++waitingForRoom_;
    return true;
}

bool TWorkQueue::sweepFor(const TWork& job) {
    if (job.StartBy == 0 || !loop_ || sweepWanted_) return false;
    sweepWanted_ = true;
    return true;
}

bool TWorkQueue::admit(TWork job) {
    TShareRefs shares = sharesOf(job);
    // A job without a key gets one no caller's key can be.
    const std::string id = job.Key.empty() ? std::string(1, '\0') + std::to_string(++unnamed_) : job.Key;
    TKeyPtr& slot = keys_[id];
    if (!slot) {
        slot = std::make_shared<TKey>();
        slot->id = id;
    }
    const TKeyPtr key = slot;
    const bool urgent = goesFirst(job);
    const bool firstUrgent = urgent && key->urgent.empty();
    const bool sweepNeeded = sweepFor(job);
    (urgent ? key->urgent : key->normal).push_back(std::move(job));
    ++waiting_;
    shares.AddWaiting(1);
    // Waiting behind keys that only have their own work: an urgent job moves it ahead.
    if (!key->busy && (!key->listed || firstUrgent)) {
        if (key->listed) unlist(key.get());
        list(key);
        // A wake costs the poster a system call and the woken thread's CPU an interrupt: none
        // for a job its share keeps waiting (a worker of the share takes it when its job ends)
        // or that a worker woken already will reach first.
        const bool held = shares.RunsAllItMay();
        const bool workerFor =
            held ? workerToWake() : (waking_ >= urgentReady_.size() + ready_.size() || wakeOne());
        if (!workerFor && !hurried_.exchange(true)) hurry_.Signal();
    }
    return sweepNeeded;
}

// Privileged jobs first, in the order they came. Then the shares take turns, one job each, from
// the one after the share served last: room that comes one place at a time goes round them, and
// no share that floods keeps another's behind all of its own.
bool TWorkQueue::admitWaitingForRoom() {
    bool sweepNeeded = false;
    while (!privilegedRoomWaits_.empty() && fits(privilegedRoomWaits_.front())) {
        sweepNeeded = admit(std::move(privilegedRoomWaits_.front())) || sweepNeeded;
        privilegedRoomWaits_.pop_front();
        --waitingForRoom_;
    }
    for (bool admitted = true; admitted && !roomWaitsByShare_.empty();) {
        admitted = false;
        auto it = roomWaitsByShare_.upper_bound(roomTurnShare_);
        for (size_t left = roomWaitsByShare_.size(); left > 0; --left) {
            if (it == roomWaitsByShare_.end()) it = roomWaitsByShare_.begin();
            std::deque<TWork>& jobs = it->second;
            if (fits(jobs.front())) {
                roomTurnShare_ = it->first;
                sweepNeeded = admit(std::move(jobs.front())) || sweepNeeded;
                jobs.pop_front();
                --waitingForRoom_;
                admitted = true;
            } else {
                settle(jobs.front());  // its share was only looked at
            }
            it = jobs.empty() ? roomWaitsByShare_.erase(it) : std::next(it);
        }
    }
    return sweepNeeded;
}

bool TWorkQueue::Post(TWork Work) {
    bool sweepNeeded = false;
    {
        std::lock_guard lock(lock_);
        if (stopping_ || Work.Share > shares_.size()) return false;
        // The jobs of its share (or privileged ones) that wait for room go first.
        const bool behind = Work.WaitForRoom && (Work.Privileged ? !privilegedRoomWaits_.empty()
                                                                 : roomWaitsByShare_.count(Work.ShareName) > 0);
        if (behind || !fits(Work)) {
            sweepNeeded = sweepFor(Work);
            if (!waitForRoom(Work)) {
                if (sweepNeeded) sweepWanted_ = false;
                return false;
            }
        } else {
            sweepNeeded = admit(std::move(Work));
        }
    }
    if (sweepNeeded) armSweep();
    return true;
}

void TWorkQueue::Drop(const std::string& Key) {
    std::deque<TWork> dropped, droppedUrgent;
    bool sweepNeeded = false;
    {
        std::lock_guard lock(lock_);
        auto ofKey = [&](std::deque<TWork>& jobs) {
            for (auto j = jobs.begin(); j != jobs.end();) {
                if (j->Key != Key) {
                    ++j;
                    continue;
                }
                dropped.push_back(std::move(*j));
                j = jobs.erase(j);
                --waitingForRoom_;
            }
        };
        ofKey(privilegedRoomWaits_);
        for (auto& [share, jobs] : roomWaitsByShare_) ofKey(jobs);
        std::erase_if(roomWaitsByShare_, [](const auto& r) { return r.second.empty(); });
        auto it = keys_.find(Key);
        if (it != keys_.end()) {
            TKeyPtr key = it->second;
            for (auto* lane : {&key->urgent, &key->normal})
                for (TWork& job : *lane) {
                    sharesOf(job).AddWaiting(-1);
                    settle(job);
                }
            waiting_ -= key->size();
            std::move(key->normal.begin(), key->normal.end(), std::back_inserter(dropped));
            key->normal.clear();
            droppedUrgent.swap(key->urgent);
            forget(key);
            sweepNeeded = admitWaitingForRoom();
        }
        calm();
        if (idle()) idleChanged_.notify_all();
    }
    if (sweepNeeded) armSweep();
    // The jobs' captures are released outside the lock.
    for (auto* lane : {&droppedUrgent, &dropped})
        for (TWork& job : *lane)
            if (job.Dropped) job.Dropped();
}

// ---- the workers -----------------------------------------------------------------------------------

// Runs jobs until none may start; then the worker's loop sleeps (and runs the timers of the
// retries it holds) until it is woken again.
void TWorkQueue::pump(TWorker& worker) {
    while (pumpOne(worker)) {
    }
}

bool TWorkQueue::pumpOne(TWorker& worker) {
    TWork job;
    TKeyPtr key;
    bool isLate = false;
    {
        std::lock_guard lock(lock_);
        if (worker.woken) {
            worker.woken = false;
            --waking_;
        }
        key = take(job);
        if (!key) {
            if (stopping_ && waiting_ == 0) worker.loop.quit();
            else idle_.push_back(&worker);
            return false;
        }
        isLate = late(job, clock_.NowMs());
        if (isLate && stopping_) ++dropped_;
    }
    TWorkResult result{.Ran = !isLate};
    int64_t retryMs = -1;
    if (!isLate) {
        try {
            job.Run();
        } catch (...) {
            result.Failure = std::current_exception();
            try {
                if (job.RetryAfter) retryMs = job.RetryAfter(result.Failure);
            } catch (...) {
                retryMs = -1;
            }
        }
    }
    // A job the draining stop let go unrun: its Done will not run.
    if (isLate && job.Dropped && Stopping()) job.Dropped();
    finish(worker, key, std::move(job), std::move(result), retryMs);
    return true;
}

void TWorkQueue::finish(TWorker& worker, const TKeyPtr& key, TWork job, TWorkResult result, int64_t retryMs) {
    bool room = false;
    bool sweepNeeded = false;
    std::function<void(const TWorkResult&)> done;
    {
        std::lock_guard lock(lock_);
        room = waiting_ + running_ >= options_.Total;
        --running_;
        TShareRefs shares = sharesOf(job);
        shares.AddRunning(-1);
        if (retryMs >= 0 && !(stopping_ && !draining_)) {
            // Back at the head of its key, which stays busy until the timer lets it go on.
            shares.AddWaiting(1);
            ++waiting_;
            (goesFirst(job) ? key->urgent : key->normal).push_front(std::move(job));
            auto timer = std::make_shared<TimerId>(0);
            *timer = worker.loop.addTimer(std::max<int64_t>(retryMs, 1), [this, key, &worker, timer] {
                worker.loop.stopTimer(*timer);
                std::lock_guard lock(lock_);
                key->busy = false;
                if (!key->empty() && !key->listed) {
                    list(key);
                    wakeOne();
                }
                forget(key);
            });
            comingBack(worker);
            return;
        }
        key->busy = false;
        bool relisted = false;
        if (!key->empty()) {
            list(key);
            relisted = !sharesOf(key->head().front()).RunsAllItMay();
        } else {
            forget(key);
        }
        // This worker takes the next job itself; an idle one helps when two may start now (the key
        // again, and a job of the share that has just come free).
        if (relisted && shares.AnyWaiting()) wakeOne();
        settle(job);
        sweepNeeded = admitWaitingForRoom();
        if (stopping_ && waiting_ == 0) wakeAll();  // so the idle workers end
        if (idle()) idleChanged_.notify_all();
        if (job.Done && !stopping_) {
            if (loop_) {
                ++undelivered_;
                done_.push_back({std::move(job.Done), std::move(result)});
                if (!delivering_) {
                    delivering_ = true;
                    loop_->post([life = life_, this] {
                        if (life->alive.load()) deliver();
                    });
                }
            } else {
                done = std::move(job.Done);
            }
        }
        room = room && waiting_ + running_ < options_.Total;
        // A Done run here may take its time: then a job posted meanwhile gets a worker of its own.
        if (!done) comingBack(worker);
    }
    if (sweepNeeded) armSweep();
    if (done) done(result);
    if (room && options_.OnRoom) options_.OnRoom();
}

// On the loop: a bounded batch a turn, so a flood of results does not starve the loop's other work.
void TWorkQueue::deliver() {
    std::vector<TFinished> batch;
    {
        std::lock_guard lock(lock_);
        while (!done_.empty() && batch.size() < options_.DonePerTurn) {
            batch.push_back(std::move(done_.front()));
            done_.pop_front();
        }
        if (done_.empty())
            delivering_ = false;
        else
            loop_->post([life = life_, this] {
                if (life->alive.load()) deliver();
            });
    }
    const std::shared_ptr<TLife> life = life_;
    for (TFinished& f : batch) {
        if (!life->alive.load()) return;  // a Done stopped the queue
        {
            std::lock_guard lock(lock_);
            --undelivered_;
        }
        f.done(f.result);
    }
}

// ---- jobs with a start limit -----------------------------------------------------------------------

void TWorkQueue::armSweep() {
    auto arm = [life = life_, this] {
        if (!life->alive.load() || life->sweep) return;
        TMainLoop* loop = loop_;
        life->sweep = loop->addTimer(options_.SweepMs, [life, this, loop] {
            if (life->alive.load()) sweep();
            else loop->stopTimer(life->sweep);
        });
    };
    if (loop_->isLoopThread()) arm();
    else loop_->post(arm);
}

// Jobs that waited past their start limit, taken in or waiting for room, are answered at once,
// not when a worker comes free. The sweep runs on while any job with a limit waits, those that
// the room the late ones left lets in too.
void TWorkQueue::sweep() {
    std::vector<std::function<void(const TWorkResult&)>> expired;
    std::vector<TWork> dropped;  // released outside the lock
    {
        std::lock_guard lock(lock_);
        const int64_t now = clock_.NowMs();
        bool timed = false;
        // True: the job is late, and its Done hears so.
        auto expire = [&](TWork& job) {
            if (job.StartBy == 0 || now <= job.StartBy) {
                timed = timed || job.StartBy != 0;
                return false;
            }
            if (job.Done) expired.push_back(std::move(job.Done));
            dropped.push_back(std::move(job));
            return true;
        };
        eachWaiting([&](std::deque<TWork>& lane, std::deque<TWork>::iterator j) {
            TShareRefs shares = sharesOf(*j);
            if (!expire(*j)) return std::next(j);
            shares.AddWaiting(-1);
            settle(dropped.back());
            --waiting_;
            return lane.erase(j);
        });
        for (auto it = keys_.begin(); it != keys_.end();) {
            TKeyPtr key = (it++)->second;
            forget(key);
        }
        auto expireWaitingForRoom = [&](std::deque<TWork>& jobs) {
            for (auto j = jobs.begin(); j != jobs.end();) {
                if (!expire(*j)) {
                    ++j;
                    continue;
                }
                j = jobs.erase(j);
                --waitingForRoom_;
            }
        };
        expireWaitingForRoom(privilegedRoomWaits_);
        for (auto& [share, jobs] : roomWaitsByShare_) expireWaitingForRoom(jobs);
        std::erase_if(roomWaitsByShare_, [](const auto& r) { return r.second.empty(); });
        // Room that late jobs left: a job with a limit let in now wants the sweep too.
        sweepWanted_ = false;
        if (admitWaitingForRoom()) timed = true;
        sweepWanted_ = timed;
        calm();
        if (!timed) {
            loop_->stopTimer(life_->sweep);
            life_->sweep = 0;
        }
        if (idle()) idleChanged_.notify_all();
    }
    for (auto& done : expired) done(TWorkResult{.Ran = false});
}

// ---- counts ----------------------------------------------------------------------------------------

size_t TWorkQueue::Waiting() const {
    std::lock_guard lock(lock_);
    return waiting_;
}

size_t TWorkQueue::Waiting(const std::string& Key) const {
    std::lock_guard lock(lock_);
    auto it = keys_.find(Key);
    return it == keys_.end() ? 0 : it->second->size();
}

size_t TWorkQueue::Running() const {
    std::lock_guard lock(lock_);
    return running_;
}

size_t TWorkQueue::WaitingForRoom() const {
    std::lock_guard lock(lock_);
    return waitingForRoom_;
}

size_t TWorkQueue::Unfinished() const {
    std::lock_guard lock(lock_);
    return waiting_ + running_ + waitingForRoom_ + undelivered_;
}

bool TWorkQueue::AllPlacesTaken() const {
    std::lock_guard lock(lock_);
    return waiting_ + running_ >= options_.Total;
}

bool TWorkQueue::Stopping() const {
    std::lock_guard lock(lock_);
    return stopping_;
}

bool TWorkQueue::WaitIdle(int64_t timeoutMs) {
    std::unique_lock lock(lock_);
    if (timeoutMs < 0) {
        idleChanged_.wait(lock, [this] { return idle(); });
        return true;
    }
    return idleChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return idle(); });
}

// ---- the stop --------------------------------------------------------------------------------------

void TWorkQueue::RequestStop(int64_t DrainMs) {
    std::vector<TWork> dropped;
    bool fire = false;
    {
        std::lock_guard lock(lock_);
        life_->alive.store(false);
        done_.clear();
        undelivered_ = 0;
        if (!stopping_ || (draining_ && DrainMs <= 0)) {
            stopping_ = true;
            if (DrainMs > 0) {
                draining_ = true;
                drainUntil_ = clock_.NowMs() + DrainMs;
            } else {
                draining_ = false;
                dropAll(dropped);
                fire = true;
            }
        }
        if (loop_ && life_->sweep && loop_->isLoopThread()) {
            loop_->stopTimer(life_->sweep);
            life_->sweep = 0;
        }
        if (waiting_ == 0) wakeAll();
        if (idle()) idleChanged_.notify_all();
    }
    // Jobs that hold their worker give it back.
    if (!hurried_.exchange(true)) hurry_.Signal();
    if (fire) abort_->Fire();
    for (TWork& job : dropped)
        if (job.Dropped) job.Dropped();
    // The jobs' captures are released outside the lock.
}

size_t TWorkQueue::Join() {
    for (auto& w : workers_)
        if (w->thread.joinable()) w->thread.join();
    std::lock_guard lock(lock_);
    return std::exchange(dropped_, 0);
}

}  // namespace nc
