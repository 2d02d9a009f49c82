#include "dbserver/services/MobileApiService.h"

#include <fmt/printf.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <mutex>
#include <thread>
#include <vector>

#include "dbserver/data/Database.h"
#include "dbserver/data/PermissionCache.h"
#include "dbserver/services/MobileAPIProcs.h"
#include "dbserver/services/NCDataService.h"
#include "dbserver/services/Rights.h"
#include "foundation/KVXWSJsonKVX.h"
#include "foundation/KVXWServices.h"
#include "foundation/ServerProcs.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "foundation/DateTimeUtil.h"
#include "foundation/WebSrv.h"
#include "model/RecordHelpers.h"
#include "model/generated/JsonForms.h"
#include "model/generated/Services.h"
#include "platform/DateTime.h"
#include "platform/MainLoop.h"
#include "platform/Systemd.h"

namespace nc {

namespace {

constexpr const char* kMobileApiVersion = "1.4.1";
// The watcher looks at least this often, so a lost client or a stopping server is noticed.
constexpr int64_t kLongestWatchMs = 1000;

// Runs work against the data service on the main loop, in one transaction, as the server's own
// call (the caller's rights were checked before).
template <class F>
auto onDataService(F work) {
    return InvokeOnMainLoop([&] {
        using R = std::invoke_result_t<F&, INCDataService&>;
        if constexpr (std::is_void_v<R>) {
            RunInTransaction([&] { work(InProcessDataService()); });
        } else {
            R result{};
            RunInTransaction([&] { result = work(InProcessDataService()); });
            return result;
        }
    });
}

TMobileViewer currentViewer() {
    const TWebServiceRequestContext* context = TWebServiceImplementation::GetRequestContext();
    if (!context) return {};
    return {context->UserName, context->Restricted};
}

// One evaluation of a long poll against the home as it is.
struct TEvaluation {
    TMobileAnswer Answer;
    uint64_t Version = 0;
    std::shared_ptr<const TPermissionSnapshot> Permissions;
};

TEvaluation evaluate(TMobilePacketKind kind, const TMobileViewer& viewer, const MB_MobilePacketSerials1& sent) {
    TEvaluation e;
    std::shared_ptr<const TMobileHomeData> home = CurrentMobileHome();
    e.Permissions = PermissionCache().Snapshot();
    e.Version = home->Version;
    e.Answer = BuildMobileAnswer(*home, kind, viewer, *e.Permissions, sent);
    return e;
}

// "NewSerials", then "Data", as the binding writes the out parameters.
TJsonNode replyOf(TMobilePacketKind kind, const TMobileAnswer& answer) {
    TJsonNode result = TJsonNode::object();
    result["NewSerials"] = Write_MB_MobilePacketSerials1(answer.NewSerials);
    result["Data"] = kind == TMobilePacketKind::Packet2 ? Write_MB_MobileDataPacket2(answer.Data2)
                                                        : Write_MB_MobileDataPacket3(answer.Data3);
    return result;
}

TJsonServiceReply packReply(const TJsonNode& result, bool acceptsDeflate) {
    TWSResponseParameters parameters;
    parameters.ContentType = "application/json; charset=utf-8";
    TJsonServiceReply reply;
    TJSonWebServiceServerProxy::WriteResponse(result, parameters, acceptsDeflate, reply);
    return reply;
}

void sendReply(TParkedRequest& parked, const TJsonServiceReply& reply) {
    TWebResponse response;
    response.SetStatusCode(reply.StatusCode);
    response.SetContentType(reply.ContentType);
    response.SetMaxAge(reply.MaxAge);
    response.SetContentEncoding(reply.ContentEncoding);
    response.Write(reply.Body);
    parked.Complete(response);
}

// The parked long polls and the thread that answers them.
class TLongPollWatcher {
public:
    struct TPoll {
        std::shared_ptr<TParkedRequest> Parked;
        TMobileViewer Viewer;
        TMobilePacketKind Kind{};
        MB_MobilePacketSerials1 Sent;
        int64_t Deadline = 0;  // millisecond tick
        bool AcceptsDeflate = false;
        uint32_t Seen = 0;     // the change counter before its last evaluation
        uint64_t Version = 0;  // the home and the permissions it was last evaluated against
        std::shared_ptr<const TPermissionSnapshot> Permissions;
    };

    ~TLongPollWatcher() {
        if (!thread_.joinable()) return;
        thread_.request_stop();
        NotifyUpdateSerialsWaiters();
        // The watcher may be waiting for the main loop: keep it running until the watcher is out.
        TMainLoop* loop = TMainLoop::main();
        if (loop && loop->isLoopThread())
            while (!finished_.load()) loop->runOnce(5);
        thread_.join();
    }

    void Add(TPoll poll) {
        bool wake = false;
        const std::shared_ptr<TParkedRequest> parked = poll.Parked;
        {
            std::lock_guard lock(lock_);
            if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Body(stop); });
            // The watcher must look now when it would sleep past the deadline, or sleeps on a
            // counter older than the one the poll was evaluated at.
            wake = poll.Deadline < plannedWake_ || poll.Seen != waitingOn_;
            polls_.push_back(std::move(poll));
            ++waiting_;
        }
        if (wake) NotifyUpdateSerialsWaiters();
        ReportWaiting();
        // A client that stopped sending may have closed: its poll holds a connection and a place
        // of its client's share until answered. What it would get at its time-out goes out now;
        // one wake-up serves the many polls a client that goes away leaves at once.
        parked->OnInputEnded([ended = inputEnded_] {
            if (!ended->exchange(true)) NotifyUpdateSerialsWaiters();
        });
    }

private:
    void Body(std::stop_token stop) {
        std::vector<TPoll> work;
        while (!stop.stop_requested()) {
            inputEnded_->store(false);  // what ended before is seen by this pass
            const uint32_t seen = UpdateSerialsChangeCount();
            {
                std::lock_guard lock(lock_);
                for (TPoll& poll : polls_) work.push_back(std::move(poll));
                polls_.clear();
            }
            try {
                Pass(work, seen);
            } catch (const std::exception& e) {
                // The main loop stopped, or a read failed: the next pass tries again.
                WriteLogLine(std::string("Mobile API: long poll: ") + e.what());
            }
            int64_t next = int64_t(GetMillisecondTick()) + kLongestWatchMs;
            bool again = false;
            {
                std::lock_guard lock(lock_);
                for (TPoll& poll : work) polls_.push_back(std::move(poll));
                work.clear();
                waiting_ = polls_.size();
                for (const TPoll& poll : polls_) {
                    next = std::min(next, poll.Deadline);
                    again = again || poll.Seen != seen;
                }
                plannedWake_ = next;
                waitingOn_ = seen;
            }
            ReportWaiting();
            if (again) continue;
            WaitUpdateSerialsChange(seen, std::max<int64_t>(1, next - int64_t(GetMillisecondTick())));
        }
        finished_.store(true);
    }

    // Answers the polls whose time is up, whose client stopped sending or whose packet changed;
    // keeps the others in work, also when the home cannot be read now.
    void Pass(std::vector<TPoll>& work, uint32_t seen) {
        const int64_t now = int64_t(GetMillisecondTick());
        std::erase_if(work, [&](TPoll& poll) {
            poll.Seen = seen;
            if (poll.Parked->Abandoned()) return true;
            if (now < poll.Deadline && !poll.Parked->InputEnded()) return false;
            sendReply(*poll.Parked, packReply(replyOf(poll.Kind, {}), poll.AcceptsDeflate));
            return true;
        });
        if (work.empty()) return;
        std::shared_ptr<const TMobileHomeData> home = CurrentMobileHome();
        std::shared_ptr<const TPermissionSnapshot> permissions = PermissionCache().Snapshot();
        // Apps of one user that saw the same serials get the same reply: made once per pass.
        std::map<std::tuple<std::string, bool, TMobilePacketKind, int32_t, int32_t, int32_t, int32_t, bool>,
                 std::optional<TJsonServiceReply>>
            replies;
        std::erase_if(work, [&](TPoll& poll) {
            if (poll.Version == home->Version && poll.Permissions == permissions) return false;
            const auto key = std::make_tuple(poll.Viewer.UserName, poll.Viewer.Restricted, poll.Kind,
                                             poll.Sent.Endpoints, poll.Sent.EndpointValues, poll.Sent.Macros,
                                             poll.Sent.Scenes, poll.AcceptsDeflate);
            auto it = replies.find(key);
            if (it == replies.end()) {
                TMobileAnswer answer = BuildMobileAnswer(*home, poll.Kind, poll.Viewer, *permissions, poll.Sent);
                std::optional<TJsonServiceReply> reply;
                if (answer.Changed) reply = packReply(replyOf(poll.Kind, answer), poll.AcceptsDeflate);
                it = replies.emplace(key, std::move(reply)).first;
            }
            if (it->second) {
                sendReply(*poll.Parked, *it->second);
                return true;
            }
            poll.Version = home->Version;
            poll.Permissions = permissions;
            return false;
        });
    }

    // How many polls wait, in the service manager's status line of the server: from the moment a
    // poll is counted, a change wakes it. The last report sent holds the latest count; one the
    // manager's full queue dropped goes again at the watcher's next look.
    void ReportWaiting() {
        std::lock_guard report(reportLock_);
        size_t waiting;
        {
            std::lock_guard lock(lock_);
            waiting = waiting_;
        }
        if (waiting == reported_) return;
        if (SdNotify(fmt::sprintf("STATUS=Running; %d long poll%s waiting", waiting, waiting == 1 ? "" : "s"), true))
            reported_ = waiting;
    }

    std::mutex reportLock_;
    size_t reported_ = 0;  // under reportLock_
    std::mutex lock_;
    std::vector<TPoll> polls_;
    size_t waiting_ = 0;  // polls added and not yet answered
    int64_t plannedWake_ = 0;
    uint32_t waitingOn_ = 0;
    std::atomic<bool> finished_{false};
    // Set by the server's threads when a poll's input ended; shared, since a handle may outlive
    // the watcher.
    std::shared_ptr<std::atomic<bool>> inputEnded_ = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread_;
};

class NCMobileApiService final : public TWebServiceImplementation, public INCMobileApiService {
public:
    void ExecuteMethod(TWebServiceServerProxy& proxy, const std::string& methodName, const TJsonNode& params,
                       TJsonNode& result) override {
        RunWithRights(NCMobileApiService_FindOperation(methodName), params, result,
                      [&] { TWebServiceImplementation::ExecuteMethod(proxy, methodName, params, result); });
    }

    std::string GetVersion() override { return kMobileApiVersion; }
    std::string GetUserName() override { return currentViewer().UserName; }
    bool IsAppliance() override { return ReadIsAppliance(); }

    std::vector<std::string> GetGroups() override {
        return onDataService([](INCDataService& data) {
            std::vector<std::string> names;
            for (const DB_Group& group : data.GetGroups()) names.push_back(group.Description);
            return names;
        });
    }

    std::vector<MB_Group3> GetGroups3() override {
        return onDataService([](INCDataService& data) {
            std::vector<MB_Group3> groups;
            for (const DB_Group& group : data.GetGroups())
                groups.push_back({group.GroupID, group.Description, group.Items});
            return groups;
        });
    }

    void GetDataPacket(const MB_MobilePacketSerials1&, int32_t, MB_MobilePacketSerials1&,
                       MB_MobileDataPacket1&) override {
        throw Exception("This method is deprecated");
    }

    void GetDataPacket2(const MB_MobilePacketSerials1& Serials, int32_t Timeout, MB_MobilePacketSerials1& NewSerials,
                        MB_MobileDataPacket2& Data) override {
        TMobileAnswer answer = LongPoll(TMobilePacketKind::Packet2, Serials, Timeout);
        NewSerials = answer.NewSerials;
        Data = std::move(answer.Data2);
    }
    void GetDataPacket3(const MB_MobilePacketSerials1& Serials, int32_t Timeout, MB_MobilePacketSerials1& NewSerials,
                        MB_MobileDataPacket3& Data) override {
        TMobileAnswer answer = LongPoll(TMobilePacketKind::Packet3, Serials, Timeout);
        NewSerials = answer.NewSerials;
        Data = std::move(answer.Data3);
    }
    void GetDataPacket4(const MB_MobilePacketSerials1& Serials, int32_t Timeout, MB_MobilePacketSerials1& NewSerials,
                        MB_MobileDataPacket3& Data) override {
        TMobileAnswer answer = LongPoll(TMobilePacketKind::Packet4, Serials, Timeout);
        NewSerials = answer.NewSerials;
        Data = std::move(answer.Data3);
    }

    int32_t GetWebServerPort() override {
        return onDataService([](INCDataService& data) { return data.SetupGetNetwork().WebServerPort; });
    }

    void EnableMacroTriggers(int32_t MacroID, bool Enabled) override {
        onDataService([&](INCDataService& data) {
            DB_Macro macro = data.GetMacro(MacroID);
            if (macro.TriggersEnabled == Enabled) return;
            macro.TriggersEnabled = Enabled;
            data.StoreMacro(macro);
        });
    }

    int32_t StartMacro(int32_t MacroID) override {
        return onDataService([&](INCDataService& data) { return data.StartMacro(MacroID); });
    }
    void StopMacro(int32_t MacroID) override {
        onDataService([&](INCDataService& data) { data.StopMacro(MacroID); });
    }

    std::vector<MB_MacroWeeklySchedule3> GetMacroWeeklySchedules(int32_t MacroID) override {
        return onDataService([&](INCDataService& data) {
            std::vector<MB_MacroWeeklySchedule3> schedules;
            for (const DB_MacroTrigger& t : data.GetMacro(MacroID).Triggers)
                if (t.TriggerType == MacroTriggerType::mttWeekly)
                    schedules.push_back({MacroID, t.Time, t.Frequency, t.OnMonday, t.OnTuesday, t.OnWednesday,
                                         t.OnThursday, t.OnFriday, t.OnSaturday, t.OnSunday});
            return schedules;
        });
    }

    void SetMacroWeeklySchedules(int32_t MacroID, const std::vector<MB_MacroWeeklySchedule3>& Schedules) override {
        onDataService([&](INCDataService& data) {
            DB_Macro macro = data.GetMacro(MacroID);
            std::vector<DB_MacroTrigger> triggers;
            for (const DB_MacroTrigger& t : macro.Triggers)
                if (t.TriggerType != MacroTriggerType::mttWeekly) triggers.push_back(t);
            const DB_Date today = DateTimeToDBDate(NowLocal());
            for (const MB_MacroWeeklySchedule3& s : Schedules) {
                DB_MacroTrigger t{};
                t.TriggerType = MacroTriggerType::mttWeekly;
                t.Frequency = s.Frequency;
                t.Time = s.Time;
                t.OnMonday = s.OnMonday;
                t.OnTuesday = s.OnTuesday;
                t.OnWednesday = s.OnWednesday;
                t.OnThursday = s.OnThursday;
                t.OnFriday = s.OnFriday;
                t.OnSaturday = s.OnSaturday;
                t.OnSunday = s.OnSunday;
                t.TimeType = MacroTriggerTimeType::tttSchedule;
                t.StartDate = today;
                triggers.push_back(t);
            }
            macro.Triggers = std::move(triggers);
            data.StoreMacro(macro);
        });
    }

private:
    // Answers at once when a part changed for the caller; else parks the request with the watcher
    // (the reply written now is never sent) or, in process, waits here.
    TMobileAnswer LongPoll(TMobilePacketKind kind, const MB_MobilePacketSerials1& sent, int32_t timeout) {
        if (timeout <= 0) return {};
        const int64_t deadline = int64_t(GetMillisecondTick()) + std::min(timeout, MobileLongPollMaxTimeoutMs);
        const TMobileViewer viewer = currentViewer();
        uint32_t seen = UpdateSerialsChangeCount();
        TEvaluation e = evaluate(kind, viewer, sent);
        if (e.Answer.Changed) return e.Answer;
        if (const TServiceHttpCall* call = CurrentServiceHttpCall()) {
            TLongPollWatcher::TPoll poll;
            poll.Parked = call->Server.Park(call->Request);
            poll.Viewer = viewer;
            poll.Kind = kind;
            poll.Sent = sent;
            poll.Deadline = deadline;
            poll.AcceptsDeflate = call->Request.SupportsCompression();
            poll.Seen = seen;
            poll.Version = e.Version;
            poll.Permissions = e.Permissions;
            watcher_.Add(std::move(poll));
            return {};
        }
        for (;;) {
            const int64_t left = deadline - int64_t(GetMillisecondTick());
            if (left <= 0) return {};
            if (!WaitUpdateSerialsChange(seen, left)) continue;
            seen = UpdateSerialsChangeCount();
            e = evaluate(kind, viewer, sent);
            if (e.Answer.Changed) return e.Answer;
        }
    }

    TLongPollWatcher watcher_;
};

}  // namespace

std::unique_ptr<TWebServiceImplementation> CreateNCMobileApiService() {
    return std::make_unique<NCMobileApiService>();
}

}  // namespace nc
