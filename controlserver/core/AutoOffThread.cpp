/*
 * Runs a timer loop on its own thread: each round asks for the endpoints that are due, deals with
 * them one by one, then works through earlier switch-offs that failed. The time-out is removed
 * before the switch is tried, so from then on retries_ holds the only note of unfinished work.
 * retries_ and reported_ have no lock because the loop's thread alone touches them. A stop comes
 * in through an atomic flag and the abort signal, and EStopped carries it up to round past the
 * handlers for std::exception, from which it does not derive.
 */
#include "controlserver/core/AutoOffThread.h"

#include <pthread.h>

#include <fmt/printf.h>

#include "controlserver/core/ServerLog.h"
#include "foundation/KVXWServices.h"
#include "model/DBServerProcs.h"
#include "model/RecordHelpers.h"
#include "model/generated/ServiceClients.h"
#include "platform/AbortSignal.h"
#include "platform/FormatSettings.h"
#include "platform/HttpTransport.h"

namespace nc {

namespace {

using T = EndpointValueType;

// The stop came: the round ends without a word.
struct EStopped {};

class TAutoOffServices final : public IAutoOffServices {
public:
    TAutoOffServices()
        : abort_(std::make_shared<TAbortSignal>()),
          DBServer(CreateDataServiceProxy()),
          ControlServer(CreateControlServiceProxy()) {
        // Both clients share one signal, so a single Fire reaches whichever of them has a call
        // under way.
        DBServer->Abort = abort_;
        ControlServer->Abort = abort_;
    }
    std::vector<DB_Endpoint> GetEndpointsToTurnOff() override { return DBServer->GetEndpointsToTurnOff(); }
    DB_DateTime GetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType) override {
        return DBServer->GetEndpointValueDateTime(EndpointID, ValueType);
    }
    bool GetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType) override {
        return DBServer->GetEndpointValueBoolean(EndpointID, ValueType);
    }
    bool EndpointHasValue(int32_t EndpointID, EndpointValueType ValueType) override {
        return DBServer->EndpointHasValue(EndpointID, ValueType);
    }
    bool RemoveEndpointValue(int32_t EndpointID, EndpointValueType ValueType) override {
        return DBServer->RemoveEndpointValue(EndpointID, ValueType);
    }
    bool SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) override {
        return DBServer->SetEndpointValueBoolean(EndpointID, ValueType, Value);
    }
    bool SwitchEndpoint(int32_t EndpointID, bool TurnOn) override { return ControlServer->SwitchEndpoint(EndpointID, TurnOn); }
    void Abort() override { abort_->Fire(); }

private:
    std::shared_ptr<TAbortSignal> abort_;
    std::unique_ptr<NCDataService_ClientProxy> DBServer;
    std::unique_ptr<NCControlService_ClientProxy> ControlServer;
};

// The database server is not there (yet, or for a while): nothing to tell anyone.
bool unreachable(const std::exception& e) {
    // Any other exception type gives a null pointer here, counts as reachable and is therefore
    // logged.
    auto* transport = dynamic_cast<const EWebServiceTransport*>(&e);
    return transport && (transport->Code == whCannotConnect || transport->Code == whTimeout);
}

}  // namespace

std::unique_ptr<IAutoOffServices> CreateAutoOffServices() { return std::make_unique<TAutoOffServices>(); }

TAutoOffThread::TAutoOffThread(std::unique_ptr<IAutoOffServices> Services, IClock& Clock, TAutoOffOptions Options)
    : services_(std::move(Services)), clock_(Clock), options_(std::move(Options)), loop_(Clock) {
    thread_ = std::jthread([this] {
        pthread_setname_np(pthread_self(), "AutoOff");
        // loop_ was constructed on the creating thread, so this one takes it over before adding
        // the timer and running it.
        loop_.adoptThread();
        timer_ = loop_.addTimer(
            options_.RoundMs,
            [this] {
                round();
                // Counts the interval anew from the end of the round: with RoundMs 1000, a round
                // of 300 ms puts the starts 1300 ms apart.
                loop_.setInterval(timer_, options_.RoundMs);
                rounds_.fetch_add(1);
                rounds_.notify_all();
            },
            0);
        loop_.run();
    });
}

TAutoOffThread::~TAutoOffThread() { Stop(); }

void TAutoOffThread::Stop() {
    // The flag goes up before the abort, so that the exception of a call cut short is taken for
    // the stop and neither logged nor retried.
    stopping_.store(true);
    services_->Abort();
    loop_.quit();
    if (thread_.joinable()) thread_.join();
}

void TAutoOffThread::WaitForRounds(uint64_t Count) const {
    // wait returns once the count differs from the value just read, so a round that ends between
    // the load and the wait is not missed.
    for (uint64_t done = rounds_.load(); done < Count; done = rounds_.load()) rounds_.wait(done);
}

void TAutoOffThread::log(const std::string& text) const {
    if (options_.Log) options_.Log(text);
    else ServerLog(text);
}

void TAutoOffThread::checkStop() const {
    if (stopping_.load()) throw EStopped{};
}

void TAutoOffThread::round() {
    try {
        checkStop();
        std::vector<DB_Endpoint> due = services_->GetEndpointsToTurnOff();
        for (const DB_Endpoint& e : due) {
            checkStop();
            // Read before the removal below, which takes the value away. The current time next to
            // it serves the log line only; retries run on clock_.
            const TDateTime scheduled = DBDateTimeToDateTime(services_->GetEndpointValueDateTime(e.EndpointID, T::evtOffTimeout));
            const TDateTime now = options_.NowUTC ? options_.NowUTC() : NowUTC();
            log("Off timeout reached for endpoint \"" + e.Description + "\". Scheduled UTC date/time: " +
                DateTimeToStr(scheduled) + ", current UTC date/time: " + DateTimeToStr(now));
            checkStop();
            // If this raises, the switch has not been tried and the endpoint still has its
            // time-out for a later round.
            services_->RemoveEndpointValue(e.EndpointID, T::evtOffTimeout);
            // A new time-out has passed: what was left of the previous one is over.
            retries_.erase(e.EndpointID);
            checkStop();
            if (e.EndpointType == IASZoneEndpointType) services_->SetEndpointValueBoolean(e.EndpointID, T::evtIASZoneState, false);
            else switchOff(e.EndpointID, e.Description, 1);
        }
        // Comes after the new time-outs, whose handling has already dropped the retries they
        // replace.
        retryDue();
        reported_.clear();
    } catch (const EStopped&) {
    } catch (const std::exception& e) {
        report(e);
    }
}

// Attempt is the number of this try. With Retries 2, a failed try 1 books try 2 and a failed try 2
// books try 3; when that fails, 3 <= 2 is false and the log says "after 3 attempts".
void TAutoOffThread::switchOff(int32_t EndpointID, const std::string& Description, int Attempt) {
    std::string failure;
    try {
        if (services_->SwitchEndpoint(EndpointID, false)) {
            retries_.erase(EndpointID);
            return;
        }
        failure = "the device did not confirm it";
    } catch (const std::exception& e) {
        if (stopping_.load()) throw EStopped{};
        failure = e.what();
    }
    if (Attempt <= options_.Retries) {
        retries_[EndpointID] = TRetry{Description, clock_.NowMs() + options_.RetryMs, Attempt + 1};
        return;
    }
    // Description must not refer into retries_, since this erase would destroy it before the log
    // line uses it; retryDue passes its own copy.
    retries_.erase(EndpointID);
    log(fmt::sprintf("Endpoint \"%s\" could not be switched off after %d attempts: %s", Description, Attempt, failure));
}

void TAutoOffThread::retryDue() {
    const int64_t now = clock_.NowMs();
    // Copied out first, because switchOff inserts and erases in retries_ while the due ones are
    // worked through.
    std::vector<std::pair<int32_t, TRetry>> due;
    for (const auto& [id, retry] : retries_)
        if (retry.DueMs <= now) due.emplace_back(id, retry);
    for (const auto& [id, retry] : due) {
        // An exception from the two queries below ends the round with the entry still in place and
        // due, so the next round takes it up again.
        checkStop();
        // Off by other means, or on again with a time-out of its own: nothing is left to do.
        if (services_->EndpointHasValue(id, T::evtOffTimeout) || !services_->GetEndpointValueBoolean(id, T::evtOn)) {
            retries_.erase(id);
            continue;
        }
        checkStop();
        switchOff(id, retry.Description, retry.Attempt);
    }
}

void TAutoOffThread::report(const std::exception& e) {
    if (stopping_.load() || unreachable(e)) return;
    // insert tells whether the message is new, so a fault repeated every round gives one line
    // until round clears the set.
    if (reported_.insert(e.what()).second) log(std::string("Auto-off: ") + e.what());
}

}  // namespace nc
