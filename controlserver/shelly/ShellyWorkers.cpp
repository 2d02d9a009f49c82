/*
 * Runs Shelly jobs on two work queues and makes their HTTP calls. Post picks the queue by the
 * job's kind; the private post wraps the job's Run so that, on whichever worker takes it, it is
 * given that worker's own fetcher. The HTTP fetcher reports a failed call as a reply with status 0
 * instead of letting the exception out into Run. No lock guards the fetcher slots, because each is
 * reached only through the index of the worker running the job.
 */
#include "controlserver/shelly/ShellyWorkers.h"

#include <algorithm>
#include <fmt/format.h>

#include "foundation/ServiceSocket.h"
#include "platform/AbortSignal.h"
#include "platform/HttpTransport.h"

namespace nc {

// ---- HTTP --------------------------------------------------------------------------------------------

namespace {

class THttpShellyFetcher final : public IShellyFetcher {
public:
    explicit THttpShellyFetcher(std::shared_ptr<TAbortSignal> abort) : abort_(std::move(abort)) {}

    TShellyReply Get(const std::string& url, int64_t timeoutMs, const std::shared_ptr<TAbortSignal>& abort) override {
        TShellyReply reply;
        // Zero and negative time-outs become 1 ms, and a value such as 5000000000 becomes
        // 2147483647 instead of wrapping in the cast.
        const int32_t limit = int32_t(std::clamp<int64_t>(timeoutMs, 1, INT32_MAX));
        THttpRequest r;
        r.Listeners = ConfiguredPeerListeners();
        r.URL = url;
        r.ConnectTimeout = r.SendTimeout = r.ReceiveTimeout = limit;
        r.TotalTimeout = limit;
        r.Redirects = rbNever;
        r.Abort = abort ? abort : abort_;
        try {
            transport_.Open(r);
            std::string body, block;
            while (transport_.Read(block)) {
                // Tested before the block is added: 65000 bytes held and 600 more make 65600, over
                // 65536, and the call fails, while exactly 65536 pass. StatusCode is still 0 here,
                // which marks the failure.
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

namespace {
constexpr size_t LookupShare = 1;

// A limit of 0 threads still gives one worker. Unless set, the look-ups' share is a quarter of the
// threads: 8 give 2, while 2 give 2 / 4 = 0, raised to 1.
TWorkQueueOptions queueOptions(TShellyWorkers::TLimits limits) {
    const size_t threads = std::max<size_t>(limits.Threads, 1);
    return {.Name = "Shelly worker",
            .Threads = threads,
            .PerKey = limits.PerKey,
            .Total = limits.Total,
            .Shares = {{.Running = limits.LookupsRunning ? limits.LookupsRunning : std::max<size_t>(threads / 4, 1),
                        .Waiting = limits.LookupsQueued}}};
}
TWorkQueueOptions checkOptions(TShellyWorkers::TLimits limits) {
    return {.Name = "Shelly check", .Threads = std::max<size_t>(limits.Checks, 1), .PerKey = 1,
            .Total = limits.Total, .OnDemand = true};
}
}  // namespace

// The fetcher lists use the same minimum of one as the queues' thread counts. The two must stay in
// step, since post indexes the lists by worker number.
TShellyWorkers::TShellyWorkers(TMainLoop& Loop, IClock& Clock, TLimits Limits, TShellyFetcherFactory Fetcher)
    : factory_(Fetcher ? std::move(Fetcher) : MakeHttpShellyFetcher),
      fetchers_(std::max<size_t>(Limits.Threads, 1)),
      checkFetchers_(std::max<size_t>(Limits.Checks, 1)),
      queue_(queueOptions(Limits), &Loop, Clock),
      checks_(checkOptions(Limits), &Loop, Clock) {}

bool TShellyWorkers::Post(TShellyJob Job) {
    if (Job.Kind == TShellyJobKind::Check) return post(checks_, checkFetchers_, std::move(Job));
    return post(queue_, fetchers_, std::move(Job));
}

bool TShellyWorkers::post(TWorkQueue& queue, std::vector<std::unique_ptr<IShellyFetcher>>& fetchers, TShellyJob Job) {
    auto run = [this, &queue, &fetchers, run = std::move(Job.Run)] {
        std::unique_ptr<IShellyFetcher>& fetcher = fetchers[TWorkQueue::CurrentWorker()];
        // The factory is called on the worker, so several workers may be inside it at once; a
        // factory passed in has to bear that.
        if (!fetcher) fetcher = factory_(queue.AbortSignal());
        run(*fetcher);
    };
    std::function<void(const TWorkResult&)> done;
    if (Job.Done) done = [done = std::move(Job.Done)](const TWorkResult& result) { done(result.Ran); };
    return queue.Post({.Key = std::move(Job.Key),
                        .StartBy = Job.StartBy,
                        .Share = Job.Kind == TShellyJobKind::Lookup ? LookupShare : 0,
                        .Run = std::move(run),
                        .Done = std::move(done)});
}

}  // namespace nc
