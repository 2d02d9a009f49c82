#include "foundation/web/WebCore.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

#include "platform/Process.h"

namespace nc {

TWebCore::TWebCore(TWebServer& server, std::shared_ptr<TWebSettings> settings, TWebListeners listeners)
    : server(server),
      settings(std::move(settings)),
      mainLoop(this->settings->mainLoop),
      clock(this->settings->clock),
      limits(this->settings->limits),
      listeners(std::move(listeners)) {}

void TWebCore::Start() {
    admission.SetBudget(AdmissionBudget(limits.MaxConnections, limits.MaxConnectionsPerAddress,
                                        limits.DescriptorLimit ? limits.DescriptorLimit : OpenFileLimit()));
    const size_t requestThreads = size_t(std::max(1, limits.RequestThreads));
    const size_t offLoopThreads = size_t(std::max(1, limits.OffLoopThreads));
    requests = std::make_unique<TWorkQueue>(TWorkQueueOptions{
        .Name = "web-request",
        .Threads = requestThreads,
        // Complete requests waiting for a thread, beyond those the threads run.
        .Total = limits.MaxQueuedRequests + requestThreads,
        .OnDemand = true,
    });
    // Requests for peers count those that run too: a burst of them may not fill the queue before
    // the threads take their first ones. One kind holds half the places at most.
    const size_t offLoopPlaces = limits.MaxQueuedOffLoop + offLoopThreads;
    offLoop = std::make_unique<TWorkQueue>(TWorkQueueOptions{
        .Name = "web-peer",
        .Threads = offLoopThreads,
        .Total = offLoopPlaces,
        .NamedShare = {.Running = std::max<size_t>(1, offLoopThreads / 2),
                       .Waiting = offLoopPlaces,
                       .Held = std::max<size_t>(1, offLoopPlaces / 2)},
        .OnDemand = true,
    });
    size_t count = size_t(limits.IoThreads);
    if (limits.IoThreads <= 0) {
        cpu_set_t cpus;
        count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? size_t(CPU_COUNT(&cpus)) : 1;
        // Writes queue on the main loop: a loop that waits for a CPU holds every one of them.
        if (mainLoop && count > 1) --count;
    }
    count = std::clamp<size_t>(count, 1, MaxShards);
    for (size_t i = 0; i < count; ++i) {
        shards.push_back(std::make_unique<TIoShard>());
        shards.back()->index = i;
    }
    // The first loop accepts and hands connections to the others: they run before it does.
    for (size_t i = count; i-- > 0;) {
        TIoShard& shard = *shards[i];
        std::promise<void> ready;
        std::future<void> started = ready.get_future();
        shard.thread = std::jthread([this, &shard, &ready] { LoopThreadBody(shard, ready); });
        started.get();
    }
}

void TWebCore::Stop() {
    // What waits is dropped (its connection closes with the loop); a request thread lingering on
    // its connection gives it back.
    requests->RequestStop();
    offLoop->RequestStop();
    stopping = true;
    auto busy = [this] {
        return onMain.load() > 0 || runningOnIoLoops.load() > 0 || !requests->Finished() || !offLoop->Finished();
    };
    if (mainLoop && mainLoop->isLoopThread()) {
        // Request threads may be waiting for this thread to run their actions.
        while (busy()) mainLoop->runOnce(10);
    } else {
        while (onMain.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    requests->Join();
    offLoop->Join();
    // The accepting loop first: it hands connections to the others.
    for (auto& shard : shards) {
        {
            std::lock_guard lock(shard->loopLock);
            if (shard->loop) shard->loop->quit();
        }
        if (shard->thread.joinable()) shard->thread.join();
    }
}

bool TWebCore::Post(uint64_t id, std::function<void()> work) { return shards[id & ShardMask]->Post(std::move(work)); }

size_t TWebCore::CountInLoop(TWebConnection::TState state) {
    size_t total = 0;
    for (auto& shard : shards) {
        auto count = std::make_shared<std::promise<size_t>>();
        std::future<size_t> counted = count->get_future();
        TIoShard* owner = shard.get();
        if (!owner->Post([owner, count, state] {
                size_t n = 0;
                for (const auto& [id, c] : owner->connections) n += c->state == state;
                count->set_value(n);
            }))
            continue;
        try {
            total += counted.get();
        } catch (const std::future_error&) {
            // the loop stopped first
        }
    }
    return total;
}

}  // namespace nc
