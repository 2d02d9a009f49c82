/*
 * Keeps contact with Shelly devices over two channels. CoIoT datagrams name a device and show the
 * address it spoke from, an HTTP look-up there ties that name to a MAC address, and client
 * requests and status polls then go to the address last confirmed. The device entries, their
 * indexes and the claims to an address belong to the loop; jobs on the worker pool make the HTTP
 * calls and fill a shared result that their Done callback acts on. Entries sit in a vector found
 * through two maps of positions, so a pointer to one holds only until an entry is added or
 * removed.
 */
#include "controlserver/shelly/ShellyInterface.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/printf.h>

#include "controlserver/core/FirmwareUpdate.h"
#include "controlserver/core/ServerLog.h"
#include "controlserver/shelly/ShellyCommandLogic.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/IniFile.h"
#include "foundation/JsonIO.h"
#include "foundation/ProgramEnvironment.h"
#include "model/generated/ServiceClients.h"
#include "model/protocol/CoIoT.h"
#include "platform/AbortSignal.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Bounds the two back-off tables kept per host, which would otherwise grow with every sender
// address that fails.
constexpr size_t MaxHostsBackedOff = 1024;
constexpr size_t MaxModelText = 64;

// The cast is unchecked. It holds because the constructor hands the base class a TShellyDataAccess
// or something derived from it.
TShellyDataAccess& shellyData(TInterfaceDataAccess& data) { return static_cast<TShellyDataAccess&>(data); }

// The writes of a status, made on a worker and carried out by the store thread.
class TShellyWriteBatch final : public IShellyStatusTarget {
public:
    using TWrite = std::function<void(TShellyDataAccess&)>;

    // Like the other overrides here, this captures by value, so the write can run on the store
    // thread after the caller's arguments are gone.
    void SetEndpointValueBoolean(int32_t id, EndpointValueType type, bool value) override {
        add([=](TShellyDataAccess& d) { d.SetEndpointValueBoolean(id, type, value); });
    }
    void SetEndpointValueInteger(int32_t id, EndpointValueType type, int64_t value) override {
        add([=](TShellyDataAccess& d) { d.SetEndpointValueInteger(id, type, value); });
    }
    void SetEndpointValueDouble(int32_t id, EndpointValueType type, double value) override {
        add([=](TShellyDataAccess& d) { d.SetEndpointValueDouble(id, type, value); });
    }
    // The two times arrive as references; [=] copies the objects they refer to, not the
    // references.
    void MeteringRegisterSumationDelivered_ActiveApparent(int32_t id, int32_t sample, const DB_DateTime& local,
                                                          const DB_DateTime& utc, int32_t duration, double active,
                                                          double apparent, double volts, double amps, double activePower,
                                                          double apparentPower, double pf) override {
        add([=](TShellyDataAccess& d) {
            d.MeteringRegisterSumationDelivered_ActiveApparent(id, sample, local, utc, duration, active, apparent, volts,
                                                               amps, activePower, apparentPower, pf);
        });
    }
    void MeteringRegisterSumationDelivered_ActiveReactive(int32_t id, int32_t sample, const DB_DateTime& local,
                                                          const DB_DateTime& utc, int32_t duration, double active,
                                                          double reactive, double volts, double amps, double activePower,
                                                          double reactivePower, double pf) override {
        add([=](TShellyDataAccess& d) {
            d.MeteringRegisterSumationDelivered_ActiveReactive(id, sample, local, utc, duration, active, reactive, volts,
                                                               amps, activePower, reactivePower, pf);
        });
    }
    void StoreAppVersion(const std::string& address, const std::string& version) override {
        add([=](TShellyDataAccess& d) { d.StoreAppVersion(address, version); });
    }

    // Together: one commit for the whole status.
    void Apply(TShellyDataAccess& data) const {
        // The writes run in the order the status produced them. An exception from one of them ends
        // the loop, so the later ones are not tried.
        data.StoreTogether([&] {
            for (const auto& write : writes_) write(data);
        });
    }

private:
    void add(TWrite write) { writes_.push_back(std::move(write)); }
    std::vector<TWrite> writes_;
};

// A model text as a device gave it, without control characters.
std::string printableText(std::string_view text) {
    std::string out(text);
    // The cast to uint8_t matters where char is signed: a UTF-8 byte such as 0xC3 would be
    // negative, count as below 0x20 and be replaced.
    for (char& c : out)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// The text of a request for the [OUT] log line. HandleRequest returns before logging for
// srqListDevices and does not log srqPollStatus, so neither has a case here.
std::string describeRequest(const TShellyRequest& r) {
    switch (r.RequestType) {
        case srqReboot: return "REBOOT";
        case srqGetFirmwareVersion: return "GET_FIRMWARE_VERSION";
        // A custom query can carry a password or key, so it passes through MaskShellyQuery before
        // it reaches the log.
        case srqCustomCommand:
            return "CUSTOM_COMMAND: query=" +
                   MaskShellyQuery(wire::ZeroTerminated(r.Request.As<TShellyCustomCommandRequest>().Query));
        case srqTurnOn: return "TURN_ON";
        case srqTurnOff: return "TURN_OFF";
        case srqToggle: return "TOGGLE";
        case srqSetAutoOff:
            return fmt::sprintf("SET_AUTO_OFF: ValueSeconds=%d", r.Request.As<TShellySetAutoOffRequest>().ValueSeconds);
        case srqCurtainOpen: return "OPEN";
        case srqCurtainClose: return "CLOSE";
        case srqCurtainStop: return "STOP";
        case srqCurtainPosition:
            return fmt::sprintf("POSITION: position=%d", r.Request.As<TShellyCurtainPositionRequest>().Position);
        case srqCurtainCalibrate: return "CALIBRATE";
        case srqDim: return "DIM";
        case srqSetDimRate:
            return "SET_DIM_RATE: DimRate=" + ShortestFloatText(r.Request.As<TShellySetDimRateRequest>().ValueSeconds);
        default: return fmt::sprintf("REQUEST %d", int(r.RequestType));
    }
}

// Copies the fields that let a client match the answer to its request; the type and the body are
// left zeroed for the caller to set.
TShellyResponse makeResponse(const TShellyRequest& r) {
    TShellyResponse response{};
    response.Sequence = r.Sequence;
    response.MAC = r.MAC;
    response.EndpointNumber = r.EndpointNumber;
    return response;
}

// Why a command's call did not pass (only status 200 does); empty when it did.
std::string httpFailure(const TShellyReply& reply) {
    // Stricter than readShellyPage, which accepts 200 to 299. A status of 0 means that no HTTP
    // answer came, and Data then holds the reason. A 404 with the body "Not found" becomes "Status
    // code 404. Not found".
    if (reply.StatusCode == 200) return {};
    if (reply.StatusCode == 0) return reply.Data;
    std::string message = fmt::sprintf("Status code %d", reply.StatusCode);
    if (!reply.Data.empty()) message += ". " + reply.Data;
    return message;
}

// inet_pton takes only the full dotted form with four parts, so "10.0.1" is refused although
// inet_addr would accept it.
bool isIPv4(const std::string& text) {
    in_addr a;
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// The signal that ends a claim's calls; none when the system has no descriptor for one (the pool's
// stop still ends them).
std::shared_ptr<TAbortSignal> claimAbort() {
    try {
        return std::make_shared<TAbortSignal>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Without a signal a claim counts as not superseded, so its call runs to its own end or timeout.
bool superseded(const std::shared_ptr<TAbortSignal>& abort) { return abort && abort->Fired(); }

// Checks an id read from the cache file: not empty, within the CoIoT length limit, and printable
// ASCII without blanks. Bytes from 0x80 up fail whether char is signed or not.
bool validShellyID(const std::string& id) {
    return !id.empty() && id.size() <= CoIoTMaxGlobalID &&
           std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

// ---- the servers ----------------------------------------------------------------------------------------

TShellyDataAccess::TShellyDataAccess() = default;
TShellyDataAccess::~TShellyDataAccess() = default;

void TShellyDataAccess::MeteringRegisterSumationDelivered_ActiveApparent(
    int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime, const DB_DateTime& UTCDateTime,
    int32_t DurationSeconds, double ActiveSummation, double ApparentSummation, double AverageVoltage,
    double AverageCurrent, double AverageActivePower, double AverageApparentPower, double PowerFactor) {
    // When Together() gives an object, the sample goes through it and not straight to the data
    // service, which is how the samples of a status share the commit made by
    // TShellyWriteBatch::Apply.
    if (NCDataService_Calls* together = Together())
        return together->MeteringRegisterSumationDelivered_ActiveApparent(
            EndpointID, MeteringSampleID, LocalDateTime, UTCDateTime, DurationSeconds, ActiveSummation,
            ApparentSummation, AverageVoltage, AverageCurrent, AverageActivePower, AverageApparentPower, PowerFactor);
    DataService().MeteringRegisterSumationDelivered_ActiveApparent(
        EndpointID, MeteringSampleID, LocalDateTime, UTCDateTime, DurationSeconds, ActiveSummation, ApparentSummation,
        AverageVoltage, AverageCurrent, AverageActivePower, AverageApparentPower, PowerFactor);
}

// ---- what a worker makes of an answer -------------------------------------------------------------------

struct TShellyInterface::TOutcome {
    // Filled by the worker and read by the loop in the job's Done. A command makes two calls, and
    // the reply of the second replaces that of the first here.
    TShellyReply Reply;
    // The device answered (its MAC, where the call proves it): it was seen.
    bool DeviceAnswered = false;
    // The device left the address while the call was under way, which ended it.
    bool Left = false;
    // A command's answer and the text it is logged with.
    TShellyResponse Response{};
    // Worked out together with Response, so that the log line and the packet tell the same thing.
    std::string AnswerText;
    // A status: the error line, or the writes and the summary once it could be applied.
    std::string StatusText;
    // Null unless the whole status was applied without an exception; ProcessStatus then logs
    // StatusText and stores nothing.
    std::shared_ptr<TShellyWriteBatch> Writes;
    std::string Summary;
};

// Lets the loop redirect or end calls that workers are making. The device entry and each of its
// jobs hold the same object, and the lock covers the address together with its signal, so a worker
// can't get a new address with the signal of the old one.
struct TShellyInterface::THost {
    // The address a call goes to and the signal that ends it when the device leaves the address
    // (none when the system has no descriptor for one: the pool's stop still ends the call).
    std::pair<std::string, std::shared_ptr<TAbortSignal>> Take() {
        std::lock_guard g(lock_);
        // A failure to make the signal is swallowed: the call still goes out, only without a way
        // to end it early.
        try {
            // Made on first use and shared by the calls to the current address. After Set has
            // dropped it, the next Take makes a new one that has not fired.
            if (!left_) left_ = std::make_shared<TAbortSignal>();
            // A call that starts after Stop gets a signal that has already fired, so it ends
            // instead of holding up the shutdown.
            if (stopping_) left_->Fire();
        } catch (const std::exception&) {
        }
        return {address_, left_};
    }
    void Set(const std::string& address) {
        std::lock_guard g(lock_);
        // An unchanged address must not fire the signal, or the calls under way to a device that
        // has not moved would be cut off.
        if (address == address_) return;
        // Fired before it is dropped: workers hold their own reference and see it fire, while
        // later calls must not inherit a fired signal.
        if (left_) left_->Fire();
        left_.reset();
        address_ = address;
    }
    // Ends the calls under way and those still to start.
    void Stop() {
        std::lock_guard g(lock_);
        // Remembered as well as fired, because the signal may not exist yet when Stop runs.
        stopping_ = true;
        if (left_) left_->Fire();
    }

private:
    std::mutex lock_;
    std::string address_;
    std::shared_ptr<TAbortSignal> left_;
    bool stopping_ = false;
};

namespace {

// Turns a response into a NAK. The logged text is read back from the packed response, so the log
// shows the message as the client receives it.
void nak(TShellyResponse& response, std::string& text, const std::string& message) {
    response.ResponseType = srpNAK;
    response.Response.Set(MakeShellyNAK(message));
    text = "NAK: msg=" + ShellyNAKText(response.Response.As<TShellyNAKResponse>());
}

}  // namespace

// ---- life cycle -----------------------------------------------------------------------------------------

TShellyInterface::TShellyInterface(std::unique_ptr<TShellyDataAccess> Data, IClock& Clock, TShellyOptions Options)
    : TInterfaceThread("Shelly", Data ? std::move(Data) : std::make_unique<TShellyDataAccess>(), Clock),
      options_(std::move(Options)) {
    // Filled in here so that BindSockets and Start can use the function without testing it.
    if (!options_.ListInterfaces) options_.ListInterfaces = ListUpIP4Interfaces;
}

TShellyInterface::~TShellyInterface() = default;

std::string TShellyInterface::PassErrorText(const std::string& Message) const {
    return fmt::sprintf("Shelly interface: unexpected exception in TShellyInterface.Execute(): %s", Message);
}

// The device directory is loaded before the cache file is read: only installed devices' sections
// become entries.
void TShellyInterface::Begin() {
    Log("interface starting...");
    // The pool must exist before Start runs, since a datagram or a poll posts jobs to it without a
    // check.
    workers_ = std::make_unique<TShellyWorkers>(Loop(), Clock(), options_.Workers, options_.Fetcher);
    StartWithDirectory([this] { Start(); });
}

void TShellyInterface::Start() {
    StartOnSockets({TechnologyShelly, "Shelly", [this] { LoadShellyCache(); }, [this] { BindSockets(); },
                    [this] { EverySecond(); }, [this] { return !FDeviceEntries.empty() || Tracker().Watching(); },
                    options_.ListInterfaces, options_.InterfaceCheckMs, [this] { return RetakeSocket(); }});
    startedNow_ = true;
}

void TShellyInterface::End() {
    Log("releasing sockets...");
    // The socket goes first, so no further datagram can start a look-up while the calls are being
    // ended.
    CloseSocket();
    Log("releasing command threads...");
    for (auto& entry : FDeviceEntries) {
        // Ending the calls before the pool is stopped spares the shutdown from waiting for their
        // timeouts.
        entry.Host->Stop();
        // Look-ups and checks don't use the host's signal, as they belong to a claim to an
        // address; they need their own end.
        if (entry.ClaimAbort) entry.ClaimAbort->Fire();
    }
    // Null when the interface ends without Begin having made the pool.
    if (workers_) workers_->Stop();
}

// The watchdog is kicked from a timer: a loop held up for 30 s stops kicking it.
void TShellyInterface::EverySecond() {
    KickWatchdog();
    const int64_t tick = Tick();
    for (auto& entry : FDeviceEntries) {
        // Zero means not scheduled yet: the first pass only sets the time, so an entry waits a
        // full StatusPollMs for its first regular poll. A changed serial can still bring one
        // earlier through Heard.
        if (entry.NextStatusPoll == 0) {
            entry.NextStatusPoll = tick + StatusPollMs;
        } else if (tick >= entry.NextStatusPoll) {
            // Set before the poll starts, so a slow device is not asked again each second;
            // ProcessStatus moves it on once a result is there.
            entry.NextStatusPoll = tick + StatusPollMs;
            DB_Device device;
            // Devices that are not installed have entries too; polling them would only end in a
            // NAK line in the log.
            if (Directory().FindShellyDevice(entry.MAC, device)) PollStatus(entry.MAC);
        }
    }
    Tracker().CheckDeviceTimeouts();
}

void TShellyInterface::RecoverDevice(const DB_Device& Device, int Attempt) {
    Log(fmt::sprintf("Recovering Shelly device with address %s, attempt %d...", Device.Address, Attempt));
    // An address that does not parse as a MAC is logged above and then left alone.
    if (auto mac = ParseMACAddress(Device.Address)) PollStatus(*mac);
}

// ---- the CoIoT socket -----------------------------------------------------------------------------------

void TShellyInterface::CloseSocket() {
    // Taken off the loop while the handle is still open: once closed, the system may give the same
    // descriptor number to something else.
    if (FCoAPServer.IsOpen()) Loop().unwatch(FCoAPServer.Handle());
    FCoAPServer.Close();
    // The memberships end with the socket. With the list left filled, JoinGroup would skip these
    // addresses on the next socket.
    joined_.clear();
    boundPort_ = 0;
}

// One socket on every address hears the group on every interface it joined there; a change of
// addresses only changes the memberships, so nothing is missed meanwhile. No other program of the
// suite hears the port: it is shared with nobody, and what another account holds of it is taken
// once it is free.
void TShellyInterface::BindSockets() {
    // Read before JoinGroup, which works from this list.
    LocalAddresses = RetrieveLocalAddresses(options_.ListInterfaces);
    try {
        // Only the first call opens the socket; later ones, made when the addresses change, go
        // straight to the memberships.
        if (!FCoAPServer.Claimed()) {
            OpenUdpSocket(FCoAPServer, options_.BindAddress, options_.CoIoTPort, TUdpSharing::Nobody);
            // The port can be claimed without being open when somebody else holds it; RetakeSocket
            // then does this part later.
            if (FCoAPServer.IsOpen()) UseSocket();
        }
        if (FCoAPServer.IsOpen()) JoinGroup();
        // A true answer means that some part of the port is still held elsewhere, so another try
        // is scheduled.
        if (ReportHeld()) RetakeSoon();
    } catch (const std::exception& e) {
        Log(std::string("Could not open server socket: ") + e.what());
        CloseSocket();
        LocalAddresses.clear();
    }
}

// The retry handed to StartOnSockets. Once the missing part is obtained it is set up as
// BindSockets would have done, and the result tells whether anything is still held.
bool TShellyInterface::RetakeSocket() {
    if (FCoAPServer.TakeMissing()) {
        UseSocket();
        JoinGroup();
    }
    return ReportHeld();
}

bool TShellyInterface::ReportHeld() {
    return ReportHeldPorts({&FCoAPServer}, "the Shelly devices' reports wait",
                           "the Shelly devices' reports are heard on IPv4 meanwhile");
}

// The IPv4 side is held: it is read from now on.
void TShellyInterface::UseSocket() {
    SetSocketOption(FCoAPServer.Handle(), IPPROTO_IP, IP_PKTINFO, 1);
    boundPort_ = FCoAPServer.Port();
    Loop().watch(FCoAPServer.Handle(), EPOLLIN, [this](uint32_t events) { Receive(events); });
}

// The group on every non-loopback address of the list, and on no other.
void TShellyInterface::JoinGroup() {
    std::vector<uint32_t> wanted;
    for (const auto& entry : LocalAddresses)
        if (!IPToStr(entry.IPAddress).starts_with("127.")) wanted.push_back(entry.IPAddress);
    // inet_addr gives network byte order, which the s_addr fields expect.
    const uint32_t group = inet_addr(CoIoTGroup);
    for (uint32_t address : joined_)
        if (std::find(wanted.begin(), wanted.end(), address) == wanted.end()) {
            ip_mreq req{};
            req.imr_multiaddr.s_addr = group;
            req.imr_interface.s_addr = address;
            setsockopt(FCoAPServer.Handle(), IPPROTO_IP, IP_DROP_MEMBERSHIP, &req, sizeof req);  // may be gone already
        }
    // Runs after the drop loop, which still needs the old addresses to know what to leave.
    std::erase_if(joined_, [&](uint32_t a) { return std::find(wanted.begin(), wanted.end(), a) == wanted.end(); });
    for (uint32_t address : wanted) {
        // Joining the same group twice on one interface makes the system call fail, which would be
        // logged as an error.
        if (std::find(joined_.begin(), joined_.end(), address) != joined_.end()) continue;
        // Only a successful join is recorded, so an address that failed is tried again at the next
        // call.
        if (JoinMulticast(FCoAPServer.Handle(), group, address))
            joined_.push_back(address);
        else
            Log(fmt::sprintf("Could not join %s on %s: %s", CoIoTGroup, IPToStr(address), std::strerror(errno)));
    }
}

// A bounded batch per turn, so a flood of datagrams leaves the loop to clients and results too.
void TShellyInterface::Receive(uint32_t) {
    try {
        uint8_t buffer[2048];
        // The socket is tested on each pass, since acting on a datagram comes before the next
        // read.
        for (int i = 0; i < DatagramsPerTurn && FCoAPServer.IsOpen(); ++i) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            // A longer datagram is cut: its options, all that is read, come first.
            const ssize_t n = recvfrom(FCoAPServer.Handle(), buffer, sizeof buffer, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) {
                // None of these is a fault of the socket: nothing is waiting, a signal interrupted
                // the read, or an ICMP error for something sent earlier is being reported.
                // Datagrams still waiting raise EPOLLIN again.
                if (WouldBlock(errno) || errno == ECONNREFUSED || errno == EINTR) return;
                throw Exception(fmt::sprintf("receive: %s", std::strerror(errno)));
            }
            TCoIoTAnnouncement announcement;
            if (!ParseCoIoTAnnouncement(std::span<const uint8_t>(buffer, size_t(n)), announcement)) {
                // A plain counter that orders no other data, so relaxed is enough.
                ignored_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            // Only the sender's IP address is kept; the HTTP calls go to the default port whatever
            // port the datagram came from.
            Announcement(announcement.ShellyID, announcement.Serial, IPToStr(from.sin_addr.s_addr));
        }
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("Exception raised in TShellyInterface.CheckDeviceData(): %s", e.what()));
    }
}

// Decides what a datagram means for the device table. An id from a known MAC at its known address
// goes straight to Heard; anything that would create or move a device must first pass an HTTP
// look-up.
void TShellyInterface::Announcement(const std::string& ShellyID, uint16_t Serial, const std::string& Sender) {
    const int64_t tick = Tick();
    TDeviceEntry* entry = FindDeviceEntryByShellyID(ShellyID);
    if (!entry) {
        auto host = hostRetryAt_.find(Sender);
        // A host in back-off gets no new entries, so one that invents ids can't push out others
        // through AddDeviceEntry.
        if (host != hostRetryAt_.end() && tick < host->second) return;
        entry = AddDeviceEntry(ShellyID);
        if (!entry) return;
    }
    // Counts for any announcement, confirmed or not; AddDeviceEntry uses it to pick the entry
    // silent for longest.
    entry->Touched = tick;
    // A new device is heard once its MAC is known; a known one moves only when its MAC answers at
    // the new address.
    if (entry->MAC == ZeroMACAddress || (!entry->IPAddress.empty() && entry->IPAddress != Sender)) {
        StartLookup(*entry, Sender, Serial);
        return;
    }
    Heard(*entry, Sender, Serial);
}

void TShellyInterface::SetAddress(TDeviceEntry& Entry, const std::string& Address) {
    // Most announcements come from the known address and end here, without touching the other
    // entries.
    if (Entry.IPAddress == Address) return;
    Entry.IPAddress = Address;
    // Also ends the calls still running to the old address; polls cut off this way are asked again
    // by ProcessStatus.
    Entry.Host->Set(Address);
    // Another device is at the address now: a device that left it comes back elsewhere, if at all.
    for (auto& other : FDeviceEntries)
        if (&other != &Entry && other.PreviousIPAddress == Address) other.PreviousIPAddress.clear();
}

// Records a confirmed sign of life: address, time, tracker and cache. Callers must have made sure
// that the MAC is known and that the sender is the device's address, since nothing is checked
// here.
void TShellyInterface::Heard(TDeviceEntry& Entry, const std::string& Sender, uint16_t Serial) {
    const int64_t tick = Tick();
    SetAddress(Entry, Sender);
    Entry.LastSeen = tick;
    // Tells a device that has spoken since the start from one known only through the cache file;
    // ListDevices shows only the former.
    Entry.Heard = true;
    DB_Device device;
    if (Directory().FindShellyDevice(Entry.MAC, device)) {
        Entry.DeviceModel = device.DeviceModel;
        Tracker().DeviceSeen(device.DeviceID);
        // The serial changes when the device's status does, so a new value triggers a poll and a
        // repeated one does not.
        const bool changed = Serial != Entry.LastSerial;
        // A repeated serial is logged only once per RepeatLogMs. Serial 6658 appears as "CoIoT
        // serial=6658 (1A02)".
        if (changed || tick >= Entry.NextInLog) {
            // SerialLog can hold a line back; NextInLog moves on in either case.
            if (auto line = Entry.SerialLog.Take(tick, fmt::sprintf("CoIoT serial=%d (%04X)", Serial, Serial)))
                LogIn(Entry.MAC, Sender, *line);
            Entry.NextInLog = tick + RepeatLogMs;
        }
        if (changed) {
            Entry.LastSerial = Serial;
            PollStatus(Entry.MAC);
        }
    } else {
        // Forgotten while the device is not installed, so that the first announcement with a
        // nonzero serial after it is added counts as a change and polls it at once.
        Entry.LastSerial = 0;
    }
    // Saved for devices that are not installed as well: when one is added later, its address is in
    // the file for the next start.
    SaveShellyCacheEntry(Entry);
}

// One look-up at a time per id, and after a failure not before its back-off is over.
void TShellyInterface::StartLookup(TDeviceEntry& Entry, const std::string& Sender, uint16_t Serial) {
    const int64_t tick = Tick();
    auto host = hostRetryAt_.find(Sender);
    // Back-off belongs to the sender's address and applies to any id it announces, also to that of
    // a known device.
    const bool hostBackedOff = host != hostRetryAt_.end() && tick < host->second;
    if (Entry.LookupRunning) {
        // A known device that announces itself from yet another address has left the one being
        // decided: its calls end, and this claim is decided next.
        if (Entry.MAC != ZeroMACAddress && !hostBackedOff && Entry.Claim && Sender != Entry.Claim->Sender) {
            Entry.NextClaim = TClaim{Sender, Serial};
            // Keeps the first claim that was interrupted. Say the device is at A and B is being
            // decided when C announces: C becomes the next claim and B the cut-short one. If D
            // follows before B's call has ended, D replaces C but B stays, because the signal has
            // already fired.
            if (!Entry.CutShortClaim && Entry.ClaimAbort && !Entry.ClaimAbort->Fired()) Entry.CutShortClaim = Entry.Claim;
            // Fired only after the line above has tested it.
            if (Entry.ClaimAbort) Entry.ClaimAbort->Fire();
        }
        return;
    }
    // The entry's own back-off holds only while its MAC is unknown. A known device that moves is
    // held back by the new host's back-off alone.
    if ((Entry.MAC == ZeroMACAddress && tick < Entry.LookupRetryAt) || hostBackedOff) return;
    // Marks an entry that may exist only because of this datagram; it can be taken back if the job
    // is refused.
    const bool fresh = Entry.MAC == ZeroMACAddress && !Entry.Heard;
    TShellyJob job;
    // Keyed by host and not by device, so that many ids from one address queue up instead of
    // opening many connections to it.
    job.Key = "host " + Sender;
    job.Kind = TShellyJobKind::Lookup;
    // Written by the worker and read by Done; both hold it, so it outlives this method.
    auto reply = std::make_shared<TShellyReply>();
    const std::string url = "http://" + Sender + "/shelly";
    // A host's look-ups run one after the other, and the loop sets its back-off only once it hears
    // of a failure: meanwhile the look-ups queued behind a failed one are not sent.
    if (hostFailingUntil_.size() >= MaxHostsBackedOff)
        std::erase_if(hostFailingUntil_, [tick](const auto& h) { return h.second.use_count() == 1 && *h.second <= tick; });
    // Held by pointer because workers read and write the time while the map itself belongs to the
    // loop. A use count of 1 means that no queued look-up refers to it any more; only then may an
    // expired one be erased above.
    std::shared_ptr<std::atomic<int64_t>>& failing = hostFailingUntil_[Sender];
    if (!failing) failing = std::make_shared<std::atomic<int64_t>>(0);
    auto skipped = std::make_shared<bool>(false);
    // Only a known device can have its claim replaced by a newer one; for an unknown id the null
    // signal means never superseded.
    std::shared_ptr<TAbortSignal> abort = Entry.MAC == ZeroMACAddress ? nullptr : claimAbort();
    job.Run = [reply, url, failing, skipped, abort, &clock = Clock()](IShellyFetcher& fetcher) {
        // Checked when the job starts, as it may have queued behind one that failed. A skipped
        // look-up reports as not run, so it adds no back-off.
        if (clock.NowMs() < failing->load() || superseded(abort)) {
            *skipped = true;
            return;
        }
        *reply = fetcher.Get(url, StatusMs, abort);
        // Ended by a newer claim: nothing is known of the host.
        if (superseded(abort)) {
            *skipped = true;
            return;
        }
        // A status of 0, which means no answer, falls under this too. It acts on the look-ups
        // queued for this host before the loop has seen the result.
        if (reply->StatusCode < 200 || reply->StatusCode > 299) failing->store(clock.NowMs() + FirstLookupRetryMs);
    };
    // The id is captured and not a pointer to the entry, because entries can move or go while the
    // call runs.
    job.Done = [this, reply, skipped, id = Entry.ShellyID, Sender, Serial](bool ran) {
        LookupDone(id, Sender, Serial, *reply, ran && !*skipped);
        // Comes after LookupDone, which clears LookupRunning. If LookupDone started a check, the
        // flag is set again and the next claim waits for that.
        TakeNextClaim(id);
    };
    if (!Post(std::move(job))) {
        // No room: an entry made for this datagram alone goes again.
        if (fresh && Entry.LastSeen == 0 && Entry.LookupBackoffMs == 0 && &Entry == &FDeviceEntries.back()) {
            // The entry is the last in the vector, so removing it shifts no other position and
            // needs no Reindex. Entry dangles afterwards; the callers return without using it
            // again.
            byID_.erase(LowerCase(Entry.ShellyID));
            FDeviceEntries.pop_back();
            entryCount_ = FDeviceEntries.size();
        }
        return;
    }
    // Set only once the job is accepted: a refused job has no Done that would clear the flag, and
    // the id would never be looked up again.
    Entry.LookupRunning = true;
    Entry.Claim = TClaim{Sender, Serial};
    Entry.ClaimAbort = std::move(abort);
}

// The newest claim first; the one it cut short only when the newest did not place the device, so
// that one false announcement cannot undo a device's move.
void TShellyInterface::TakeNextClaim(const std::string& ShellyID) {
    TDeviceEntry* entry = FindDeviceEntryByShellyID(ShellyID);
    // LookupRunning is still set when LookupDone went on to a check. The claims stay in place
    // until that has ended.
    if (!entry || entry->LookupRunning) return;
    // Each claim is emptied as it is read, so it is decided once.
    const std::optional<TClaim> decided = std::exchange(entry->Claim, std::nullopt);
    entry->ClaimAbort.reset();
    std::optional<TClaim> next = std::exchange(entry->NextClaim, std::nullopt);
    if (!next) {
        // With the device at A and B cut short by C: if C was confirmed, the device's address is
        // now C and B is dropped. If C failed, the address is still A and B is looked up again.
        next = std::exchange(entry->CutShortClaim, std::nullopt);
        if (next && decided && decided->Sender == entry->IPAddress) return;
    }
    if (!next) return;
    // The device spoke from its present address meanwhile, which needs no proof.
    if (next->Sender == entry->IPAddress) return Heard(*entry, next->Sender, next->Serial);
    StartLookup(*entry, next->Sender, next->Serial);
}

namespace {

// What /shelly says: its MAC (12 hexadecimal digits) and its model; the reason when it says neither.
std::string readShellyPage(const TShellyReply& Reply, TMACAddress& mac, std::string& model) {
    TJsonNode answer;
    // Status 0 means that no HTTP answer came; Data then carries the reason.
    if (Reply.StatusCode == 0) return Reply.Data.empty() ? std::string("no answer") : Reply.Data;
    if (Reply.StatusCode < 200 || Reply.StatusCode > 299) return fmt::sprintf("Status code %d", Reply.StatusCode);
    if (!JsonParse(Reply.Data, answer) || !answer.is_object()) return "Could not parse Json Data";
    const TJsonNode* m = TJSONSerializer::FindChildNode(answer, "mac");
    const TJsonNode* t = TJSONSerializer::FindChildNode(answer, "type");
    std::optional<TMACAddress> parsed;
    if (m && m->is_string()) parsed = ParseMACAddress(m->get<std::string>());
    // The zero address marks an entry whose MAC is not known yet, so a device must not claim it.
    if (!parsed || *parsed == ZeroMACAddress) return "no valid \"mac\"";
    if (!t || !t->is_string() || t->get<std::string>().empty()) return "no \"type\"";
    // The outputs are written only when both values are valid; on an error the caller's variables
    // stay as they were.
    mac = *parsed;
    // The text comes from the network and goes on to client lists, so control characters are
    // replaced and its length is bounded.
    model = std::string(wire::Utf8Prefix(printableText(t->get<std::string>()), MaxModelText));
    return {};
}

}  // namespace

// A device still unknown waits longer after each failure; a host that failed or named a MAC it may
// not have is not asked about any id for a while.
void TShellyInterface::BackOff(TDeviceEntry& Entry, const std::string& Sender, const std::string& Why) {
    const int64_t tick = Tick();
    Log(Why);
    if (Entry.MAC == ZeroMACAddress) {
        // Zero means no failure so far. The waits run FirstLookupRetryMs, then twice and four
        // times that, up to LastLookupRetryMs; a successful look-up sets it back to zero.
        Entry.LookupBackoffMs =
            std::min(Entry.LookupBackoffMs ? Entry.LookupBackoffMs * 2 : FirstLookupRetryMs, LastLookupRetryMs);
        Entry.LookupRetryAt = tick + Entry.LookupBackoffMs;
    }
    if (hostRetryAt_.size() >= MaxHostsBackedOff)
        std::erase_if(hostRetryAt_, [tick](const auto& h) { return h.second <= tick; });
    // When the table is still full after the expired hosts have gone, this host is not recorded,
    // which keeps the memory bounded at the price of asking it again sooner.
    if (hostRetryAt_.size() < MaxHostsBackedOff) hostRetryAt_[Sender] = tick + FirstLookupRetryMs;
}

// Judges the answer of the announcing host. An unknown id gets its MAC here or is merged into the
// entry that already has that MAC; a known device claimed at a new address goes on to StartCheck;
// the rest backs off or ends in Heard.
void TShellyInterface::LookupDone(const std::string& ShellyID, const std::string& Sender, uint16_t Serial,
                                  const TShellyReply& Reply, bool Ran) {
    TDeviceEntry* entry = FindDeviceEntryByShellyID(ShellyID);
    if (!entry) return;
    entry->LookupRunning = false;
    // A look-up that was skipped, cut short or never started says nothing about the host, so there
    // is no back-off and the next announcement can try again.
    if (!Ran) return;
    TMACAddress mac{};
    std::string model;
    const std::string error = readShellyPage(Reply, mac, model);
    if (!error.empty()) {
        BackOff(*entry, Sender,
                fmt::sprintf("Could not retrieve full MAC address for global id %s [%s]: %s", ShellyID, Sender, error));
        return;
    }
    if (entry->MAC != ZeroMACAddress) {
        // The host announced the id of a known device but is another one; the entry keeps its
        // address.
        if (mac != entry->MAC) {
            BackOff(*entry, Sender,
                    fmt::sprintf("Not taking %s as the new address of %s (global id %s): it answers with the MAC "
                                 "address %s",
                                 Sender, MACAddressToStr(entry->MAC), ShellyID, MACAddressToStr(mac)));
            return;
        }
        // The right MAC alone does not move a device. Its present address is asked first, and
        // CheckDone decides.
        if (!entry->IPAddress.empty() && entry->IPAddress != Sender) return StartCheck(*entry, Sender, Serial);
    } else if (TDeviceEntry* other = FindDeviceEntry(mac)) {
        // The device is known under another id: the same device when it answers where that one was heard.
        if (other->IPAddress != Sender) {
            BackOff(*entry, Sender,
                    fmt::sprintf("Not taking global id %s [%s]: it answers with the MAC address %s of the device at %s",
                                 ShellyID, Sender, MACAddressToStr(mac),
                                 other->IPAddress.empty() ? "Unknown IP" : other->IPAddress));
            return;
        }
        // The entry with the MAC has the history, so it takes over the new id and the one made for
        // this announcement is removed.
        other->ShellyID = ShellyID;
        // Worked out before the erase, after which both entry and other may point to the wrong
        // element.
        const size_t gone = size_t(entry - FDeviceEntries.data());
        FDeviceEntries.erase(FDeviceEntries.begin() + ptrdiff_t(gone));
        // Positions behind the erased entry have shifted, and the old id of the surviving entry
        // must leave the index.
        Reindex();
        entry = FindDeviceEntry(mac);
    } else {
        entry->MAC = mac;
        entry->DeviceModel = model;
        // The id was indexed when the entry was added; only the MAC is new.
        byMAC_[MACAddressToStr(mac)] = size_t(entry - FDeviceEntries.data());
    }
    entry->LookupBackoffMs = 0;
    entry->LookupRetryAt = 0;
    Heard(*entry, Sender, Serial);
}

// On the pool of checks, so that the checks of many addresses that no longer answer (a renumbered
// network) run side by side. The claim waits meanwhile: the entry's look-up is under way until then.
void TShellyInterface::StartCheck(TDeviceEntry& Entry, const std::string& Sender, uint16_t Serial) {
    // Copied because the entry's address can change while the check runs; CheckDone compares the
    // two.
    const std::string checked = Entry.IPAddress;
    auto reply = std::make_shared<TShellyReply>();
    auto skipped = std::make_shared<bool>(false);
    TShellyJob job;
    job.Key = "check " + MACAddressToStr(Entry.MAC);
    job.Kind = TShellyJobKind::Check;
    // A check ended by a newer claim says nothing: silence there must not move the device.
    job.Run = [reply, skipped, abort = Entry.ClaimAbort, url = "http://" + checked + "/shelly"](IShellyFetcher& fetcher) {
        if (!superseded(abort)) *reply = fetcher.Get(url, StatusMs, abort);
        *skipped = superseded(abort);
    };
    job.Done = [this, reply, skipped, id = Entry.ShellyID, Sender, Serial, checked](bool ran) {
        CheckDone(id, Sender, Serial, checked, *reply, ran && !*skipped);
        TakeNextClaim(id);
    };
    // When the pool refuses the job the flag stays clear and the claim is dropped; a later
    // announcement starts over.
    if (Post(std::move(job))) Entry.LookupRunning = true;
}

// Decides a move by what the device's present address says. A device no longer found there is
// taken to the sender; one that still answers stays, unless the sender is the address it was taken
// from while silent.
void TShellyInterface::CheckDone(const std::string& ShellyID, const std::string& Sender, uint16_t Serial,
                                 const std::string& Checked, const TShellyReply& Reply, bool Ran) {
    TDeviceEntry* entry = FindDeviceEntryByShellyID(ShellyID);
    if (!entry) return;
    entry->LookupRunning = false;
    // Moved meanwhile: the next announcement decides anew.
    if (!Ran || entry->IPAddress != Checked) return;
    TMACAddress mac{};
    std::string model;
    // Any error, an unreadable page included, counts as not there, as does another MAC.
    const bool stillThere = readShellyPage(Reply, mac, model).empty() && mac == entry->MAC;
    if (!stillThere) {
        // Silent there, the device may come back to it; another host there, the address is not its own.
        return Moved(*entry, Sender, Serial, Reply.StatusCode == 0 ? Checked : std::string());
    }
    const std::string device = MACAddressToStr(entry->MAC);
    // Suppose the device was at A, fell silent and moved to B, which left A as its previous
    // address. If A now answers with its MAC while B still does, A gets it back; a claim from any
    // third address is refused.
    if (Sender != entry->PreviousIPAddress) {
        BackOff(*entry, Sender,
                fmt::sprintf("Not taking %s as the new address of %s (global id %s): the device still answers at %s",
                             Sender, device, ShellyID, Checked));
        return;
    }
    Log(fmt::sprintf("Shelly device %s (global id %s) is claimed by both %s and %s: it goes back to %s, where it "
                     "answered before %s took it while it was silent",
                     device, ShellyID, Checked, Sender, Sender, Checked));
    // No previous address is kept this time, so B can't use the same rule to take the device back
    // and the two don't alternate.
    Moved(*entry, Sender, Serial, std::string());
}

void TShellyInterface::Moved(TDeviceEntry& Entry, const std::string& Sender, uint16_t Serial, std::string Previous) {
    // Logged before Heard, which overwrites the old address.
    Log(fmt::sprintf("Shelly device %s (global id %s) moved from %s to %s", MACAddressToStr(Entry.MAC), Entry.ShellyID,
                     Entry.IPAddress, Sender));
    Entry.LookupBackoffMs = 0;
    Entry.LookupRetryAt = 0;
    Heard(Entry, Sender, Serial);
    // Set only when the old address was silent; CheckDone honours a return to it.
    Entry.PreviousIPAddress = std::move(Previous);
}

// Counts the calls until their results have been acted on.
bool TShellyInterface::Post(TShellyJob Job) {
    // The count falls only after done has run, so a job that done posts is counted before this one
    // is taken off, and a chain of calls never looks finished halfway.
    Job.Done = [this, done = std::move(Job.Done)](bool ran) {
        done(ran);
        --callsUnderWay_;
    };
    ++callsUnderWay_;
    if (workers_->Post(std::move(Job))) return true;
    // A refused job does not run its Done, so the count is taken back here.
    --callsUnderWay_;
    return false;
}

// ---- device entries and the cache file --------------------------------------------------------------------

TShellyInterface::TDeviceEntry* TShellyInterface::FindDeviceEntry(const TMACAddress& MAC) {
    // The pointer refers into the vector: adding or removing an entry makes it invalid, so look it
    // up again after either.
    auto it = byMAC_.find(MACAddressToStr(MAC));
    return it == byMAC_.end() ? nullptr : &FDeviceEntries[it->second];
}

// Ids are compared without regard to case; whatever fills byID_ must lower the case in the same
// way.
TShellyInterface::TDeviceEntry* TShellyInterface::FindDeviceEntryByShellyID(const std::string& ShellyID) {
    auto it = byID_.find(LowerCase(ShellyID));
    return it == byID_.end() ? nullptr : &FDeviceEntries[it->second];
}

// Needed after any erase that is not at the end, since both maps hold positions.
void TShellyInterface::Reindex() {
    byID_.clear();
    byMAC_.clear();
    for (size_t i = 0; i < FDeviceEntries.size(); ++i) {
        byID_[LowerCase(FDeviceEntries[i].ShellyID)] = i;
        // Entries without a MAC share the zero address and would collide, so they are found by id
        // only.
        if (FDeviceEntries[i].MAC != ZeroMACAddress) byMAC_.emplace(MACAddressToStr(FDeviceEntries[i].MAC), i);
    }
    entryCount_ = FDeviceEntries.size();
}

// At the limit an entry goes to make room: one whose MAC was never learnt first, then the
// uninstalled one silent for longest; installed devices and entries with a call under way stay.
TShellyInterface::TDeviceEntry* TShellyInterface::AddDeviceEntry(const std::string& ShellyID) {
    // Returns null when the table is full and nothing may go; the announcement is then dropped.
    if (FDeviceEntries.size() >= MaxEntries) {
        std::optional<size_t> victim;
        // Pairs compare by their first member, and false sorts before true. An entry with no MAC
        // touched at 900 thus goes before one with a MAC touched at 100; among equals the older
        // goes.
        auto rank = [](const TDeviceEntry& e) { return std::pair(e.MAC != ZeroMACAddress, e.Touched); };
        for (size_t i = 0; i < FDeviceEntries.size(); ++i) {
            const TDeviceEntry& e = FDeviceEntries[i];
            DB_Device device;
            // A running call will look for its entry when it ends, and an installed device needs
            // its address for commands.
            if (e.LookupRunning || e.PollRunning || Directory().FindShellyDevice(e.MAC, device)) continue;
            if (!victim || rank(e) < rank(FDeviceEntries[*victim])) victim = i;
        }
        if (!victim) return nullptr;
        FDeviceEntries.erase(FDeviceEntries.begin() + ptrdiff_t(*victim));
        Reindex();
    }
    // Growing the vector can move the entries, so pointers taken earlier must not be used after
    // this.
    FDeviceEntries.emplace_back();
    HousekeepingBusy();
    FDeviceEntries.back().ShellyID = ShellyID;
    // Each entry needs a host of its own: SetAddress and End use it without a null check, and a
    // shared one would redirect another device's calls.
    FDeviceEntries.back().Host = std::make_shared<THost>();
    byID_[LowerCase(ShellyID)] = FDeviceEntries.size() - 1;
    entryCount_ = FDeviceEntries.size();
    return &FDeviceEntries.back();
}

void TShellyInterface::LoadShellyCache() {
    // Both start empty; cacheSections_ mirrors what the file holds, so that later saves can tell
    // whether anything changed.
    FDeviceEntries.clear();
    cacheSections_.clear();
    FShellyCacheIni = std::make_unique<TIniFile>(options_.CacheFolder.empty()
                                                     ? GetRunTimeFile("ShellyCache.ini")
                                                     : AddPathDelimiter(options_.CacheFolder) + "ShellyCache.ini");
    try {
        for (const std::string& section : FShellyCacheIni->ReadSections()) {
            const auto mac = ParseMACAddress(section);
            if (!mac) continue;  // kept in the file, not read
            const std::string id = FShellyCacheIni->ReadString(section, "ShellyID", "");
            const std::string ip = FShellyCacheIni->ReadString(section, "IPAddress", "");
            // Recorded for devices that are not installed as well, because the section exists in
            // the file and counts towards MaxCacheSections.
            cacheSections_[MACAddressToStr(*mac)] = {id, ip};
            DB_Device device;
            // The second test drops a section that spells an already loaded MAC differently.
            if (!Directory().FindShellyDevice(*mac, device) || FindDeviceEntry(*mac)) continue;
            // Two sections with the same id can't both be indexed, so the first one keeps it.
            if (!validShellyID(id) || !isIPv4(ip) || FindDeviceEntryByShellyID(id)) {
                Log(fmt::sprintf("ShellyCache.ini: section %s ignored: no valid ShellyID and IPAddress", section));
                continue;
            }
            TDeviceEntry entry;
            entry.MAC = *mac;
            entry.ShellyID = id;
            entry.IPAddress = ip;
            entry.Host = std::make_shared<THost>();
            // With an address set, commands and polls can go out before the device has announced
            // itself. Heard is not set, so ListDevices leaves it out until then.
            entry.Host->Set(ip);
            entry.DeviceModel = device.DeviceModel;
            FDeviceEntries.push_back(entry);
            HousekeepingBusy();
            // Done for each section, because the duplicate tests above read the indexes.
            Reindex();
        }
    } catch (const std::exception& e) {
        // Entries read before the failure stay in use.
        Log(std::string("Could not read ShellyCache.ini: ") + e.what());
    }
    entryCount_ = FDeviceEntries.size();
}

void TShellyInterface::SaveShellyCacheEntry(const TDeviceEntry& Entry) {
    if (Entry.MAC == ZeroMACAddress || Entry.ShellyID.empty() || Entry.IPAddress.empty() || !FShellyCacheIni) return;
    const std::string section = MACAddressToStr(Entry.MAC);
    const std::pair<std::string, std::string> keys{Entry.ShellyID, Entry.IPAddress};
    auto it = cacheSections_.find(section);
    // Called for each confirmed announcement, so an unchanged pair must not lead to a write of the
    // file.
    if (it != cacheSections_.end() && it->second == keys) return;
    std::vector<TIniFile::TChange> changes;
    std::optional<std::string> dropped;
    // Only a new section needs room; a change to an existing one is written even at the limit.
    if (it == cacheSections_.end() && cacheSections_.size() >= MaxCacheSections) {
        // Room for one more: the section of an uninstalled device, one never heard (or silent for
        // longest) first.
        std::optional<std::pair<int64_t, std::string>> victim;
        for (const auto& [mac, _] : cacheSections_) {
            // Keys come from MACAddressToStr, so they parse and the result can be used without a
            // test.
            const TMACAddress address = *ParseMACAddress(mac);
            DB_Device device;
            if (Directory().FindShellyDevice(address, device)) continue;
            const TDeviceEntry* e = FindDeviceEntry(address);
            // The added 1 keeps a device heard at tick 0 apart from one never heard: they rank 1
            // and 0, and the lower goes first.
            const int64_t heard = e && e->Heard ? e->LastSeen + 1 : 0;
            if (!victim || heard < victim->first) victim = {heard, mac};
        }
        // Each section belongs to an installed device; this one then stays out of the file.
        if (!victim) return;
        dropped = victim->second;
        changes.push_back({TIniFile::TChange::Erase, *dropped, "", ""});
    }
    changes.push_back({TIniFile::TChange::Write, section, "ShellyID", Entry.ShellyID});
    changes.push_back({TIniFile::TChange::Write, section, "IPAddress", Entry.IPAddress});
    try {
        FShellyCacheIni->Apply(changes);
        // The mirror follows only after the file was written. After a failure the pair still
        // differs, so the next announcement tries the write again.
        if (dropped) cacheSections_.erase(*dropped);
        cacheSections_[section] = keys;
    } catch (const std::exception& e) {
        Log(std::string("Could not write ShellyCache.ini: ") + e.what());
    }
}

// ---- requests -------------------------------------------------------------------------------------------

void TShellyInterface::ClientPacket(const TControlPacketWrapper& Packet) {
    try {
        if (Packet.PacketType != cptShelly) return;
        TShellyPacket packet;
        wire::DecodeAt(Packet.Filler600.data(), packet);
        HandleRequest(packet.As<TShellyRequest>());
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("Exception raised in TShellyInterface.CheckClientData(): %s", e.what()));
    }
}

std::string TShellyInterface::AddressOf(const TMACAddress& MAC) {
    const TDeviceEntry* entry = FindDeviceEntry(MAC);
    return entry && !entry->IPAddress.empty() ? entry->IPAddress : "Unknown IP";
}

void TShellyInterface::LogIn(const TMACAddress& MAC, const std::string& Address, const std::string& Text) {
    Log(fmt::sprintf("[IN] from address=%s [%s]; %s", MACAddressToStr(MAC), Address, Text));
}

// Entry point for client requests, for the interface's own polls and for requests that waited for
// the directory.
void TShellyInterface::HandleRequest(const TShellyRequest& Request, bool AfterRefresh) {
    // Answered from memory, without a call to a device.
    if (Request.RequestType == srqListDevices) return ListDevices(Request);
    // Polls would flood the log, and a request that comes back after a refresh was logged the
    // first time.
    if (Request.RequestType != srqPollStatus && !AfterRefresh)
        Log(fmt::sprintf("[OUT] to address=%s [%s]; Sequence=%d; Endpoint=%d: %s", MACAddressToStr(Request.MAC),
                         AddressOf(Request.MAC), Request.Sequence, Request.EndpointNumber, describeRequest(Request)));
    StartCommand(Request, AfterRefresh);
}

// Sequence 0 marks a request of the server's own, for which SendAnswer sends no packet.
void TShellyInterface::PollStatus(const TMACAddress& MAC) { HandleRequest(MakeShellyRequest(0, MAC, 0, srqPollStatus)); }

// Checks a request on the loop, then posts it as a poll or a command. The checks run from the
// cheapest knowledge to the path, and the first that fails is answered with a NAK.
void TShellyInterface::StartCommand(const TShellyRequest& Request, bool AfterRefresh) {
    DB_Device device;
    if (!Directory().FindShellyDevice(Request.MAC, device)) {
        // Perhaps it was just added: the request waits for the directory, in order with the others.
        if (!AfterRefresh && !Directory().Current()) {
            // The request is copied, as it has to outlast this call. With AfterRefresh true it
            // waits only once: a device still missing then gets the NAK below.
            Directory().Refresh([this, Request] { HandleRequest(Request, true); });
            return;
        }
        return SendNAK(Request, "Device is not in the device list (not installed)");
    }
    TDeviceEntry* entry = FindDeviceEntry(Request.MAC);
    if (!entry || entry->IPAddress.empty())
        return SendNAK(Request, "Device IP address is not present in the memory cache");
    DB_Endpoint endpoint;
    // Endpoint 0 stands for the device itself and needs no entry in the endpoint list.
    if (Request.EndpointNumber != 0 && !Directory().FindShellyEndpoint(Request.MAC, Request.EndpointNumber, endpoint))
        return SendNAK(Request, "Endpoint is not in the endpoint list (not installed)");
    std::string path;
    // Tested ahead of GetShellyRequestPath only to give the client a more precise reason; path is
    // filled again below.
    if (Request.RequestType == srqCustomCommand && !ShellyCustomQuery(Request, path))
        return SendNAK(Request, "Invalid custom command");
    if (!GetShellyRequestPath(Request, device.DeviceModel, path))
        return SendNAK(Request, "Could not calculate the HTTP request url");
    // The address is read when the call starts: a device that moves meanwhile is called at its new one.
    const std::shared_ptr<THost> host = entry->Host;

    const bool poll = Request.RequestType == srqPollStatus;
    if (poll) {
        // Requests for a poll that arrive during one are merged: however many come, a single
        // further poll follows.
        if (entry->PollRunning) {
            entry->PollAgain = true;
            return;
        }
        // Every way out must reach PollFinished, or the device would never be polled again: the
        // result, a job that was not run and a refused post all do.
        entry->PollRunning = true;
    }
    auto outcome = std::make_shared<TOutcome>();
    TShellyJob job;
    job.Key = MACAddressToStr(Request.MAC);
    if (poll) {
        job.Kind = TShellyJobKind::Poll;
        // Read here on the loop and copied into the job, so the worker does not touch the
        // directory.
        const std::vector<DB_Endpoint> endpoints = Directory().GetCachedDeviceEndpoints(device.DeviceID);
        job.Run = [outcome, host, path, Request, device, endpoints](IShellyFetcher& fetcher) {
            TOutcome& o = *outcome;
            const auto [ip, left] = host->Take();
            o.Reply = fetcher.Get("http://" + ip + "/" + path, StatusMs, left);
            // Tells a call ended by a move from one that failed by itself; only the former is
            // repeated at once.
            o.Left = left && left->Fired();
            const TShellyReply& r = o.Reply;
            // Any HTTP status shows that something answered, even an error; the MAC test below
            // takes it back if that was another host.
            o.DeviceAnswered = r.StatusCode > 0;
            TJsonNode status;
            if (r.StatusCode < 200 || r.StatusCode > 299) {
                o.StatusText = r.StatusCode ? fmt::sprintf("STATUS (ERROR): HTTPStatusCode=%d; data=%s", r.StatusCode, r.Data)
                                            : fmt::sprintf("STATUS (ERROR): data=%s", r.Data);
            } else if (!JsonParse(r.Data, status) || !status.is_object()) {
                o.StatusText = fmt::sprintf("STATUS (ERROR): Could not parse Json Data. Data=%s", r.Data);
            } else if (const TJsonNode* mac = TJSONSerializer::FindChildNode(status, "mac");
                       !mac || !mac->is_string() || ParseMACAddress(mac->get<std::string>()) != Request.MAC) {
                // Another host has the address, so the device must not count as seen and none of
                // these values may be stored under it.
                o.DeviceAnswered = false;
                o.StatusText = fmt::sprintf("STATUS (ERROR): MAC address mismatch. Data=%s", r.Data);
            } else {
                auto writes = std::make_shared<TShellyWriteBatch>();
                try {
                    ApplyShellyStatus(*writes, device, device.DeviceModel, o.Summary, status, endpoints, NowUTC());
                    // Handed over only when the whole status went through; after an exception the
                    // writes collected so far are dropped with the batch.
                    o.Writes = std::move(writes);
                } catch (const std::exception& e) {
                    o.StatusText =
                        fmt::sprintf("STATUS (ERROR): Exception processing status: %s. Data=%s", e.what(), r.Data);
                }
            }
        };
    } else {
        job.Kind = TShellyJobKind::Command;
        // Taken on arrival and not when the worker starts, so time spent in the queue counts
        // against the command.
        const int64_t arrived = Tick();
        job.StartBy = arrived + StartWithinMs;
        IClock* clock = &Clock();
        job.Run = [outcome, host, path, Request, clock, arrived](IShellyFetcher& fetcher) {
            TOutcome& o = *outcome;
            o.Response = makeResponse(Request);
            const auto [ip, left] = host->Take();
            // Both calls share one budget. If 3000 ms have passed since arrival, the next call
            // gets CommandMs minus 3000; the floor of 1 keeps the timeout from becoming zero or
            // negative.
            auto timeLeft = [&] { return std::max<int64_t>(arrived + CommandMs - clock->NowMs(), 1); };
            // The host proves first that it is the device: an address another host has taken since
            // the device was heard there must not get the device's command.
            o.Reply = fetcher.Get("http://" + ip + "/shelly", timeLeft(), left);
            TMACAddress mac{};
            std::string model;
            const std::string notDevice = readShellyPage(o.Reply, mac, model);
            // No answer at all is reported with its own reason; the next test is for a host that
            // answered but not as a Shelly device.
            if (o.Reply.StatusCode == 0) return nak(o.Response, o.AnswerText, o.Reply.Data);
            if (!notDevice.empty())
                return nak(o.Response, o.AnswerText,
                           fmt::sprintf("The host at %s does not answer as the device: %s", ip, notDevice));
            if (mac != Request.MAC)
                return nak(o.Response, o.AnswerText,
                           fmt::sprintf("The host at %s answers with the MAC address %s", ip, MACAddressToStr(mac)));
            // The MAC has matched, so the device counts as seen even if the command itself fails
            // below.
            o.DeviceAnswered = true;
            o.Reply = fetcher.Get("http://" + ip + "/" + path, timeLeft(), left);
            const std::string failure = httpFailure(o.Reply);
            if (!failure.empty()) return nak(o.Response, o.AnswerText, failure);
            if (Request.RequestType == srqGetFirmwareVersion) {
                TJsonNode ota;
                if (!JsonParse(o.Reply.Data, ota) || !ota.is_object())
                    return nak(o.Response, o.AnswerText, "Could not parse Json Data");
                // A missing or non-text member gives an empty version rather than a NAK.
                auto version = [&](const char* name) {
                    const TJsonNode* v = TJSONSerializer::FindChildNode(ota, name);
                    return v && v->is_string() ? v->get<std::string>() : std::string();
                };
                o.Response.ResponseType = srpGetFirmwareVersionResponse;
                const auto versions = MakeShellyFirmwareVersions(version("old_version"), version("new_version"));
                o.Response.Response.Set(versions);
                // Read back from the packed fields, so the log shows the versions as they are
                // sent.
                o.AnswerText = fmt::sprintf("FIRMWARE_VERSION: current=%s; latest=%s",
                                            wire::AnsiFieldText(versions.CurrentVersion),
                                            wire::AnsiFieldText(versions.LatestVersion));
            } else if (Request.RequestType == srqCustomCommand) {
                o.Response.ResponseType = srpCustomCommandResponse;
                const auto custom = MakeShellyCustomResponse(o.Reply.Data);
                o.Response.Response.Set(custom);
                o.AnswerText = "CUSTOM_COMMAND_RESPONSE: data=" + wire::ZeroTerminated(custom.ResponseData);
            } else {
                // For the remaining commands the device's text is not examined: an ACK says only
                // that the call ended with status 200.
                o.Response.ResponseType = srpACK;
                o.AnswerText = "ACK";
            }
        };
    }
    job.Done = [this, Request, outcome](bool ran) {
        if (ran) return HandleCommandResult(Request, *outcome);
        // A poll has no client waiting for a NAK, but its running flag must be cleared.
        if (Request.RequestType == srqPollStatus) return PollFinished(Request.MAC);
        SendNAK(Request, "Too many commands in progress");
    };
    if (!Post(std::move(job))) {
        // A refused job does not run its Done, so the poll is ended here.
        if (poll) return PollFinished(Request.MAC);
        SendNAK(Request, "Too many commands in progress");
    }
}

void TShellyInterface::HandleCommandResult(const TShellyRequest& Request, const TOutcome& Outcome) {
    DB_Device device;
    // The directory is asked again, as the device may have been removed while the call ran.
    if (Outcome.DeviceAnswered && Directory().FindShellyDevice(Request.MAC, device))
        Tracker().DeviceSeen(device.DeviceID);
    if (Request.RequestType == srqPollStatus) {
        // Must come before PollFinished, which reads the PollAgain flag that this may set.
        ProcessStatus(Request, Outcome);
        return PollFinished(Request.MAC);
    }
    SendAnswer(Request, Outcome.Response, Outcome.AnswerText);
}

// At most one poll of a device runs; a serial that moved meanwhile gets one more.
void TShellyInterface::PollFinished(const TMACAddress& MAC) {
    TDeviceEntry* entry = FindDeviceEntry(MAC);
    if (!entry) return;
    // Cleared first: with the flag still set, PollStatus would only note another poll and start
    // none.
    entry->PollRunning = false;
    if (std::exchange(entry->PollAgain, false)) PollStatus(MAC);
}

// The status was worked out on the worker; its writes go to the store thread in one call, which
// logs the summary once they are stored.
void TShellyInterface::ProcessStatus(const TShellyRequest& Request, const TOutcome& Outcome) {
    DB_Device device;
    TDeviceEntry* entry = FindDeviceEntry(Request.MAC);
    if (!entry || !Directory().FindShellyDevice(Request.MAC, device)) return;
    // Ended because the device left the address: asked again where it is now.
    if (Outcome.Left) {
        entry->PollAgain = true;
        return;
    }
    // The next regular poll is counted from this result, so a poll caused by a changed serial also
    // puts off the periodic one.
    entry->NextStatusPoll = Tick() + StatusPollMs;
    if (!Outcome.Writes) return LogIn(Request.MAC, entry->IPAddress, Outcome.StatusText);
    // Built here on the loop, since the store thread must not read the device entries.
    const std::string prefix =
        fmt::sprintf("%s: [IN] from address=%s [%s]; ", LogPrefix(), MACAddressToStr(Request.MAC), entry->IPAddress);
    // Copied with the summary because the outcome is a reference that the stored call outlives.
    const std::string data = Outcome.Reply.Data;
    auto writes = Outcome.Writes;
    const std::string summary = Outcome.Summary;
    const bool queued = Calls().Store(
        "storing the status of " + MACAddressToStr(Request.MAC), [writes, prefix, summary, data](TInterfaceDataAccess& d) {
            try {
                writes->Apply(shellyData(d));
                ServerLog(prefix + "STATUS: " + summary);
            } catch (const std::exception& e) {
                // Caught here so that a failed commit is logged with the data that caused it, in
                // the same form as an error found on the worker.
                ServerLog(prefix + fmt::sprintf("STATUS (ERROR): Exception processing status: %s. Data=%s", e.what(), data));
            }
        });
    // With the queue full the writes are dropped, not kept for later; a following poll brings new
    // values.
    if (!queued)
        ServerLog(prefix + fmt::sprintf("STATUS (ERROR): Exception processing status: %s. Data=%s",
                                        "the store queue is full", data));
}

void TShellyInterface::ListDevices(const TShellyRequest& Request) {
    const auto list = Request.Request.As<TShellyListDevicesRequest>();
    // Widened before multiplying, as 3,000,000 s in milliseconds no longer fits 32 bits. At tick
    // 100000 with 60 s asked for, since is 40000, and a device last seen at 39999 is left out.
    const int64_t since = Tick() - int64_t(1000) * list.LastSeenSeconds;
    std::vector<TShellyDevice> devices;
    for (const auto& entry : FDeviceEntries) {
        // The answer holds at most 22 devices, taken in the order of the entries; any beyond that
        // are not reported.
        if (devices.size() >= 22) break;
        // Leaves out devices known only from the cache file, those silent for too long and those
        // whose model or MAC is not known.
        if (!entry.Heard || entry.LastSeen < since || entry.DeviceModel.empty() || entry.MAC == ZeroMACAddress) continue;
        DB_Device device;
        if (!list.IncludeInstalled && Directory().FindShellyDevice(entry.MAC, device)) continue;
        devices.push_back({entry.MAC, entry.DeviceModel});
    }
    TShellyResponse response{};
    response.Sequence = Request.Sequence;
    response.ResponseType = srpListDevicesResponse;
    response.Response.Set(MakeShellyDeviceList(devices));
    TShellyPacket packet;
    packet.Set(response);
    NotifyShellyPacket(packet);
}

// Goes through SendAnswer like any other answer, so a refused poll leaves a log line but sends no
// packet.
void TShellyInterface::SendNAK(const TShellyRequest& Request, const std::string& Msg) {
    TShellyResponse response = makeResponse(Request);
    std::string text;
    nak(response, text, Msg);
    SendAnswer(Request, response, text);
}

// Answers are logged always and sent only for a client's numbered request; status polls are never
// answered.
void TShellyInterface::SendAnswer(const TShellyRequest& Request, const TShellyResponse& Response,
                                  const std::string& Text) {
    if (Request.Sequence > 0 && Request.RequestType != srqPollStatus) {
        TShellyPacket packet;
        packet.Set(Response);
        NotifyShellyPacket(packet);
    }
    Log(fmt::sprintf("[IN] from address=%s [%s]; Sequence=%d; Endpoint=%d: %s", MACAddressToStr(Request.MAC),
                     AddressOf(Request.MAC), Request.Sequence, Request.EndpointNumber, Text));
}

}  // namespace nc
