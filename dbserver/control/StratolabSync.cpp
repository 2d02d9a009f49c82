/*
 * Keeps a home and the Strato Lab platform in step over two independent threads, one pushing and
 * one pulling. The sync thread runs timed passes that upload devices, endpoints, values and alarms
 * when update serials move, with metering after a run of passes. The command thread polls for
 * commands and queues them to a worker pool, whose workers run them on the devices and send back
 * the result. The link settings are read again on each cycle, so edits need no restart. Stopping
 * fires the abort signals and quits the loops before joining the threads. A separate blocking
 * check asks the platform for a user's rights on one endpoint.
 */
#include "dbserver/control/StratolabSync.h"

#include <pthread.h>

#include <fmt/printf.h>

#include <algorithm>
#include <unordered_set>

#include "foundation/ServerProcs.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "foundation/WorkQueue.h"
#include "platform/AbortSignal.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

const char* yesNo(bool value) { return value ? "Yes" : "No"; }

// The client shares the caller's abort signal, so one Fire reaches the calls of every client made
// with it. The server name has to have passed TStratolabLink::Configured, as the callers here
// check before they come.
std::unique_ptr<PinwheelInterfaceServiceProxy> newCloudClient(const std::string& serverName,
                                                              std::shared_ptr<TAbortSignal> abort) {
    auto client = std::make_unique<PinwheelInterfaceServiceProxy>(PinwheelInterfaceServiceProxy::ServiceURL(serverName));
    client->Abort = std::move(abort);
    client->TotalTimeout = kCloudCallTotalMs;  // a platform that drips its answer holds nothing for long
    return client;
}

// Linux takes at most 15 characters for a thread name and leaves the name unchanged when given
// more. The result is not looked at, so a longer name would simply not show; "Stratolab sync" has
// 14.
void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

void TStratolabEnvironment::log(const std::string& text) const {
    if (Log) Log(text);
    else WriteLogLine(text);
}

// Trimmed, so a setting of nothing but blanks reads as empty and counts as not configured.
TStratolabLink TStratolabLink::Read() { return {Trim(ReadStratolabAccessToken()), Trim(ReadStratolabServerName())}; }

bool TStratolabLink::Configured() const {
    return !AccessToken.empty() && PinwheelInterfaceServiceProxy::ValidServerName(ServerName);
}

// Returns the pause to wait now and doubles the one for the next failure, up to kLongestMs. With
// next_ at 1000, failures in a row wait 1000, 2000, 4000 and so on until the limit.
int64_t TBackOff::Failed() {
    const int64_t pause = next_;
    next_ = std::min(next_ * 2, kLongestMs);
    return pause;
}

// The timer's callback holds this, so a timer still running on a live loop has to go before the
// object does.
TLoopTimeout::~TLoopTimeout() {
    // A loop that ran on another thread is gone with its timers.
    if (id_ && loop_.isLoopThread()) loop_.stopTimer(id_);
}

// Holds one pending piece of work at most: a second call before the first has run replaces it.
void TLoopTimeout::After(int64_t ms, std::function<void()> work) {
    if (id_) loop_.stopTimer(id_);
    id_ = loop_.addTimer(
        ms,
        [this, work = std::move(work)] {
            // The timer is stopped on its first firing, which makes it run once. id_ is cleared
            // before work runs because work often calls After again; clearing it afterwards would
            // wipe the ID of the timer just set, and that one could no longer be stopped.
            loop_.stopTimer(id_);
            id_ = 0;
            work();
        },
        ms);
}

// ---- the sync steps ----------------------------------------------------------------------------

TSyncSteps::TSyncSteps(const TStratolabEnvironment& env, std::shared_ptr<TAbortSignal> abort)
    : env_(env), abort_(std::move(abort)) {}

TSyncSteps::~TSyncSteps() = default;

// Has to return true before cloud() is used, since it sets the server name and token the calls
// need. On false the previous link and its client stay in place, and the schedule makes no calls
// until a later read succeeds.
bool TSyncSteps::ReadLink() {
    TStratolabLink link = TStratolabLink::Read();
    if (!link.Configured()) return false;
    if (link.ServerName != serverName_ || link.AccessToken != FAccessToken) {
        // A new link takes effect at once, not at the next start, and the platform on its other
        // end has none of the home yet: the next pass uploads all of it.
        FStratolabProxy.reset();
        serverName_ = link.ServerName;
        FDevicesSerial = FEndpointsSerial = FEndpointValuesSerial = 0;
    }
    FAccessToken = link.AccessToken;
    return true;
}

// Made on first use, so on the sync thread rather than the one that constructs the steps, and kept
// from then on.
IStratolabData& TSyncSteps::data() {
    if (!FDBProxy) FDBProxy = env_.Data();
    return *FDBProxy;
}

// Built on demand from serverName_. ReadLink drops the old client whenever the server or the token
// changes, so the one returned here belongs to the current link.
PinwheelInterfaceServiceProxy& TSyncSteps::cloud() {
    if (!FStratolabProxy) FStratolabProxy = newCloudClient(serverName_, abort_);
    return *FStratolabProxy;
}

// The serials are read before the data and stored only after the upload returns. A change made
// while the lists are being read moves the serial past the stored one and goes out on the next
// pass; an upload that throws leaves the old serials, so it is tried again.
void TSyncSteps::DetectChanges() {
    const int32_t devices = GetDevicesUpdateSerial();
    const int32_t endpoints = GetEndpointsUpdateSerial();
    const int32_t values = GetEndpointValuesUpdateSerial();
    if (devices == FDevicesSerial && endpoints == FEndpointsSerial && values == FEndpointValuesSerial) return;
    SendControllerData(devices != FDevicesSerial, endpoints != FEndpointsSerial, values != FEndpointValuesSerial);
    FDevicesSerial = devices;
    FEndpointsSerial = endpoints;
    FEndpointValuesSerial = values;
}

void TSyncSteps::SendControllerData(bool DevicesChanged, bool EndpointsChanged, bool ValuesChanged) {
    if (ValuesChanged) FEndpointValues = data().GetEndpointValues();
    // Which devices are selected depends on the endpoints they own, so a change of endpoints
    // forces the devices to be selected again, even when their own serial stood still.
    if (EndpointsChanged) {
        FEndpoints = SelectUploadedEndpoints(data().GetEndpoints());
        DevicesChanged = true;
    }
    std::vector<DB_FirmwareVersionEntry> firmware;
    if (DevicesChanged) {
        FDevices = SelectUploadedDevices(data().GetDevices(), FEndpoints);
        firmware = data().GetDeviceFirmwareVersions();
    }
    // Runs after the device selection it filters by, and before the builder is made, because the
    // builder keeps references to FEndpoints and FEndpointValues and both must stay as they are
    // while it is in use.
    FEndpoints = EndpointsOfDevices(FEndpoints, FDevices);
    env_.log(fmt::sprintf("Updating Strato Lab device data. Devices: %s; Endpoints: %s; EndpointValues: %s",
                          yesNo(DevicesChanged), yesNo(EndpointsChanged), yesNo(ValuesChanged)));

    // Read once per upload, and only when a camera asks: reading the key makes one when there is none.
    std::optional<std::string> feedBase;
    // The callback captures feedBase by reference, which works because the builder does not
    // outlive this call. For endpoint 12 the address ends in "?videofeed=12"; cameras in the same
    // upload share the part before it.
    TEndpointPacketBuilder builder(FEndpoints, FEndpointValues, env_.Thermostats, [&](int32_t EndpointID) {
        if (!feedBase) feedBase = "https://" + ReadVideoTunnelHost() + "/" + ReadPublisherKey() + "/videofeedstream.aspx";
        return *feedBase + "?videofeed=" + std::to_string(EndpointID);
    });
    std::vector<DeviceDataPacketDevice> packets = BuildDevicePackets(FDevices, builder, firmware);
    env_.log(fmt::sprintf("Strato Lab interface: sending %d devices; %d endpoints", int(FDevices.size()),
                          int(FEndpoints.size())));
    // The packets cover all selected devices whatever changed; the three flags tell the platform
    // which kinds of data are new. DevicesChanged is also true here when only the endpoints
    // changed.
    cloud().UpdateControllerData(FAccessToken, {kPinwheelGatewayFirmware}, packets, DevicesChanged, EndpointsChanged,
                                 ValuesChanged);
}

// Sends alarms in small batches, one per pass. The serial is stored only once a read finds nothing
// left, so a backlog keeps the next passes reading. With 40 as the stored ID and alarms 41 to 47
// waiting, one pass handles 41 to 45, the next 46 and 47, and the third finds none and stores the
// serial.
void TSyncSteps::SyncAlarms() {
    const int32_t serial = GetAlarmsUpdateSerial();
    if (serial == FAlarmsSerial) return;
    int32_t last = ReadStratolabLastAlarmID();
    const std::vector<DB_Alarm> alarms = data().GetAlarmsFromID(last + 1, 5);
    if (alarms.empty()) {
        FAlarmsSerial = serial;
        return;
    }
    // Alarms are checked against the lists of the last upload, which is why DetectChanges runs
    // before this in a pass: the platform should know a device before it hears of its alarm.
    std::unordered_set<int32_t> devices, endpoints;
    for (const DB_Device& d : FDevices) devices.insert(d.DeviceID);
    for (const DB_Endpoint& e : FEndpoints) endpoints.insert(e.EndpointID);
    for (const DB_Alarm& a : alarms) {
        // An endpoint ID of 0 means the alarm belongs to the device as a whole, so the device
        // alone decides. Otherwise both the device and the endpoint must be among the uploaded
        // ones.
        if (a.DeviceID > 0 && devices.count(a.DeviceID) && (a.EndpointID == 0 || endpoints.count(a.EndpointID))) {
            PinwheelInterfaceAlarm alarm;
            alarm.DeviceAddress = data().GetDevice(a.DeviceID).Address;
            if (a.EndpointID > 0) alarm.EndpointAddress = data().GetEndpoint(a.EndpointID).Address;
            alarm.UTCDateTime = ToDateTimeDT(a.UTCDateTime);
            // One device alarm may map to several platform types. The same record is sent for each
            // with only AlarmTypeID changed, first the types to open and then those to close; two
            // empty lists send nothing.
            const TCloudAlarmTypes types = CloudAlarmTypes(a.AlarmSubType);
            for (int32_t type : types.Open) {
                alarm.AlarmTypeID = type;
                cloud().CreateAlarm(FAccessToken, alarm, true);
                env_.log(fmt::sprintf("Strato Lab sync: alarm opened of type %d, device address %s", type,
                                      alarm.DeviceAddress));
            }
            for (int32_t type : types.Close) {
                alarm.AlarmTypeID = type;
                cloud().CloseAlarm(FAccessToken, alarm);
                env_.log(fmt::sprintf("Strato Lab sync: alarm closed of type %d, device address %s", type,
                                      alarm.DeviceAddress));
            }
        }
        // Moves on for skipped alarms too, or a batch of alarms from devices that are not uploaded
        // would be read again forever. The rows must come in rising ID order, as the last one's ID
        // becomes the new mark.
        last = a.AlarmID;
    }
    // Written once for the whole batch. When a call above throws, the stored ID stays where it was
    // and a later pass begins the same batch again.
    WriteStratolabLastAlarmID(last);
}

// Uploads one batch and returns how many milliseconds to wait before the next: 30000 when there
// was nothing, 100 after a skipped batch so a backlog drains quickly, 2000 after a real upload.
int32_t TSyncSteps::UploadMetering() {
    const int64_t start = env_.clock().NowMs();
    const std::vector<DB_MeteringDataRow> rows = data().MeteringGetDataRowsToUpload(100);
    if (rows.empty()) {
        env_.log("Strato Lab Interface: no metering data to upload.");
        return 30000;
    }
    std::vector<int32_t> ids;
    ids.reserve(rows.size());
    for (const DB_MeteringDataRow& r : rows) ids.push_back(r.MeteringSampleID);
    // The first row's endpoint stands for the whole batch, so the rows of one read have to belong
    // to a single endpoint.
    const int32_t endpointID = rows.front().EndpointID;
    auto endpoint = std::find_if(FEndpoints.begin(), FEndpoints.end(),
                                 [&](const DB_Endpoint& e) { return e.EndpointID == endpointID; });
    // Rows of an endpoint that is not uploaded are marked as done without being sent; otherwise
    // the same rows would come back on every read and hold up those behind them. This relies on
    // FEndpoints being filled, which the schedule ensures by running its passes before any
    // metering.
    if (endpoint == FEndpoints.end()) {
        data().MeteringSetDataRowsUploaded(ids);
        env_.log(fmt::sprintf("Strato Lab Interface: skipped metering data for endpoint %d in %d milliseconds.",
                              endpointID, int(env_.clock().NowMs() - start)));
        return 100;
    }
    std::vector<Pinwheel_EndpointMeteringValue_ActiveReactive> reactive;
    std::vector<Pinwheel_EndpointMeteringValue_ActiveApparent> apparent;
    for (const DB_MeteringDataRow& r : rows) {
        if (r.IsActiveReactive) reactive.push_back(ActiveReactiveValue(r));
        else apparent.push_back(ActiveApparentValue(r));
    }
    if (!reactive.empty())
        cloud().StorePowerMeteringData_ActiveReactive(FAccessToken, endpoint->DeviceAddress, endpoint->Address, reactive);
    if (!apparent.empty())
        cloud().StorePowerMeteringData_ActiveApparent(FAccessToken, endpoint->DeviceAddress, endpoint->Address, apparent);
    // Marked only after both store calls have returned. If either throws, all rows of the batch
    // stay unmarked and are offered again.
    data().MeteringSetDataRowsUploaded(ids);
    env_.log(fmt::sprintf("Strato Lab Interface: synchronized %d metering value(s) in %d milliseconds.",
                          int(rows.size()), int(env_.clock().NowMs() - start)));
    return 2000;
}

// ---- the sync's timing -------------------------------------------------------------------------

TSyncSchedule::TSyncSchedule(TMainLoop& loop, TSyncSteps& steps, const TStratolabEnvironment& env,
                             const TAbortSignal& abort)
    : steps_(steps), env_(env), abort_(abort), timeout_(loop) {}

void TSyncSchedule::Start() {
    nextMetering_ = env_.clock().NowMs() + kFirstMeteringMs;
    startCycle();
}

// Every step goes through the one timeout_, so at most one step is pending and the steps never
// overlap.
void TSyncSchedule::after(int64_t ms, void (TSyncSchedule::*step)()) {
    timeout_.After(ms, [this, step] { (this->*step)(); });
}

// A cycle is one read of the link, kPasses passes kPassMs apart, then metering if it is due.
// Without a usable link it only looks again after kUnlinkedPauseMs.
void TSyncSchedule::startCycle() {
    if (!steps_.ReadLink()) {
        after(kUnlinkedPauseMs, &TSyncSchedule::startCycle);
        return;
    }
    passes_ = 0;
    pass();
}

void TSyncSchedule::pass() {
    try {
        steps_.DetectChanges();
        steps_.SyncAlarms();
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    // The count goes up before the comparison, so a cycle has exactly kPasses passes. Were kPasses
    // 3, the first two would schedule another pass and the third endCycle.
    after(kPassMs, ++passes_ < kPasses ? &TSyncSchedule::pass : &TSyncSchedule::endCycle);
}

// Metering is looked at only here, so a returned delay shorter than a cycle means the end of the
// next cycle. When the upload throws, nextMetering_ keeps its past time and the next completed
// cycle tries again.
void TSyncSchedule::endCycle() {
    if (env_.clock().NowMs() >= nextMetering_) {
        try {
            const int32_t delay = steps_.UploadMetering();
            nextMetering_ = env_.clock().NowMs() + delay;
        } catch (const std::exception& e) {
            failed(e);
            return;
        }
    }
    // The pause goes back to its start only after a whole cycle without an error; a failure in any
    // pass lets it keep growing.
    backOff_.Succeeded();
    startCycle();
}

// Gives up the rest of the cycle and starts a new one after the back-off pause, so the link is
// read again too. On a stop no timer is set, which lets the loop run out. The token is masked
// because an error text may quote the request.
void TSyncSchedule::failed(const std::exception& e) {
    if (abort_.Fired()) return;  // the stop ended the call: nothing failed
    env_.log("Strato Lab sync error: " + ScrubTokens(e.what(), {steps_.AccessToken()}));
    after(backOff_.Failed(), &TSyncSchedule::startCycle);
}

TSyncThread::TSyncThread(const TStratolabEnvironment& env, std::function<void()> onFinished)
    : env_(env),
      abort_(std::make_shared<TAbortSignal>()),
      loop_(env.clock()),
      steps_(env_, abort_),
      schedule_(loop_, steps_, env_, *abort_),
      onFinished_(std::move(onFinished)) {
    // Started in the constructor body, when the loop, the steps and the schedule it uses are all
    // built. The loop is made on the constructing thread, so the new thread has to adopt it before
    // timers are set.
    thread_ = std::jthread([this] {
        nameThread("Stratolab sync");
        loop_.adoptThread();
        try {
            schedule_.Start();
            loop_.run();
        } catch (const std::exception& e) {
            env_.log(std::string("Strato Lab sync error: ") + e.what());
        }
        // Set before the callback, so whoever the callback wakes already finds the thread
        // finished.
        finished_.store(true);
        if (onFinished_) onFinished_();
    });
}

TSyncThread::~TSyncThread() {
    RequestStop();
    Join();
}

// Both are needed: the signal ends a cloud call that blocks the thread, and quit ends the loop
// that would otherwise wait for its next timer. Returns without waiting; Join does that.
void TSyncThread::RequestStop() {
    abort_->Fire();
    loop_.quit();
}

void TSyncThread::Join() {
    if (thread_.joinable()) thread_.join();
}

// ---- the commands ------------------------------------------------------------------------------

namespace {

bool sameAddress(const std::string& a, const std::string& b) { return SameText(a, b); }

constexpr const char* kDeviceCommandError = "DEVICE_COMMAND_ERROR";
constexpr const char* kDeviceCommandErrorText = "The device could not execute the requested command";
constexpr const char* kUnsupported = "UNSUPPORTED_COMMAND_TYPE";
constexpr const char* kUnsupportedText = "The requested command is not supported";

}  // namespace

// Runs one command and writes to Response only on failure, so the caller has to preset success.
// There are three outcomes: true leaves Response alone, false reports a device error, and no value
// reports an unsupported command. Exceptions pass to the caller.
void ExecuteEndpointCommand(IDeviceControlCommands& Control, IStratolabData& Data, const DeviceCommand& Command,
                            int32_t EndpointID, DeviceCommandResponse& Response) {
    // nullopt: a command this side does not run.
    auto run = [&]() -> std::optional<bool> {
        switch (Command.CommandType) {
            case DeviceCommandType::OnOff:
                // A thermostat has no plain switch: off is sent as the mode tmOff and on has a
                // routine of its own. Toggle is not offered for it and comes back as unsupported.
                if (Data.GetEndpoint(EndpointID).EndpointType == etThermostat) {
                    switch (Command.OnOff.CommandType) {
                        case OnOffCommandType::TurnOn: return Control.ControlThermostatTurnOn(EndpointID);
                        case OnOffCommandType::TurnOff: return Control.ControlThermostatSetMode(EndpointID, tmOff);
                        default: return std::nullopt;
                    }
                }
                switch (Command.OnOff.CommandType) {
                    case OnOffCommandType::TurnOn: return Control.ControlSwitchEndpoint(EndpointID, true);
                    case OnOffCommandType::TurnOff: return Control.ControlSwitchEndpoint(EndpointID, false);
                    case OnOffCommandType::Toggle: return Control.ControlToggleEndpoint(EndpointID);
                    default: return std::nullopt;
                }
            case DeviceCommandType::Dimmer:
                return Control.ControlDimEndpoint(EndpointID, Command.Dimmer.DimLevel);
            case DeviceCommandType::Closure:
                switch (Command.Closure.CommandType) {
                    case ClosureCommandType::MoveUp: return Control.ControlMoveCurtain(EndpointID, true);
                    case ClosureCommandType::MoveDown: return Control.ControlMoveCurtain(EndpointID, false);
                    case ClosureCommandType::SetPosition:
                        return Control.ControlMoveCurtainToPosition(EndpointID, Command.Closure.Position);
                    case ClosureCommandType::Stop: return Control.ControlStopCurtain(EndpointID);
                    case ClosureCommandType::MoveUpStop: return Control.ControlMoveCurtainStop(EndpointID, true);
                    case ClosureCommandType::MoveDownStop: return Control.ControlMoveCurtainStop(EndpointID, false);
                    default: return std::nullopt;
                }
            case DeviceCommandType::Thermostat: {
                const ThermostatCommand& t = Command.Thermostat;
                switch (t.CommandType) {
                    case ThermostatCommandType::SetMode:
                        return Control.ControlThermostatSetMode(EndpointID, DataThermostatMode(t.Mode));
                    case ThermostatCommandType::SetFanMode:
                        return Control.ControlThermostatSetFanMode(EndpointID, DataFanMode(t.FanMode));
                    case ThermostatCommandType::SetSetpoint:
                        return Control.ControlThermostatSetDesiredTemp(EndpointID, t.Setpoint);
                    case ThermostatCommandType::SetAll:
                        return Control.ControlThermostatSet(EndpointID, DataThermostatMode(t.Mode), DataFanMode(t.FanMode),
                                                            t.Setpoint, 255);
                    default: return std::nullopt;
                }
            }
            default:
                return std::nullopt;
        }
    };
    const std::optional<bool> done = run();
    if (!done) {
        Response.ResponseType = CommandResponseType::Error;
        Response.ErrorCode = kUnsupported;
        Response.ErrorMessage = kUnsupportedText;
    } else if (!*done) {
        Response.ResponseType = CommandResponseType::Error;
        Response.ErrorCode = kDeviceCommandError;
        Response.ErrorMessage = kDeviceCommandErrorText;
    }
}

// Finds the device and then the endpoint by address, runs the command and builds the answer, which
// always carries the command's ID so the platform can match it. When an address is not found, the
// error code holds the address that was looked for, such as "device/endpoint".
DeviceCommandResponse RunCloudCommand(IDeviceControlCommands& Control, IStratolabData& Data,
                                      const PinwheelInterfaceCommand& Command) {
    DeviceCommandResponse response;
    response.CommandID = Command.Command.CommandID;
    response.ResponseType = CommandResponseType::Success;
    auto error = [&](std::string message, std::string code) {
        response.ResponseType = CommandResponseType::Error;
        response.ErrorMessage = std::move(message);
        response.ErrorCode = std::move(code);
    };

    const std::vector<DB_Device> devices = Data.GetDevices();
    auto device = std::find_if(devices.begin(), devices.end(),
                               [&](const DB_Device& d) { return sameAddress(d.Address, Command.DeviceAddress); });
    if (device == devices.end()) {
        error("Unknown device address", Command.DeviceAddress);
    } else if (Command.EndpointAddress.empty()) {
        // Commands to a whole device are not run.
        error("Not implemented", Command.DeviceAddress);
    } else {
        const std::string where = Command.DeviceAddress + "/" + Command.EndpointAddress;
        const std::vector<DB_Endpoint> endpoints = Data.GetDeviceEndpoints(device->DeviceID);
        auto endpoint = std::find_if(endpoints.begin(), endpoints.end(), [&](const DB_Endpoint& e) {
            return sameAddress(e.Address, Command.EndpointAddress);
        });
        if (endpoint == endpoints.end()) {
            error("Unknown endpoint address", where);
        } else {
            // An exception from the control routines becomes an error answer, so the platform
            // still hears how the command ended.
            try {
                ExecuteEndpointCommand(Control, Data, Command.Command, endpoint->EndpointID, response);
            } catch (const std::exception& e) {
                error(e.what(), where);
            }
        }
    }
    return response;
}

TCommandPoller::TCommandPoller(TMainLoop& loop, const TStratolabEnvironment& env, TWorkQueue& pool, TRun run,
                               std::shared_ptr<TAbortSignal> abort)
    : loop_(loop), env_(env), pool_(pool), run_(std::move(run)), abort_(std::move(abort)), timeout_(loop) {}

void TCommandPoller::Start() { cycle(); }

// Posted to the loop so that waitingForRoom_ is touched on the loop's thread only. A call that
// arrives while cycle is still deciding to wait runs after it and finds the flag set, so the
// wake-up is not lost. The flag also keeps a second chain of cycles from starting beside the
// running one.
void TCommandPoller::RoomFreed() {
    loop_.post([this] {
        if (!waitingForRoom_) return;
        waitingForRoom_ = false;
        cycle();
    });
}

// Hands over the fetched commands in order. When Post returns false the pool is full, and the
// command stays at the front for the next try; when it throws, the command is logged and dropped,
// so it cannot block the rest.
void TCommandPoller::handOver() {
    while (!pending_.empty()) {
        const TCloudCommandJob& job = pending_.front();
        try {
            // The job is copied into the closure, since its entry in pending_ is removed right
            // after while a worker may still be using it.
            if (!pool_.Post({.Run = [run = run_, job] { run(job); }})) return;
        } catch (const std::exception& e) {
            env_.log(fmt::sprintf("Strato Lab interface: error launching command thread for device %s: %s.",
                                  job.Command.DeviceAddress, e.what()));
        }
        pending_.pop_front();
    }
}

// One round of polling, which arranges the next round itself on every path but a stop. Earlier
// commands go to the pool first, and new ones are fetched only when there is a place for them.
void TCommandPoller::cycle() {
    if (loop_.quitting() || abort_->Fired()) return;
    handOver();
    if (!pending_.empty() || pool_.AllPlacesTaken()) {
        // No timer is set here: RoomFreed starts the next cycle.
        waitingForRoom_ = true;
        return;
    }
    const TStratolabLink link = TStratolabLink::Read();
    if (!link.Configured()) {
        timeout_.After(kUnlinkedPauseMs, [this] { cycle(); });
        return;
    }
    // Only the server name matters for the client, because the token is passed with each call; a
    // new token is used from the next poll without a new client.
    if (!FStratolabProxy || serverName_ != link.ServerName) {
        FStratolabProxy = newCloudClient(link.ServerName, abort_);
        serverName_ = link.ServerName;
    }
    const int64_t started = env_.clock().NowMs();
    std::vector<PinwheelInterfaceCommand> commands;
    try {
        commands = FStratolabProxy->RetrievePendingCommands(link.AccessToken, kPollSeconds);
    } catch (const std::exception& e) {
        if (abort_->Fired()) return;
        env_.log("Strato Lab commands error: " + ScrubTokens(e.what(), {link.AccessToken}));
        timeout_.After(backOff_.Failed(), [this] { cycle(); });
        return;
    }
    backOff_.Succeeded();
    const int64_t now = env_.clock().NowMs();
    if (commands.empty()) {
        if (!lastQuietLog_ || now - *lastQuietLog_ >= kQuietLogMs) {
            env_.log("Strato Lab interface: no pending commands.");
            lastQuietLog_ = now;
        }
        // A platform that does not hold the poll open is not asked again at once.
        if (now - started < kQuickEmptyPauseMs) timeout_.After(kQuickEmptyPauseMs, [this] { cycle(); });
        else loop_.post([this] { cycle(); });
        return;
    }
    for (PinwheelInterfaceCommand& command : commands) {
        if (command.EndpointAddress.empty())
            env_.log(fmt::sprintf("Strato Lab interface: launching command thread for device %s.", command.DeviceAddress));
        else
            env_.log(fmt::sprintf("Strato Lab interface: launching command thread for device %s, endpoint %s.",
                                  command.DeviceAddress, command.EndpointAddress));
        // Each command keeps the token and server it was fetched with, so its answer goes back to
        // the same platform even when the link is changed while it waits.
        pending_.push_back({link.AccessToken, link.ServerName, std::move(command)});
    }
    loop_.post([this] { cycle(); });
}

// ---- the owner ---------------------------------------------------------------------------------

TStratolabSync::TStratolabSync(TStratolabEnvironment env, TStratolabLimits limits)
    : env_(std::move(env)),
      abort_(std::make_shared<TAbortSignal>()),
      workers_(std::max<size_t>(limits.Workers, 1)),  // the queue runs one worker at least
      mainLoop_(TMainLoop::main()),
      commandLoop_(env_.clock()) {
    // This thread may report its end at any time from here on, which needs only mainLoop_, already
    // set above.
    sync_ = std::make_unique<TSyncThread>(env_, [this] { threadFinished(); });
    // The queue holds the commands under way and those waiting for a worker.
    pool_ = std::make_unique<TWorkQueue>(TWorkQueueOptions{.Name = "Stratolab cmd",
                                                           .Threads = limits.Workers,
                                                           .Total = limits.Workers + limits.QueuedCommands,
                                                           .OnRoom = [this] { poller_->RoomFreed(); },
                                                           .OnEnded = [this] { threadFinished(); }});
    poller_ = std::make_unique<TCommandPoller>(
        commandLoop_, env_, *pool_, [this](const TCloudCommandJob& job) { runCommand(job); }, abort_);
    // Started last, since it uses the poller and the pool. The pool's OnRoom looks up poller_ when
    // it is called, and the pool gets its commands only from this thread, so poller_ is in place
    // by then.
    commandThread_ = std::jthread([this] {
        nameThread("Stratolab poll");
        commandLoop_.adoptThread();
        try {
            poller_->Start();
            commandLoop_.run();
        } catch (const std::exception& e) {
            env_.log(std::string("Strato Lab commands error: ") + e.what());
        }
        commandsFinished_.store(true);
        threadFinished();
    });
}

TStratolabSync::~TStratolabSync() { Stop(); }

void TStratolabSync::threadFinished() {
    // Wakes a Stop that serves the main loop while it waits.
    if (mainLoop_) mainLoop_->post([] {});
}

// Asks every thread to stop before waiting for any, so they wind down together. The sync thread
// has an abort signal of its own, fired by its RequestStop; abort_ covers the poller and the
// workers. Further calls return at once, which lets the destructor follow an explicit Stop.
void TStratolabSync::Stop() {
    if (stopped_) return;
    stopped_ = true;
    sync_->RequestStop();
    abort_->Fire();
    commandLoop_.quit();
    pool_->RequestStop();
    // Joining straight away on the main loop's thread would hang: the threads would wait for calls
    // only this loop can run, and the loop for the threads. Called from another thread, Stop goes
    // directly to the joins.
    if (mainLoop_ && mainLoop_->isLoopThread()) {
        // The threads' data calls and control routines run on this loop: keep it going until they end.
        while (!(sync_->Finished() && commandsFinished_.load() && pool_->Finished())) mainLoop_->runOnce(100);
    }
    sync_->Join();
    if (commandThread_.joinable()) commandThread_.join();
    pool_->Join();
}

// Runs on a pool worker. Each worker keeps its data and cloud clients in its own slot for reuse by
// later commands, so they are not shared between workers; the cloud client is replaced when a job
// names another server.
void TStratolabSync::runCommand(const TCloudCommandJob& job) {
    TWorker& w = workers_[TWorkQueue::CurrentWorker()];
    const PinwheelInterfaceCommand& c = job.Command;
    try {
        if (!w.data) w.data = env_.Data();
        if (!w.cloud || w.serverName != job.ServerName) {
            w.cloud = newCloudClient(job.ServerName, abort_);
            w.serverName = job.ServerName;
        }
        const DeviceCommandResponse response = RunCloudCommand(*env_.Control, *w.data, c);
        env_.log(fmt::sprintf("Strato Lab interface: responding command for device \"%s\", endpoint \"%s\": status %s, "
                              "error code \"%s\", error message \"%s\".",
                              c.DeviceAddress, c.EndpointAddress, CommandResponseTypeName(response.ResponseType),
                              response.ErrorCode, response.ErrorMessage));
        w.cloud->RespondCommand(job.AccessToken, response);
    } catch (const std::exception& e) {
        env_.log(fmt::sprintf("Strato Lab interface: exception on TSingleCommandThread.Execute: %s",
                              ScrubTokens(e.what(), {job.AccessToken})));
    }
}

// ---- the access check --------------------------------------------------------------------------

void VerifyStratolabEndpointAccess(const TStratolabEnvironment& env, const std::string& UserAccessToken,
                                   int32_t EndpointID, bool& CanRead, bool& CanOperate) {
    // Both rights are cleared before anything can fail, so an early return or an exception leaves
    // the caller with no access granted.
    CanRead = false;
    CanOperate = false;
    const TStratolabLink link = TStratolabLink::Read();
    const std::string user = MaskToken(UserAccessToken);
    if (!link.Configured()) {
        env.log(fmt::sprintf("Strato Lab sync: unable to verify access token %s: integration is not configured.", user));
        return;
    }
    const DB_Endpoint endpoint = env.Data()->GetEndpoint(EndpointID);
    PinwheelInterfaceServiceProxy cloud(PinwheelInterfaceServiceProxy::ServiceURL(link.ServerName));
    // One limit for each phase and for the whole call, because the caller waits here for the
    // answer.
    cloud.ConnectTimeout = cloud.SendTimeout = cloud.ReceiveTimeout = cloud.TotalTimeout = kAccessCheckTimeoutMs;
    cloud.Abort = env.Abort;
    try {
        for (PinwheelInterfaceEndpointPermission p :
             cloud.GetEndpointPermissions(link.AccessToken, UserAccessToken, endpoint.DeviceAddress, endpoint.Address)) {
            if (p == PinwheelInterfaceEndpointPermission::Read) CanRead = true;
            if (p == PinwheelInterfaceEndpointPermission::Operate) CanOperate = true;
        }
        env.log(fmt::sprintf("Strato Lab sync: verified access token %s. Read: %s, operate: %s", user, yesNo(CanRead),
                             yesNo(CanOperate)));
    } catch (Exception& e) {
        CanRead = CanOperate = false;
        // The exception is caught by reference and the same object is thrown on, so the caller too
        // gets the text with the tokens masked. This handler must stand before the one for
        // std::exception, which would otherwise take these exceptions first.
        e.SetMessage(ScrubTokens(e.Message(), {link.AccessToken, UserAccessToken}));
        env.log(fmt::sprintf("Strato Lab sync: error verifying access token %s: %s", user, e.Message()));
        throw;
    } catch (const std::exception& e) {
        CanRead = CanOperate = false;
        env.log(fmt::sprintf("Strato Lab sync: error verifying access token %s: %s", user,
                             ScrubTokens(e.what(), {link.AccessToken, UserAccessToken})));
        throw;
    }
}

}  // namespace nc
