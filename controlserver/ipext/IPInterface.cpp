/*
 * Keeps one control extension for each IP endpoint it can serve, runs their work and commands on a
 * worker pool, and feeds them power meter records. The list, its timers and the pending commands
 * belong to the main loop; jobs on the pool hold a share of their extension and post results back
 * to the loop. A changed serial reloads the directory, and RefreshExtensions then creates and
 * releases extensions. RunWork, WorkDone and Schedule form the cycle that keeps each one going.
 * Entries are found again by serial, since they may be gone when a result arrives.
 */
#include "controlserver/ipext/IPInterface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fmt/printf.h>

#include "controlserver/core/ServerLog.h"
#include "controlserver/core/StoreThread.h"
#include "controlserver/ipext/PowerMeterRecords.h"
#include "foundation/WorkQueue.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

constexpr int32_t ThermostatType = 12, TemperatureSensorType = 14, PowerMeterType = 17;
constexpr size_t ErrorMessageRoom = 499;  // the field's 500 bytes with the terminating zero
constexpr double LowestDesiredC = -50, HighestDesiredC = 100;

// The order counts too: the same pairs in another order are a difference, and AddOrMarkExtension
// then makes a new extension.
bool sameParameters(const std::vector<DB_ValuePair>& a, const std::vector<DB_ValuePair>& b) {
    return std::ranges::equal(a, b, [](const DB_ValuePair& x, const DB_ValuePair& y) {
        return x.Name == y.Name && x.Value == y.Value;
    });
}

// The command as the thermostat extension carries it out; raises what the request cannot be.
std::function<void(TThermostatControlExtension&)> thermostatCommand(const TGenericRequest& Request) {
    // Checked on the main loop before anything is queued, so a bad request is answered without
    // waiting for the device. The returned function holds only the checked number and no part of
    // the request.
    const auto thermostat = Request.Request.As<TGenericThermostatRequest>();
    switch (thermostat.RequestType) {
        case gtThermostatSetMode: {
            const int64_t mode = int32_t(thermostat.Request.As<TGenericThermostatSetModeRequest>().Mode);
            if (mode < 0 || mode > 5) throw Exception(fmt::sprintf("Invalid thermostat mode %d", mode));
            return [mode](TThermostatControlExtension& e) { e.SetMode(int32_t(mode)); };
        }
        case gtThermostatSetFanMode: {
            const int64_t fan = int32_t(thermostat.Request.As<TGenericThermostatSetFanModeRequest>().FanMode);
            if (fan < 1 || fan > 4) throw Exception(fmt::sprintf("Invalid thermostat fan mode %d", fan));
            return [fan](TThermostatControlExtension& e) { e.SetFanMode(int32_t(fan)); };
        }
        case gtThermostatSetDesiredTemp: {
            const double t = thermostat.Request.As<TGenericThermostatDesiredTempRequest>().DesiredTemperature;
            // The test for a finite value is needed because a NaN is neither below the lowest nor
            // above the highest and would pass both comparisons.
            if (!std::isfinite(t) || t < LowestDesiredC || t > HighestDesiredC)
                throw Exception("Invalid desired temperature " + (std::isfinite(t) ? DotNumberText(t) : std::string("(not a number)")));
            return [t](TThermostatControlExtension& e) { e.SetDesiredTemperature(t); };
        }
        default: throw Exception("Unsupported thermostat request type");
    }
}

}  // namespace

// ---- what the extensions see ----------------------------------------------------------------------

class TIPInterface::THost final : public TExtensionHost {
public:
    explicit THost(TIPInterface& owner) : owner_(owner) {}

    IClock& Clock() override { return owner_.Clock(); }
    const TExtensionSettings& Settings() override { return owner_.options_.Extensions; }
    std::shared_ptr<TAbortSignal> Abort() override { return owner_.pool_->AbortSignal(); }

    // The call runs on the store thread in turn with the interface's own stores; the extension's
    // thread waits. A call that has not started when the wait ends is not made any more.
    void Call(const std::string& What, const std::function<void(TIPDataAccess&)>& Fn) override {
        TStoreThread* store = owner_.Calls().StoreThread();
        // Without a store thread the call runs right here on the caller's thread, and its
        // exceptions reach the caller directly.
        if (!store) {
            Fn(data(owner_.Data()));
            return;
        }
        struct TWait {
            std::mutex lock;
            std::condition_variable done;
            bool finished = false, abandoned = false;
            std::exception_ptr error;
        };
        // Shared with the queued job, because the job may run after the caller has given up and
        // left.
        auto wait = std::make_shared<TWait>();
        // Fn is captured by reference and lives only as long as the caller waits. The job
        // therefore looks at abandoned and runs Fn under one and the same lock: either the caller
        // has left and Fn is not touched, or the caller cannot leave before Fn ends.
        const bool queued = store->Queue(What, [wait, &Fn](TInterfaceDataAccess& d) {
            std::lock_guard lock(wait->lock);
            if (wait->abandoned) return;
            try {
                Fn(data(d));
            } catch (...) {
                wait->error = std::current_exception();
            }
            wait->finished = true;
            wait->done.notify_all();
        });
        if (!queued) throw Exception("the store queue is full");
        std::unique_lock lock(wait->lock);
        // The limit really covers the wait for a start. If it runs out while Fn is running,
        // wait_for must first get the lock back, finds finished set and goes on with the result,
        // so the caller may wait longer than DataCallWaitMs.
        if (!wait->done.wait_for(lock, std::chrono::milliseconds(owner_.options_.DataCallWaitMs),
                                 [&] { return wait->finished; })) {
            wait->abandoned = true;
            throw Exception("the data service did not answer in time");
        }
        // Taken, not shared: the store thread may let go of the wait last.
        if (wait->error) std::rethrow_exception(TakeFailure(wait->error));
    }

    void Store(const std::string& What, std::function<void(TIPDataAccess&)> Fn) override {
        // The job owns its function, unlike in Call, since nobody here waits for it to run.
        owner_.Calls().Store(What, [fn = std::move(Fn)](TInterfaceDataAccess& d) { fn(data(d)); });
    }

private:
    // The cast relies on the constructor, which hands the base class a TIPDataAccess and nothing
    // else.
    static TIPDataAccess& data(TInterfaceDataAccess& d) { return static_cast<TIPDataAccess&>(d); }
    TIPInterface& owner_;
};

// One request that has not been answered yet. It names its extension by serial, so it can outlast
// the entry. Answered is atomic because the worker reads it while the main loop may be setting it.
struct TIPInterface::TPendingCommand {
    uint8_t Sequence = 0;
    int32_t EndpointID = 0;
    uint64_t EntrySerial = 0;
    std::atomic<bool> Answered{false};
    TimerId Deadline = 0;
};

// ---- life cycle -------------------------------------------------------------------------------

TIPInterface::TIPInterface(std::unique_ptr<TIPDataAccess> Data, IClock& Clock, TIPInterfaceOptions Options,
                           TEndpointControlExtensionRegistry Registry)
    : TInterfaceThread("IP", Data ? std::move(Data) : std::make_unique<TIPDataAccess>(), Clock),
      options_(std::move(Options)),
      registry_(std::move(Registry)),
      host_(std::make_unique<THost>(*this)),
      pool_(std::make_unique<TWorkQueue>(
          TWorkQueueOptions{.Name = "IP work", .Threads = size_t(std::max(options_.WorkerThreads, 1)), .PerKey = 256,
                            .Total = 16384},
          nullptr, Clock)) {}

// Stopped before the members go, because jobs on the pool use this object and its host_.
TIPInterface::~TIPInterface() { pool_->Stop(); }

void TIPInterface::Begin() {
    try {
        Directory().Refresh([this] { Started(); });
    } catch (const std::exception& e) {
        // No serial table yet (the database server is not up): start on what there is.
        ReportPassError(PassErrorText(e.what()));
        Started();
    }
}

void TIPInterface::Started() {
    // Begin can get here twice, through the refresh's callback and through its own catch; the
    // second call must not add a second timer.
    if (started_) return;
    started_ = true;
    Log("interface started.");
    try {
        Tracker().ResetDeviceStatuses(TechnologyIP);
    } catch (const std::exception& e) {
        ReportPassError(PassErrorText(e.what()));
    }
    // One wake-up a second for both: the tracker does its work at most that often anyway.
    refreshTimer_ = Loop().addTimer(RefreshCheckMs, [this] {
        CheckRefresh();
        Tracker().CheckDeviceTimeouts();
    }, 0);
}

void TIPInterface::End() {
    // The order matters from here on: first the sources of new work stop, the refresh timer and
    // the meter listener, then the pool, and only then is the list taken apart.
    for (TimerId* t : {&refreshTimer_})
        if (*t) {
            Loop().stopTimer(*t);
            *t = 0;
        }
    meters_.reset();
    // The extensions' outside calls end at once; then nothing runs on them any more.
    pool_->Stop();
    // Commands still open at the end get no response. Emptying the list before the releases also
    // keeps ReleaseExtension from answering them.
    for (auto& command : pending_)
        if (command->Deadline) Loop().stopTimer(command->Deadline);
    pending_.clear();
    Log("releasing extensions...");
    while (!FExtensionList.empty()) ReleaseExtension(FExtensionList.size() - 1);
}

std::vector<int32_t> TIPInterface::ExtensionEndpoints() const {
    // The view is a copy that RefreshExtensions writes under the same lock, so callers on other
    // threads need not touch FExtensionList.
    std::lock_guard lock(viewLock_);
    return viewEndpoints_;
}

uint16_t TIPInterface::MeterPort(int Index) const {
    std::lock_guard lock(viewLock_);
    return viewPorts_[Index];
}

uint64_t TIPInterface::MeterBytesReceived() {
    // meters_ is made and destroyed on the main loop, so it is read there as well. Without a
    // listener the count is 0.
    return Loop().invoke([this] { return meters_ ? meters_->BytesReceived() : uint64_t(0); });
}

// ---- the list of extensions -------------------------------------------------------------------

// The serials are taken before the directory is read, so a change while it loads is seen next time.
void TIPInterface::CheckRefresh() {
    // A refresh still under way is left to finish; the serials are not compared meanwhile, so a
    // change then is noticed by a later check.
    if (refreshing_) return;
    int32_t devices = 0, endpoints = 0;
    try {
        devices = Calls().Serials().DevicesSerial();
        endpoints = Calls().Serials().EndpointsSerial();
    } catch (const std::exception& e) {
        // The database server is not up yet: said once, looked at again every second.
        if (!serialsMissing_) Log(std::string("cannot read the update serials: ") + e.what());
        serialsMissing_ = true;
        return;
    }
    serialsMissing_ = false;
    if (devices == FDevicesSerial && endpoints == FEndpointsSerial) return;
    FDevicesSerial = devices;
    FEndpointsSerial = endpoints;
    refreshing_ = true;
    Directory().Refresh([this] {
        refreshing_ = false;
        if (!Directory().Current()) FDevicesSerial = FEndpointsSerial = 0;  // look again next time
        RefreshExtensions();
    });
}

// An endpoint that cannot have its extension is logged and skipped; the others go on, releases too.
void TIPInterface::RefreshExtensions() {
    // Mark and sweep: the flags are cleared, AddOrMarkExtension sets them for endpoints still
    // served, and what stays unmarked is released below. An endpoint that raised stays unmarked,
    // so its old extension goes too if it was not released already.
    for (auto& entry : FExtensionList) entry.Used = false;
    for (const DB_Endpoint& endpoint : Directory().GetCachedEndpoints()) {
        if (endpoint.Technology != TechnologyIP) continue;
        if (endpoint.EndpointType != ThermostatType && endpoint.EndpointType != TemperatureSensorType &&
            endpoint.EndpointType != PowerMeterType)
            continue;
        try {
            AddOrMarkExtension(endpoint, Directory().GetCachedDevice(endpoint.DeviceID));
        } catch (const std::exception& e) {
            Log(fmt::sprintf("no control interface for endpoint ID %d, \"%s\": %s", endpoint.EndpointID,
                             endpoint.Description, e.what()));
        }
    }
    // Runs from the back, because a release erases the entry and moves those behind it forward.
    for (size_t i = FExtensionList.size(); i-- > 0;)
        if (!FExtensionList[i].Used) ReleaseExtension(i);
    std::vector<std::string> meters;
    for (const auto& entry : FExtensionList)
        if (entry.Kind == TExtensionKind::PowerMeter)
            meters.push_back(TMeterLatestValues::Key(entry.DeviceAddress, PhaseOfEndpointAddress(entry.EndpointAddress)));
    // Stored instant values of meter phases that no longer have an extension are let go.
    latest_.Retain(meters);
    UpdateMeterListener();
    // Taken only now, once the list and the listener are settled, so readers see endpoints and
    // ports of the same refresh and are not held up by the work above.
    std::lock_guard lock(viewLock_);
    viewEndpoints_.clear();
    for (const auto& entry : FExtensionList) viewEndpoints_.push_back(entry.EndpointID);
    for (int i = 0; i < 2; ++i) viewPorts_[i] = meters_ ? meters_->BoundPort(i) : 0;
}

// A changed device model, device address or device parameters make a new extension.
void TIPInterface::AddOrMarkExtension(const DB_Endpoint& Endpoint, const DB_Device& Device) {
    for (size_t i = 0; i < FExtensionList.size(); ++i) {
        TExtensionEntry& entry = FExtensionList[i];
        if (entry.EndpointID != Endpoint.EndpointID) continue;
        // All of these were given to the extension when it was made, so a difference in one calls
        // for a new extension. The description is only a name and is changed in place, without
        // losing the extension's state.
        if (entry.Technology == Endpoint.Technology && entry.DeviceAddress == Endpoint.DeviceAddress &&
            entry.EndpointAddress == Endpoint.Address && entry.DeviceModel == Device.DeviceModel &&
            sameParameters(entry.DeviceParameters, Device.Parameters)) {
            entry.Used = true;
            if (entry.EndpointName != Endpoint.Description) {
                entry.EndpointName = Endpoint.Description;
                entry.Extension->SetEndpointName(Endpoint.Description);
            }
            return;
        }
        // Erases the element that entry refers to, so neither entry nor the loop index may be used
        // afterwards; the loop ends here.
        ReleaseExtension(i);
        break;
    }
    CreateExtension(Endpoint, Device);
}

void TIPInterface::CreateExtension(const DB_Endpoint& Endpoint, const DB_Device& Device) {
    const TEndpointControlExtensionClass& c = registry_.FindEndpointControlExtension(Device.DeviceModel);
    TExtensionEntry entry;
    // A new number for every entry, even for the same endpoint. A late result of a replaced
    // extension then finds no entry instead of reaching its successor.
    entry.Serial = nextSerial_++;
    entry.DeviceID = Endpoint.DeviceID;
    entry.EndpointID = Endpoint.EndpointID;
    entry.Technology = Endpoint.Technology;
    entry.DeviceAddress = Endpoint.DeviceAddress;
    entry.EndpointAddress = Endpoint.Address;
    entry.EndpointName = Endpoint.Description;
    entry.DeviceModel = Device.DeviceModel;
    entry.DeviceParameters = Device.Parameters;
    entry.Kind = c.Kind;
    // The entry joins the list only further down, so a constructor that raises leaves no half-made
    // entry behind.
    entry.Extension = c.Create(*host_, Endpoint, Device);
    entry.Key = std::to_string(entry.Serial);
    entry.Used = true;
    Log(fmt::sprintf("instantiated new control interface for endpoint ID %d, \"%s\", device model \"%s\".",
                     Endpoint.EndpointID, Endpoint.Description, Device.DeviceModel));
    // Start goes first, before any command.
    entry.WorkQueued = true;
    const uint64_t serial = entry.Serial;
    // The job holds its own share, so the extension lives until the job ends even if the entry is
    // released meanwhile.
    std::shared_ptr<TEndpointControlExtension> extension = entry.Extension;
    TMainLoop* loop = &Loop();
    FExtensionList.push_back(std::move(entry));
    PostWork(
        FExtensionList.back(),
        [this, loop, serial, extension] {
            try {
                extension->Start();
            } catch (const std::exception& e) {
                extension->Log(e.what());
            }
            // Asked on the worker right after the job, so the extension's own fields are not read
            // from the main loop while its work may be changing them.
            const int64_t next = extension->NextWorkAt();
            loop->post([this, serial, next] { WorkDone(serial, false, next); });
        },
        true);
}

void TIPInterface::ReleaseExtension(size_t Index) {
    TExtensionEntry& entry = FExtensionList[Index];
    Log(fmt::sprintf("releasing extension for endpoint %d, \"%s\", device model \"%s\".", entry.EndpointID,
                     entry.EndpointName, entry.DeviceModel));
    if (entry.Timer) Loop().stopTimer(entry.Timer);
    pool_->Drop(entry.Key);
    const uint64_t serial = entry.Serial;
    FExtensionList.erase(FExtensionList.begin() + ptrdiff_t(Index));
    // Commands that were waiting for it are not carried out.
    std::vector<std::shared_ptr<TPendingCommand>> orphans;
    // Collected first and answered afterwards, because Answer erases from pending_ and would upset
    // a loop over it.
    for (const auto& command : pending_)
        if (command->EntrySerial == serial) orphans.push_back(command);
    for (const auto& command : orphans) Answer(command, false, "The endpoint's control extension was released");
}

TIPInterface::TExtensionEntry* TIPInterface::FindEntry(uint64_t Serial) {
    for (auto& entry : FExtensionList)
        if (entry.Serial == Serial) return &entry;
    return nullptr;
}

// ---- running the extensions -------------------------------------------------------------------

void TIPInterface::Schedule(TExtensionEntry& Entry, int64_t DueAt) {
    Entry.DueAt = DueAt;
    if (Entry.Timer) {
        Loop().stopTimer(Entry.Timer);
        Entry.Timer = 0;
    }
    // With a job queued no timer is needed, as WorkDone schedules again when it ends. Never leaves
    // the entry asleep until RunWork is called from elsewhere, as MeterRecord does.
    if (Entry.WorkQueued || DueAt == TEndpointControlExtension::Never) return;
    // A time already past gives no wait: due at 5000 with the tick at 5200 is -200, raised to 0.
    const int64_t delay = std::max<int64_t>(0, DueAt - Tick());
    const uint64_t serial = Entry.Serial;
    Entry.Timer = Loop().addTimer(std::max<int64_t>(delay, 1), [this, serial] { RunWork(serial); }, delay);
}

void TIPInterface::RunWork(uint64_t Serial) {
    TExtensionEntry* entry = FindEntry(Serial);
    if (!entry) return;
    // A meter record can bring the call forward, ahead of the timer, which would otherwise start a
    // second round.
    if (entry->Timer) {
        Loop().stopTimer(entry->Timer);
        entry->Timer = 0;
    }
    // The job under way may already have looked at its queue and found it empty. The request is
    // remembered, and WorkDone turns it into another round at once.
    if (entry->WorkQueued) {
        entry->WorkAgain = true;
        return;
    }
    entry->WorkQueued = true;
    std::shared_ptr<TEndpointControlExtension> extension = entry->Extension;
    TMainLoop* loop = &Loop();
    PostWork(
        *entry,
        [this, loop, Serial, extension] {
            bool seen = false;
            try {
                // The result tells whether the device was heard from; WorkDone passes a true on to
                // the tracker. An exception leaves it false.
                seen = extension->Work();
            } catch (const std::exception& e) {
                extension->Log(e.what());
            }
            const int64_t next = extension->NextWorkAt();
            loop->post([this, Serial, seen, next] { WorkDone(Serial, seen, next); });
        },
        false);
}

void TIPInterface::PostWork(TExtensionEntry& Entry, std::function<void()> Job, bool Urgent) {
    if (pool_->Post({.Key = Entry.Key, .Urgent = Urgent, .Run = std::move(Job)})) return;
    // A full pool refuses the job. The flag has to be cleared, or RunWork would only set WorkAgain
    // from then on and the entry would never run again; the timer tries anew after RefreshCheckMs.
    Entry.WorkQueued = false;
    Schedule(Entry, Tick() + RefreshCheckMs);
}

void TIPInterface::WorkDone(uint64_t Serial, bool Seen, int64_t NextAt) {
    TExtensionEntry* entry = FindEntry(Serial);
    if (!entry) return;
    entry->WorkQueued = false;
    if (Seen) Tracker().DeviceSeen(entry->DeviceID);
    // The remembered request overrides a later time: with the next work due in 5 s, or never, the
    // minimum makes it now. exchange clears the request at the same moment.
    if (std::exchange(entry->WorkAgain, false)) NextAt = std::min(NextAt, Tick());
    Schedule(*entry, NextAt);
}

// ---- commands ---------------------------------------------------------------------------------

void TIPInterface::ClientPacket(const TControlPacketWrapper& Packet) {
    if (Packet.PacketType != cptGeneric) return;
    TGenericRequest request;
    wire::DecodeAt(Packet.Filler600.data(), request);
    for (auto& entry : FExtensionList)
        if (entry.EndpointID == request.EndpointID) {
            HandleGenericRequest(entry, request);
            return;
        }
    // The requester gets an error with its own sequence number and is not left waiting for a
    // response.
    NotifyGenericResponse(MakeGenericResponse(
        request.Sequence, request.EndpointID, grsError,
        fmt::sprintf("No control extension serves endpoint %d", request.EndpointID)));
}

// Requests that cannot be carried out are answered at once; the others on the extension's strand,
// before its own work, and within the deadline whatever the device does.
void TIPInterface::HandleGenericRequest(TExtensionEntry& Entry, const TGenericRequest& Request) {
    auto command = std::make_shared<TPendingCommand>();
    command->Sequence = Request.Sequence;
    command->EndpointID = Request.EndpointID;
    command->EntrySerial = Entry.Serial;
    std::function<void(TThermostatControlExtension&)> run;
    try {
        switch (Request.RequestType) {
            case grThermostat:
                // A meter or sensor extension is refused here, so the cast made for the job
                // further down cannot give null.
                if (!dynamic_cast<TThermostatControlExtension*>(Entry.Extension.get()))
                    throw Exception("Invalid class typecast");
                run = thermostatCommand(Request);
                break;
            case grAudioPlayer: throw Exception("Audio player requests are not supported");
            default: throw Exception("Unsupported generic request type");
        }
    } catch (const std::exception& e) {
        Answer(command, false, e.what());
        return;
    }
    // Listed before the timer and the job exist, since each of them can end in Answer, which takes
    // the command off again.
    pending_.push_back(command);
    command->Deadline = Loop().addTimer(CommandDeadlineMs, [this, command] { Answer(command, false, "Timed out"); });
    auto thermostat = std::dynamic_pointer_cast<TThermostatControlExtension>(Entry.Extension);
    TMainLoop* loop = &Loop();
    const uint64_t serial = Entry.Serial;
    auto job = [this, loop, serial, command, thermostat, run] {
        if (command->Answered) return;  // too late: the requester was told it timed out
        bool ok = true;
        std::string message;
        try {
            // A command that has begun is not broken off by the deadline. The requester is then
            // told it timed out although the device may still carry it out, and the later Answer
            // does nothing.
            run(*thermostat);
        } catch (const std::exception& e) {
            ok = false;
            message = e.what();
            thermostat->Log(message);
        }
        const int64_t next = thermostat->NextWorkAt();
        loop->post([this, serial, command, ok, message, next] {
            Answer(command, ok, message);
            // A command can change when the extension next wants to work, for example after a
            // failure. If a work job is queued, its WorkDone sets the time instead.
            if (TExtensionEntry* entry = FindEntry(serial); entry && !entry->WorkQueued) Schedule(*entry, next);
        });
    };
    const bool queued = pool_->Post({.Key = Entry.Key, .Urgent = true, .Run = std::move(job)});
    if (!queued) Answer(command, false, "Too many commands wait for the endpoint's control extension");
}

void TIPInterface::Answer(const std::shared_ptr<TPendingCommand>& Command, bool Ok, const std::string& Message) {
    // The first answer wins. The job's result, the deadline, a release and a refused post may each
    // get here for the same command, and exactly one response goes out.
    if (Command->Answered.exchange(true)) return;
    if (Command->Deadline) Loop().stopTimer(Command->Deadline);
    std::erase(pending_, Command);
    // A success carries no text; an error text is cut to ErrorMessageRoom so that its terminating
    // zero still fits.
    NotifyGenericResponse(MakeGenericResponse(Command->Sequence, Command->EndpointID, Ok ? grsOk : grsError,
                                              Ok ? std::string_view() : wire::Utf8Prefix(Message, ErrorMessageRoom)));
}

// ---- power meters -----------------------------------------------------------------------------

void TIPInterface::UpdateMeterListener() {
    // The ports are open only while at least one power meter extension exists; the last one to go
    // closes them.
    const bool wanted = std::ranges::any_of(FExtensionList, [](const TExtensionEntry& e) {
        return e.Kind == TExtensionKind::PowerMeter;
    });
    if (wanted && !meters_)
        meters_ = std::make_unique<TPowerMeterListener>(
            Loop(), options_.Meters, [this](int index, const std::string& text) { MeterRecord(index, text); },
            [](const std::string& text) { ServerLog(text); });
    else if (!wanted && meters_)
        meters_.reset();
}

// Only the samples of meters and phases that have an extension are kept.
void TIPInterface::MeterRecord(int Index, const std::string& Text) {
    const int port = Index == 0 ? 7000 : 7001;
    if (Index == 1 && IsIgnoredEnergyRecord(Text)) return;
    // What a meter sends is never logged as it comes: anyone who reaches the port could fill the log.
    if (auto line = meterLogs_[Index].TakeWith(Clock().NowMs(), [&] { return fmt::sprintf("Power meter data (port %d)", port); }))
        ServerLog(*line);
    try {
        // Gives every match, because several endpoints may name the same meter and phase, and each
        // gets the sample. The pointers lead into FExtensionList, so nothing that adds or releases
        // an entry may run while they are in use; RunWork does neither.
        auto known = [this](const std::string& id, const std::string& phase) {
            std::vector<TExtensionEntry*> found;
            for (auto& entry : FExtensionList)
                if (entry.Kind == TExtensionKind::PowerMeter && SameText(entry.DeviceAddress, id) &&
                    SameText(PhaseOfEndpointAddress(entry.EndpointAddress), phase))
                    found.push_back(&entry);
            return found;
        };
        // Records of the first port hold instant values, which are only kept as the latest and
        // start no work. Those of the second are the samples to be stored.
        if (Index == 0) {
            for (const auto& e : ParseInstantRecord(Text))
                if (!known(e.id, e.phasename).empty()) latest_.Put(e);
            return;
        }
        // The whole record is parsed before the loop starts, so one that raises in parsing offers
        // none of its samples.
        for (auto& e : ParseEnergyRecord(Text)) {
            // Done before the sample is offered, because each extension queues its own copy and
            // later changes would not reach it.
            latest_.Complete(e);
            for (TExtensionEntry* entry : known(e.id, e.phasename)) {
                entry->Extension->Offer(e);
                // An extension with an empty queue answers Never and has no timer, so without this
                // call the new sample would lie there unnoticed.
                RunWork(entry->Serial);
            }
        }
    } catch (const std::exception& e) {
        if (auto line = meterDropLogs_[Index].TakeWith(Clock().NowMs(), [&] {
                return fmt::sprintf("Power meter smart interface: record from port %d dropped: %s", port, e.what());
            }))
            ServerLog(*line);
    }
}

}  // namespace nc
