/*
 * Exchanges Nidora IP packets with devices over two UDP sockets, one per port. A datagram passes
 * from Receive to DataReceived, which drops own, malformed and repeated packets and limits
 * strangers, then to the clients and the handler of its port; the handlers hand database work to
 * Calls() and answer through SendPacket. Commands of clients enter at ClientPacket. Device entries
 * join the two directions: what is received sets the address and socket that SendPacket uses.
 * Sockets and entries are set up after the device directory has loaded, and timers renew
 * subscriptions and enumerate devices.
 */
#include "controlserver/nidoraip/NidoraIPInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fmt/printf.h>

#include "controlserver/core/FirmwareUpdate.h"
#include "controlserver/core/ServerLog.h"
#include "controlserver/core/StoreThread.h"
#include "controlserver/nidoraip/NidoraIPPackets.h"
#include "foundation/EventLog.h"
#include "model/DBServerProcs.h"
#include "model/RecordHelpers.h"
#include "model/generated/ServiceClients.h"
#include "model/protocol/Nidora.h"
#include "model/protocol/NidoraIP.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/SysUtils.h"

namespace nc {

using enum EndpointValueType;
namespace ip = nidoraip;

namespace {

constexpr int32_t TechnologyNidoraIP = 7;
constexpr int64_t FiveMinutesMs = 300000;
constexpr int64_t SubscriptionPeriodMs = 60000;
constexpr int64_t FirstSubscriptionMs = 5000, SubscriptionSpacingMs = 1000;
constexpr int64_t EnumerationRepeatMs = 250;
constexpr int EnumerationSends = 3;
constexpr int64_t RecentSceneMs = 1000;
// How long a client's command waits for its answer at most (the control bridge gives up sooner).
constexpr int64_t AnswerWaitMs = 10000;
// Bounds the list that IsAnswerToClient walks; when it is full, the oldest command gives way.
constexpr size_t MaxPendingAnswers = 256;
// Tested against an endpoint's Capabilities before the humidity of a temperature report is stored.
constexpr uint32_t CapabilityHumidity = 0x40000;
constexpr size_t Header = HACommandHeaderSize;
constexpr size_t MaxMeteringSamples = NidoraIPMaxMeteringSamples;
// The light sensor reports 165 steps per level of the stored light value.
constexpr double LightSensorStepsPerLevel = 165.0;

// The data service takes signed numbers: 3000000000 becomes 2147483647 here, where a plain cast
// would make it negative.
int32_t clampInt32(uint32_t v) { return int32_t(std::min<uint32_t>(v, INT32_MAX)); }

std::string hex2(uint8_t v) { return fmt::sprintf("%02X", v); }

// Device thermostat mode -> ThermostatMode code.
uint8_t thermostatMode(uint8_t mode) {
    switch (mode) {
        case 1: return 3;    // cool
        case 2: return 2;    // heat
        case 3: return 4;    // dry
        case 4: return 5;    // fan
        case 254: return 1;  // auto
        default: return 0;   // off
    }
}

// Device fan mode 1 to 3 (low, mid, high) -> ThermostatFanMode 2 to 4; anything else is auto (1).
uint8_t thermostatFanMode(uint8_t fan) { return fan >= 1 && fan <= 3 ? uint8_t(fan + 1) : 1; }

// An IPv4 side that came: it sends broadcasts and tells which of our addresses a datagram came to.
void setUpUDP(const TUdpSocket& socket) {
    SetSocketOption(socket.Handle(), SOL_SOCKET, SO_BROADCAST, 1);
    SetSocketOption(socket.Handle(), IPPROTO_IP, IP_PKTINFO, 1);
}

// Sends from the wildcard socket with our local address as source: for the limited broadcast
// that also picks the interface that owns the address.
void sendFrom(int fd, const uint8_t* data, size_t length, uint32_t to, uint16_t port, uint32_t local) {
    // The addresses come in network order and the port in host order. A local address of 0 leaves
    // the choice of source to the system.
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr.s_addr = to;
    dest.sin_port = htons(port);
    iovec iov{const_cast<uint8_t*>(data), length};
    // The buffer is read through a cmsghdr pointer, so it needs that type's alignment, and
    // CMSG_SPACE includes the padding.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &dest;
    msg.msg_namelen = sizeof dest;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (local) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // On sending, ipi_spec_dst is the source address. The interface index stays 0, so no
        // interface is forced by number.
        info.ipi_spec_dst.s_addr = local;
        // Copied bytewise, because CMSG_DATA need not be aligned for an in_pktinfo.
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    // The loop must not wait for a socket: when the send buffer is full the datagram is dropped
    // without a word, as the network may drop one too. Other errors raise with the destination in
    // the text.
    if (sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && !WouldBlock(errno))
        throw Exception(fmt::sprintf("send to %s:%d: %s", IPToStr(to), port, std::strerror(errno)));
}

// The cast is unchecked. It holds because the constructor takes no data access but a
// TNidoraIPDataAccess.
TNidoraIPDataAccess& ipData(TInterfaceDataAccess& data) { return static_cast<TNidoraIPDataAccess&>(data); }

}  // namespace

// ---- the servers --------------------------------------------------------------------------------------

TNidoraIPDataAccess::TNidoraIPDataAccess() = default;
TNidoraIPDataAccess::~TNidoraIPDataAccess() = default;

bool TNidoraIPDataAccess::SetEndpointValueStr(int32_t EndpointID, EndpointValueType ValueType, const std::string& Value) {
    // While calls are being gathered, the value joins them and true says no more than that;
    // otherwise the result is the service's own answer.
    if (NCDataService_Calls* together = Together()) {
        together->SetEndpointValueStr(EndpointID, ValueType, Value);
        return true;
    }
    return DataService().SetEndpointValueStr(EndpointID, ValueType, Value);
}
void TNidoraIPDataAccess::MeteringRegisterSumationDelivered_ActiveApparent(
    int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime, int32_t DurationSeconds,
    double ActiveSummation, double ApparentSummation, double AverageVoltage, double AverageCurrent, double PowerFactor) {
    DataService().MeteringRegisterSumationDelivered_ActiveApparent(EndpointID, MeteringSampleID, LocalDateTime,
                                                                   DB_DateTime{}, DurationSeconds, ActiveSummation,
                                                                   ApparentSummation, AverageVoltage, AverageCurrent,
                                                                   0, 0, PowerFactor);
}

// ---- the machine --------------------------------------------------------------------------------------

std::vector<TMACAddress> ListOwnMACAddresses() {
    std::vector<TMACAddress> macs;
    ifaddrs* list = nullptr;
    // On failure the list is empty, and IsOwnPacket then recognises nothing but the zero address.
    if (getifaddrs(&list) != 0) return macs;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is tested first. The AF_PACKET
        // entries are the ones that carry hardware addresses.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen != 6) continue;
        TMACAddress mac;
        std::copy(ll->sll_addr, ll->sll_addr + 6, mac.begin());
        // The loopback interface reports a zero address, which IsOwnPacket covers by itself.
        if (mac != ZeroMACAddress) macs.push_back(mac);
    }
    freeifaddrs(list);
    return macs;
}

// ---- life cycle -----------------------------------------------------------------------------------------

TNidoraIPInterface::TNidoraIPInterface(std::unique_ptr<TNidoraIPDataAccess> Data, IClock& Clock,
                                       TNidoraIPOptions Options)
    : TInterfaceThread("Nidora IP", Data ? std::move(Data) : std::make_unique<TNidoraIPDataAccess>(), Clock),
      options_(std::move(Options)),
      FRecentScenes(RecentSceneSlots),
      random_(std::random_device{}()) {
    // The caller may supply its own lists of interfaces and addresses; what it leaves empty is
    // asked of the system.
    if (!options_.ListInterfaces) options_.ListInterfaces = ListUpIP4Interfaces;
    if (!options_.OwnMACs) options_.OwnMACs = ListOwnMACAddresses;
}

TNidoraIPInterface::~TNidoraIPInterface() {
    Log("releasing sockets...");
    // May follow the closing in End: watched_ is false by then, so nothing is unwatched twice.
    CloseSockets();
}

std::string TNidoraIPInterface::PassErrorText(const std::string& Message) const {
    return fmt::sprintf("Nidora IP interface: unexpected exception in TNidoraIPInterface.Execute(): %s", Message);
}

// The device directory is loaded before anything of the devices is looked at.
void TNidoraIPInterface::Begin() {
    Log("interface starting...");
    StartWithDirectory([this] { Started(); });
}

void TNidoraIPInterface::Started() {
    // A second pass would set up the sockets and the enumeration timer again.
    if (started_) return;
    started_ = true;
    // The fourth function tells whether there are device entries or watched devices, which are
    // what EverySecond looks after.
    StartOnSockets({TechnologyNidoraIP, "Nidora IP", [this] { InitDeviceEntries(); }, [this] { BindSockets(); },
                    [this] { EverySecond(); }, [this] { return !FDeviceEntries.empty() || Tracker().Watching(); },
                    options_.ListInterfaces, options_.InterfaceCheckMs, [this] { return RetakeSockets(); }});
    enumerationTimer_ = Loop().addTimer(FiveMinutesMs, [this] { StartEnumeration(); }, 0);
    // Subscriptions start five seconds after the start, so the first look comes then.
    RenewSubscriptions();
}

void TNidoraIPInterface::End() {
    // Each timer is set to 0 once stopped, so calling this again does no harm. The callbacks use
    // the sockets, hence the timers go first.
    for (TimerId* t : {&enumerationTimer_, &repeatTimer_})
        if (*t) {
            Loop().stopTimer(*t);
            *t = 0;
        }
    CloseSockets();
}

// The watchdog is kicked from a timer: a loop held up for 30 s stops kicking it.
void TNidoraIPInterface::EverySecond() {
    KickWatchdog();
    RenewSubscriptions();
    Tracker().CheckDeviceTimeouts();
}

// ---- sockets ------------------------------------------------------------------------------------------

void TNidoraIPInterface::CloseSockets() {
    // A socket is unwatched before it is closed, since its number may be reused at once. The
    // single flag watched_ stands for both sockets, as WatchSockets sets them up together.
    for (TUdpSocket* socket : {&FServer, &FDevicesSocket}) {
        if (socket->IsOpen() && watched_) Loop().unwatch(socket->Handle());
        socket->Close();
    }
    watched_ = false;
    reading_ = false;
    readingNow_ = false;
    boundNotify_ = boundDevice_ = 0;
    // Entries keep their address; they are sent to from the new socket once heard again.
    for (auto& entry : FDeviceEntries) entry.Socket = -1;
}

// One wildcard socket per port hears unicasts and broadcasts on every interface; the interface
// list only decides where broadcasts go, so a change of addresses keeps the sockets and leaves no
// gap. They are opened again only when opening failed before. No other program of the suite binds
// these ports: they are shared with nobody, and what another account holds of them is taken once
// it is free.
void TNidoraIPInterface::BindSockets() {
    // Read again on each call, even when the sockets stay: SendPacket broadcasts by this list, and
    // IsOwnPacket needs the current hardware addresses.
    LocalAddresses = RetrieveLocalAddresses(options_.ListInterfaces);
    ownMACs_ = options_.OwnMACs();
    if (FServer.Claimed() && FDevicesSocket.Claimed()) return;
    try {
        // Clears what an earlier attempt may have left half open, so that both sockets start from
        // the same state.
        CloseSockets();
        OpenUdpSocket(FDevicesSocket, options_.BindAddress, options_.DevicePort, TUdpSharing::Nobody);
        OpenUdpSocket(FServer, options_.BindAddress, options_.NotificationPort, TUdpSharing::Nobody);
        for (const TUdpSocket* socket : {&FDevicesSocket, &FServer})
            if (socket->IsOpen()) setUpUDP(*socket);
        UseSockets();
    } catch (const std::exception& e) {
        // A failure is logged and not raised. Without FServer and without live entries, SendPacket
        // drops what it is given until the sockets are back.
        Log(std::string("Could not open server socket: ") + e.what());
        CloseSockets();
        LocalAddresses.clear();
    }
}

bool TNidoraIPInterface::RetakeSockets() {
    // A side gained late needs the same options as one opened at the start: without IP_PKTINFO no
    // datagram would tell its local address, and without SO_BROADCAST enumeration would fail.
    for (TUdpSocket* socket : {&FDevicesSocket, &FServer})
        if (socket->TakeMissing()) setUpUDP(*socket);
    return UseSockets();
}

// The devices are served once both IPv4 sides are held; true while a side is another's.
bool TNidoraIPInterface::UseSockets() {
    // Called after each opening and each retake. The test of watched_ keeps sockets that are
    // already served from being watched a second time.
    if (FDevicesSocket.IsOpen() && FServer.IsOpen() && !watched_) {
        // Taken from the sockets and not from the options, so the members hold the ports really
        // bound.
        boundDevice_ = FDevicesSocket.Port();
        boundNotify_ = FServer.Port();
        WatchSockets();
    }
    const bool missing = ReportHeldPorts({&FDevicesSocket, &FServer}, "the maker IP devices wait",
                                         "the maker IP devices are served on IPv4 meanwhile");
    if (missing) RetakeSoon();
    return missing;
}

void TNidoraIPInterface::WatchSockets() {
    const int server = FServer.Handle(), devices = FDevicesSocket.Handle();
    // Watched for no events at first; UpdateReading then asks for input on both sockets. The
    // system reports errors even with an empty event mask.
    Loop().watch(server, 0, [this, server](uint32_t events) { Receive(server, true, events); });
    Loop().watch(devices, 0, [this, devices](uint32_t events) { Receive(devices, false, events); });
    watched_ = true;
    reading_ = false;
    UpdateReading();
}

void TNidoraIPInterface::UpdateReading() {
    // Does nothing while a socket is missing or when reading is on already, so it may be called at
    // any time.
    if (!FServer.IsOpen() || !FDevicesSocket.IsOpen() || reading_) return;
    for (int fd : {FServer.Handle(), FDevicesSocket.Handle()}) Loop().modify(fd, EPOLLIN);
    reading_ = true;
    readingNow_ = true;
}

void TNidoraIPInterface::Receive(int Socket, bool FromNotificationPort, uint32_t Events) {
    // An error is reported even while the socket is not read: taking it stops the report.
    if (Events & EPOLLERR) {
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(Socket, SOL_SOCKET, SO_ERROR, &error, &size);
    }
    try {
        // The number per turn is limited so that a flood on one socket leaves time for the loop's
        // other work. A datagram's handling may close the sockets, and reading_ is false from then
        // on.
        for (int i = 0; i < DatagramsPerTurn && reading_; ++i) {
            if (!ReceiveFrom(Socket, FromNotificationPort)) break;
        }
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("Exception raised in TNidoraIPInterface.CheckDeviceData(): %s", e.what()));
    }
}

// True when a datagram was taken from the socket, a bad one included, so that the caller tries for
// the next; false when nothing is waiting.
bool TNidoraIPInterface::ReceiveFrom(int Socket, bool FromNotificationPort) {
    TDatagram d;
    sockaddr_in from{};
    iovec iov{d.Bytes.data(), d.Bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // With MSG_TRUNC the result is the datagram's full length even when the buffer was shorter, so
    // one too long is told from one that just fits.
    ssize_t n = recvmsg(Socket, &msg, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
        // A refusal stems from an earlier send to a port nobody listened on. It says nothing about
        // this socket and just ends the turn.
        if (WouldBlock(errno) || errno == ECONNREFUSED) return false;
        throw Exception(fmt::sprintf("receive: %s", std::strerror(errno)));
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // For a received packet this is the address of ours it came to, for a broadcast that
            // of the interface. It is kept in the device's entry and becomes the source of the
            // packets sent to that device.
            d.LocalAddress = info.ipi_spec_dst.s_addr;
        }
    // Such datagrams are counted and skipped, and the result is still true, so the ones behind
    // them are read.
    if (n == 0 || size_t(n) > MaxPacket || (msg.msg_flags & MSG_TRUNC)) {
        CountBadPacket(fmt::sprintf("a datagram of %d bytes from %s", n, IPToStr(from.sin_addr.s_addr)));
        return true;
    }
    d.Length = size_t(n);
    d.From = from.sin_addr.s_addr;
    d.Socket = Socket;
    d.FromNotificationPort = FromNotificationPort;
    DataReceived(d, false);
    return true;
}

void TNidoraIPInterface::CountBadPacket(const std::string& Why) {
    // fetch_add returns the count before the addition, hence the 1. Nothing else is ordered by
    // this counter, so relaxed access is enough.
    uint64_t count = badPackets_.fetch_add(1, std::memory_order_relaxed) + 1;
    // The first few and then every thousandth, so a flood cannot fill the log.
    if (count <= 10 || count % 1000 == 0) Log(fmt::sprintf("dropped malformed packet (%d so far): %s", count, Why));
}

bool TNidoraIPInterface::IsOwnPacket(const TMACAddress& Source) const {
    // Our broadcasts come back to our own wildcard sockets. The zero address is the source that
    // ProcessDevicePortData puts into the scenes it relays, so a relayed scene is not taken up and
    // relayed again.
    return Source == ZeroMACAddress || std::find(ownMACs_.begin(), ownMACs_.end(), Source) != ownMACs_.end();
}

void TNidoraIPInterface::DataReceived(const TDatagram& Datagram, bool AfterRefresh) {
    try {
        if (Datagram.Length < Header) {
            CountBadPacket(fmt::sprintf("%d bytes from %s, shorter than a header", Datagram.Length,
                                        IPToStr(Datagram.From)));
            return;
        }
        THACommand command;
        // A whole command is decoded whatever the datagram's length. Up to the check by
        // NidoraIPLengthsHold further down, nothing but the header may be relied on.
        wire::DecodeAt(Datagram.Bytes.data(), command);
        const THACommandHeader& h = command.Header;
        if (IsOwnPacket(h.SourceMAC)) return;
        DB_Device device;
        DB_Endpoint endpoint;
        const bool known = Directory().FindNidoraIPDevice(h.SourceMAC, device);
        // Devices not in the database pass a few datagrams a second: a flood of them costs little.
        if (!known && !AfterRefresh && !StrangerAllowed(h.SourceMAC)) return;
        // When the device or its endpoint is not found and the directory may be out of date, the
        // datagram waits for a refresh. Endpoint 0 means the device itself and needs no lookup.
        // After a refresh the datagram goes on with what is known, so it cannot be held a second
        // time.
        if (!AfterRefresh && (!known || (h.SourceEndpoint != 0 &&
                                         !Directory().FindNidoraIPEndpoint(h.SourceMAC, h.SourceEndpoint, endpoint))) &&
            !Directory().Current()) {
            HoldForDirectory(Datagram);  // perhaps it was just added
            return;
        }
        if (!NidoraIPLengthsHold(command, Datagram.Length)) {
            CountBadPacket(fmt::sprintf("command 0x%s of %d bytes from %s", hex2(h.CommandID), Datagram.Length,
                                        MACAddressToStr(h.SourceMAC)));
            return;
        }
        // A device not in the database yet (a new one answering a client's enumeration) reaches the
        // clients, which store it; nothing of it is logged, stored or answered here.
        if (!known) {
            // Ends here without a device entry, so UpdateDeviceEntry keeps to devices of the
            // directory.
            NotifyNidoraIPPacket(command, int32_t(Datagram.Length));
            return;
        }
        // Records the way back to the device before any handler can answer, and stops repetitions
        // before they reach clients, log or stores.
        if (!UpdateDeviceEntry(Datagram, h.SourceMAC, h.SequenceNumber)) return;
        // The clients first: they wait for their answers, the log and the stores do not.
        NotifyNidoraIPPacket(command, int32_t(Datagram.Length));
        DumpPacket(command, Datagram.Length, true, IPToStr(Datagram.From));
        Tracker().DeviceSeen(device.DeviceID);
        if (Datagram.FromNotificationPort)
            ProcessNotification(command, Datagram.Length);
        else
            ProcessDevicePortData(command);
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("Exception raised in TNidoraIPInterface.DataReceived(): %s", e.what()));
    }
}

// The datagram waits, in order with others held, until the directory has loaded, and is then taken
// as if it came now; the sockets are read meanwhile, so known devices are served.
void TNidoraIPInterface::HoldForDirectory(const TDatagram& Datagram) {
    // When the queue is full the oldest datagram makes room for the newest.
    if (held_.size() >= MaxHeldDatagrams) {
        held_.pop_front();
        // The first and then every thousandth, so a flood cannot fill the log.
        if (++heldDropped_ % 1000 == 1)
            Log(fmt::sprintf("%d datagrams dropped so far: too many waited for the device directory", heldDropped_));
    }
    held_.push_back(Datagram);
    // One refresh serves all that wait: datagrams held while it runs join the queue and are taken
    // with the others.
    if (refreshing_) return;
    refreshing_ = true;
    Directory().Refresh([this] {
        refreshing_ = false;
        std::deque<TDatagram> waiting;
        // The queue is emptied into a local one before the pass, so nothing done while handling a
        // datagram can disturb the loop. With true as second argument DataReceived does not hold a
        // datagram again.
        waiting.swap(held_);
        for (const TDatagram& d : waiting) DataReceived(d, true);
    });
}

bool TNidoraIPInterface::StrangerAllowed(const TMACAddress& MAC) {
    const int64_t now = Tick();
    // A new window starts with the first stranger after the old one has run out; its total and its
    // counts per address begin at zero.
    if (now - strangersWindow_ >= StrangerWindowMs) {
        strangersWindow_ = now;
        strangerPackets_ = 0;
        strangers_.clear();
    }
    // Tested before an address is added, so the list stops growing once the window's total is used
    // up.
    if (strangerPackets_ >= StrangerPacketsPerWindow) return false;
    auto it = std::ranges::find_if(strangers_, [&](const auto& s) { return s.first == MAC; });
    if (it == strangers_.end()) {
        strangers_.emplace_back(MAC, 0);
        it = strangers_.end() - 1;
    }
    // A refusal here does not touch the window's total, so a single loud stranger leaves room for
    // the others.
    if (it->second >= StrangerPacketsPerAddress) return false;
    ++it->second;
    ++strangerPackets_;
    return true;
}

void TNidoraIPInterface::ClientPacket(const TControlPacketWrapper& Packet) {
    try {
        if (Packet.PacketType != cptNidoraIP) return;
        TNidoraIPWrapper wrapper;
        wire::DecodeAt(Packet.Filler600.data(), wrapper);
        // A length that the wrapper does not accept is dropped here, before Len is used as the
        // number of bytes to send.
        if (!wrapper.DataLength()) {
            Log(fmt::sprintf("client packet with length %d dropped", wrapper.Len));
            return;
        }
        const THACommandHeader& h = wrapper.Packet.Header;
        // The device's answer repeats this sequence number; it must not be taken for a repetition.
        if (pendingAnswers_.size() >= MaxPendingAnswers) pendingAnswers_.erase(pendingAnswers_.begin());
        // Noted before the sending, so the command is on the list whenever the answer comes.
        // UpdateDeviceEntry asks for it through IsAnswerToClient.
        pendingAnswers_.push_back({h.DestinationMAC, h.SequenceNumber, Tick() + AnswerWaitMs});
        SendPacket(wrapper.Packet, size_t(wrapper.Len));
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("Exception raised in TNidoraIPInterface.CheckClientData(): %s", e.what()));
    }
}

bool TNidoraIPInterface::IsAnswerToClient(const TMACAddress& Source, uint8_t Sequence) {
    const int64_t now = Tick();
    // A match does not remove the command, time does: a broadcast may be answered by many devices,
    // each under the same sequence number.
    std::erase_if(pendingAnswers_, [now](const TPendingAnswer& a) { return a.Until < now; });
    for (const auto& a : pendingAnswers_)
        if ((a.MAC == Source || a.MAC == BroadcastMACAddress) && a.Sequence == Sequence) return true;
    return false;
}

// The log line follows the send: a client waits for the device, not for the log.
void TNidoraIPInterface::SendPacket(const THACommand& Packet, size_t Length) {
    try {
        // The whole command is encoded, and the sends below take the first Length bytes of it.
        const auto bytes = wire::Encode(Packet);
        TDeviceEntry* entry = FindDeviceEntry(Packet.Header.DestinationMAC, false);
        // A device heard since the sockets were opened gets the packet directly, through the
        // socket it was last heard on and from the local address it reached.
        if (entry && entry->Socket >= 0) {
            sendFrom(entry->Socket, bytes.data(), Length, entry->Address, options_.DeviceSendPort, entry->LocalAddress);
            DumpPacket(Packet, Length, false, entry->IPAddress);
            return;
        }
        // The rest goes out as broadcast, for lack of an address: packets for all devices and
        // those for a device not heard yet. With no socket open the packet is dropped.
        if (!FServer.IsOpen()) return;
        for (const auto& ip : LocalAddresses) {
            if (IPToStr(ip.IPAddress).starts_with("127.")) continue;
            const uint32_t broadcast = ip.IPAddress | ~ip.NetMask;
            sendFrom(FServer.Handle(), bytes.data(), Length, broadcast, options_.DeviceSendPort, ip.IPAddress);
            DumpPacket(Packet, Length, false, IPToStr(broadcast));
        }
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("Exception raised in TNidoraIPInterface.SendPacket(): %s", e.what()));
    }
}

// ---- device entries ----------------------------------------------------------------------------------

void TNidoraIPInterface::InitDeviceEntries() {
    // Spreads the first subscriptions: three devices are due 5, 6 and 7 seconds from now, so their
    // requests do not all leave at once.
    int64_t due = Tick() + FirstSubscriptionMs;
    for (const auto& device : Directory().GetCachedDevicesOfTechnology(TechnologyNidoraIP)) {
        TMACAddress mac;
        // A device whose address is no MAC address gets no entry and takes up no second of the
        // spacing.
        if (!StrToMACAddress(device.Address, mac)) continue;
        FindDeviceEntry(mac, true)->SubscriptionTimeout = due;
        due += SubscriptionSpacingMs;
    }
}

// Returns null when the address is not found and Add is false. The pointer leads into
// FDeviceEntries, so it must not be kept across the adding or removing of an entry.
TNidoraIPInterface::TDeviceEntry* TNidoraIPInterface::FindDeviceEntry(const TMACAddress& MAC, bool Add) {
    for (auto& entry : FDeviceEntries)
        if (entry.MAC == MAC) return &entry;
    if (!Add) return nullptr;
    FDeviceEntries.emplace_back();
    // Called once the entry exists, because the test handed over in Started looks at whether there
    // are entries.
    HousekeepingBusy();
    FDeviceEntries.back().MAC = MAC;
    return &FDeviceEntries.back();
}

// False when the packet repeats the device's previous one.
// A client's command may carry the number of the device's previous datagram by chance: its answer
// then differs from that datagram and is taken; a repetition of the answer itself is not.
bool TNidoraIPInterface::UpdateDeviceEntry(const TDatagram& Datagram, const TMACAddress& Source, uint8_t Sequence) {
    TDeviceEntry* entry = FindDeviceEntry(Source, true);
    // The way back is updated before the test for repetition, so even a repeated datagram makes a
    // device reachable at its new address.
    entry->Address = Datagram.From;
    entry->IPAddress = IPToStr(Datagram.From);
    entry->LocalAddress = Datagram.LocalAddress;
    entry->Socket = Datagram.Socket;
    const std::span<const uint8_t> bytes(Datagram.Bytes.data(), Datagram.Length);
    // Say the last number was 7 and 7 comes again. Equal bytes are a repetition; other bytes are
    // one too, unless a client's command with number 7 awaits its answer. That answer is stored as
    // LastPacket, so its own repetition is caught by the bytes. Heard keeps the initial LastSerial
    // from counting as a number received.
    if (entry->Heard && Sequence == entry->LastSerial &&
        (std::ranges::equal(bytes, entry->LastPacket) || !IsAnswerToClient(entry->MAC, Sequence)))
        return false;
    entry->LastPacket.assign(bytes.begin(), bytes.end());
    entry->LastSerial = Sequence;
    entry->Heard = true;
    return true;
}

void TNidoraIPInterface::RemoveDeviceEntry(size_t Index) {
    // Logged first, as the erased entry holds the address. Entries behind Index move down by one.
    Log("Removed unused device entry for MAC " + MACAddressToStr(FDeviceEntries[Index].MAC));
    FDeviceEntries.erase(FDeviceEntries.begin() + ptrdiff_t(Index));
}

uint8_t TNidoraIPInterface::RandomSequence() { return uint8_t(random_() & 0xFF); }

// ---- periodic work ---------------------------------------------------------------------------------------

void TNidoraIPInterface::SendEnumeration() {
    t_HACommand_Join join{};
    join.SubCommand = ip::join::ENUMERATE_ALL;
    // The final 1 is the payload's length: the subcommand byte alone is sent.
    const TNidoraIPWrapper w = MakeHARequest(BroadcastMACAddress, enumerationSequence_, 0, ip::JOIN, join, 1);
    SendPacket(w.Packet, size_t(w.Len));
}

// Three sends with one sequence number, spread without holding up the loop.
void TNidoraIPInterface::StartEnumeration() {
    // One number for all sends of a round lets a receiver see the later ones as repetitions; the
    // next round draws a new one.
    enumerationSequence_ = RandomSequence();
    SendEnumeration();
    // The first send is done, so 2 remain. The first tick leaves 1 and sends; the second leaves 0,
    // stops the timer and sends the last.
    enumerationRepeats_ = EnumerationSends - 1;
    // Repeats left over from an earlier round are ended, so there is one repeat timer at a time.
    if (repeatTimer_) Loop().stopTimer(repeatTimer_);
    repeatTimer_ = Loop().addTimer(EnumerationRepeatMs, [this] {
        if (--enumerationRepeats_ <= 0) {
            Loop().stopTimer(repeatTimer_);
            repeatTimer_ = 0;
        }
        SendEnumeration();
    });
}

void TNidoraIPInterface::RenewSubscriptions() {
    const int64_t tick = Tick();
    // Walked by index because entries may be removed on the way: i moves on when an entry stays,
    // and after a removal the next one already stands at i.
    for (size_t i = 0; i < FDeviceEntries.size();) {
        TDeviceEntry& entry = FDeviceEntries[i];
        if (tick < entry.SubscriptionTimeout) {
            ++i;
            continue;
        }
        DB_Device device;
        // An entry whose device has left the directory is found out when its subscription falls
        // due, and is removed instead of renewed.
        if (!Directory().FindNidoraIPDevice(entry.MAC, device)) {
            RemoveDeviceEntry(i);
            continue;
        }
        // Set before the sending: if the send raises, this entry is due again after a minute and
        // not at the next second.
        entry.SubscriptionTimeout = tick + SubscriptionPeriodMs;
        t_HACommand_Join join{};
        join.SubCommand = ip::join::NOTIFICATION_SUBSCRIBE;
        const TNidoraIPWrapper w = MakeHARequest(entry.MAC, RandomSequence(), 0, ip::JOIN, join, 1);
        SendPacket(w.Packet, size_t(w.Len));
        ++i;
    }
}

// Tells whether a scene was activated a moment ago, and remembers it if not. Callers pass positive
// IDs, as 0 marks a free slot.
bool TNidoraIPInterface::IsRecentScene(int32_t SceneID) {
    const int64_t tick = Tick();
    // Expired slots are freed first, so an old activation neither counts as recent nor takes up
    // room.
    for (auto& slot : FRecentScenes)
        if (slot.Timeout != 0 && slot.Timeout < tick) slot = {};
    for (auto& slot : FRecentScenes)
        if (slot.SceneID == SceneID) {
            // Each repetition extends the time: activations at 0, 800 and 1600 ms start the scene
            // once, the last falling before the 1800 ms set by the second.
            slot.Timeout = tick + RecentSceneMs;
            return true;
        }
    for (auto& slot : FRecentScenes)
        if (slot.SceneID == 0) {
            slot = {SceneID, tick + RecentSceneMs};
            return false;
        }
    // With every slot taken the scene is not remembered, and a repetition would pass as new.
    return false;
}

// ---- what devices send -----------------------------------------------------------------------------------

template <class V>
void TNidoraIPInterface::StoreValue(int32_t EndpointID, EndpointValueType ValueType, V Value) {
    // The work is queued and may run after this call has returned, so the lambda holds copies of
    // its values.
    Calls().Store(fmt::sprintf("storing value %s of endpoint %d", EnumName(ValueType), EndpointID),
                  [=](TInterfaceDataAccess& data) {
                      // The setter follows from the value's type at compile time. bool is asked
                      // for first because it is an integral type too and would otherwise be stored
                      // as a number.
                      if constexpr (std::is_same_v<V, bool>)
                          data.SetEndpointValueBoolean(EndpointID, ValueType, Value);
                      else if constexpr (std::is_integral_v<V>)
                          data.SetEndpointValueInteger(EndpointID, ValueType, int64_t(Value));
                      else if constexpr (std::is_floating_point_v<V>)
                          ipData(data).SetEndpointValueDouble(EndpointID, ValueType, Value);
                      else
                          ipData(data).SetEndpointValueStr(EndpointID, ValueType, Value);
                  });
}

void TNidoraIPInterface::StoreAppVersion(const std::string& DeviceAddress, const std::string& Version) {
    Calls().Store("recording the firmware version of " + DeviceAddress,
                  [=](TInterfaceDataAccess& data) { ipData(data).StoreAppVersion(DeviceAddress, Version); });
}

void TNidoraIPInterface::ProcessDevicePortData(const THACommand& Packet) {
    const uint8_t command = Packet.Header.CommandID;
    try {
        // Scene activation is the one command acted on here; the clients have had the others from
        // DataReceived already.
        if (command != ip::ACTIVATE_SCENE) return;
        auto activate = Packet.RawData.As<t_HACommand_ActivateScene>();
        // Radius counts the relays still allowed. At 0 the packet is not relayed, and the scene is
        // not started from here either.
        if (activate.Radius == 0) return;
        THACommand relayed = Packet;
        // Marks the copy as ours, so that IsOwnPacket drops it when the broadcast returns.
        relayed.Header.SourceMAC = ZeroMACAddress;
        // A packet that came with 3 goes out with 2, so the passing on comes to an end.
        --activate.Radius;
        relayed.RawData.Set(activate);
        // The destination stays as received, and SendPacket chooses between direct sending and
        // broadcast by it.
        SendPacket(relayed, Header + wire::SizeOf<t_HACommand_ActivateScene>);
        // The device carries the scene's address, not its ID. The scene's own devices have it
        // already: it starts on every other technology.
        Directory().FindSceneByNidoraAddress(uint8_t(activate.SceneID), [this](int32_t sceneID) {
            // The same activation can arrive several times over different relays, so a scene
            // started within the last second is left alone. An ID of 0 or less names no scene to
            // start.
            if (sceneID <= 0 || IsRecentScene(sceneID)) return;
            Calls().Store(fmt::sprintf("starting scene %d", sceneID), [sceneID](TInterfaceDataAccess& data) {
                ipData(data).StartScene(sceneID, TechnologyNidoraIP);
            });
        });
    } catch (const std::exception& e) {
        // Logged and not raised, so a scene that cannot be relayed does not end the handling of
        // the datagrams behind it.
        Log(fmt::sprintf("ProcessDevicePortData(0x%s): %s", hex2(command), e.what()));
    }
}

void TNidoraIPInterface::ProcessNotification(const THACommand& Packet, size_t Length) {
    const THACommandHeader& h = Packet.Header;
    const auto& data = Packet.RawData;
    try {
        DB_Device device;
        DB_Endpoint endpoint;
        const bool deviceKnown = Directory().FindNidoraIPDevice(h.SourceMAC, device);
        // Looked up when a command asks for it, since several commands concern the whole device. A
        // successful call also fills endpoint, so its fields may be read after a true result and
        // not before.
        auto endpointKnown = [&] { return Directory().FindNidoraIPEndpoint(h.SourceMAC, h.SourceEndpoint, endpoint); };
        switch (h.CommandID) {
            case ip::METERING_ELECTRICITY:
                if (deviceKnown && endpointKnown()) ProcessMeteringReport(Packet, device, endpoint.EndpointID);
                break;
            case ip::TEMPERATURE_REPORT: {
                const auto report = data.As<t_HACommand_TemperatureReport>();
                if (endpointKnown() && report.ReportType == ip::TEMPERATURE_REPORT_TYPE_1) {
                    // Temperature and humidity come in hundredths: 2150 is stored as 21.5.
                    StoreValue(endpoint.EndpointID, evtMeasuredTemperatureC, report.Type1.Temperature / 100.0);
                    // Endpoints without a humidity sensor send the field as well, so the
                    // capability decides whether it is stored.
                    if (uint32_t(endpoint.Capabilities) & CapabilityHumidity)
                        StoreValue(endpoint.EndpointID, evtHumidityPercentage, report.Type1.Humidity / 100.0);
                }
                break;
            }
            case ip::ACTIVATE_MACRO: {
                // Needs no lookup: DataReceived lets nothing but known devices through to this
                // point, and the macro belongs to no endpoint.
                const int32_t macro = int32_t(data.As<t_HACommand_ActivateMacro>().MacroID);
                Calls().Store(fmt::sprintf("starting macro %d", macro),
                              [macro](TInterfaceDataAccess& d) { ipData(d).StartMacro(macro); });
                break;
            }
            case ip::VERSION:
                if (deviceKnown)
                    StoreAppVersion(device.Address, wire::AnsiFieldText(data.As<t_HACommand_AppVersion>().Version));
                break;
            case ip::VALUE_PAIR_REPORT:
                if (endpointKnown())
                    Calls().StoreTogether(fmt::sprintf("storing the values of endpoint %d", endpoint.EndpointID),
                                          [&] { ProcessValuePairs(Packet, Length, endpoint.EndpointID); });
                break;
            case ip::ALARM: StoreDeviceAlarm(Packet); break;
            case ip::TIME:
                // Other time messages, such as reports, get no answer.
                if (data.As<t_HACommand_Time>().SubCommand == ip::TIME_REQUEST_LOCAL_FULL && deviceKnown)
                    SendTimeReply(Packet);
                break;
            case ip::BOOT_NOTIFICATION:
                if (deviceKnown)
                    StoreAppVersion(device.Address,
                                    wire::AnsiFieldText(data.As<t_HACommand_RebootNotification>().Version));
                break;
            case ip::STATUS:
                if (endpointKnown())
                    Calls().StoreTogether(fmt::sprintf("storing the status of endpoint %d", endpoint.EndpointID),
                                          [&] { ProcessStatus(Packet, endpoint.EndpointID); });
                break;
            case ip::KEEP_ALIVE: {
                std::vector<THAValuePair> pairs;
                ReadValuePairs(NidoraIPData(Packet, Length), pairs);
                // The first version pair ends the search; other keys of a keep-alive are passed
                // over.
                for (const auto& pair : pairs)
                    if (pair.Key == ip::KEEP_ALIVE_KEY_VERSION) {
                        if (deviceKnown) StoreAppVersion(device.Address, pair.Text);
                        break;
                    }
                break;
            }
            default: break;
        }
    } catch (const std::exception& e) {
        // One notification that cannot be read or handled costs a log line, and the following
        // datagrams are handled as usual.
        Log(fmt::sprintf("ProcessNotification(0x%s): %s", hex2(h.CommandID), e.what()));
    }
}

void TNidoraIPInterface::ProcessStatus(const THACommand& Packet, int32_t EndpointID) {
    const auto status = Packet.RawData.As<t_HACommand_Status>();
    // StatusType decides how the bytes in Status are to be read, so each case converts them to its
    // own structure. Unknown types are ignored.
    switch (status.StatusType) {
        case ip::status::LIGHT: {
            const auto light = status.Status.As<t_HACommand_StatusLight>();
            // The lowest bit alone says whether the load is on; the other bits of LoadStatus are
            // left out.
            StoreValue(EndpointID, evtOn, (light.LoadStatus & 1) != 0);
            StoreValue(EndpointID, evtDim, light.DimValue);
            break;
        }
        case ip::status::CURTAIN: {
            const auto curtain = status.Status.As<t_HACommand_StatusCurtain>();
            // Any motor status but 0 is stored as on, together with the position as level.
            SetEndpointOnAndLevel(EndpointID, curtain.MotorStatus != 0, curtain.Position);
            break;
        }
        case ip::status::HVAC: {
            const auto hvac = status.Status.As<t_HACommand_StatusHVAC>();
            // Mode and fan mode are the device's own codes and are translated before they are
            // stored. The temperatures below come in hundredths of a degree.
            StoreValue(EndpointID, evtThermostatMode, thermostatMode(hvac.Mode));
            StoreValue(EndpointID, evtThermostatFanMode, thermostatFanMode(hvac.FanMode));
            StoreValue(EndpointID, evtThermostatDesiredTempC, hvac.DesiredTemp / 100.0);
            StoreValue(EndpointID, evtMeasuredTemperatureC, hvac.MeasuredTemp / 100.0);
            StoreValue(EndpointID, evtThermostatDetailedStatus, hvac.DetailedStatus);
            break;
        }
        case ip::status::IAS_ZONE:
            StoreValue(EndpointID, evtIASZoneState, status.Status.As<t_HACommand_StatusIAS>().State);
            break;
        case ip::status::LIGHT_SENSOR: {
            const uint16_t measured = status.Status.As<t_HACommand_StatusLightSensor>().MeasuredValue;
            // 16500 gives level 100. The largest reading, 65535, would give 397 and is cut to 255.
            StoreValue(EndpointID, evtLightLevel,
                       std::min<int64_t>(255, int64_t(std::nearbyint(measured / LightSensorStepsPerLevel))));
            break;
        }
        default: break;
    }
}

void TNidoraIPInterface::ProcessValuePairs(const THACommand& Packet, size_t Length, int32_t EndpointID) {
    std::vector<THAValuePair> pairs;
    ReadValuePairs(NidoraIPData(Packet, Length), pairs);
    // Keys 1 to 20 stand for consecutive value types beginning at evtValuePair1, so key 3 is
    // stored two types after it. This relies on those enumerators following each other without a
    // gap. Other keys are ignored.
    for (const auto& pair : pairs)
        if (pair.Key >= 1 && pair.Key <= 20)
            StoreValue(EndpointID, EndpointValueType(int(evtValuePair1) + int(pair.Key) - 1), pair.Text);
}

// The samples are registered in the order of their serial numbers, each once; the device gets the
// acknowledgement of those registered once the store thread is through with them.
void TNidoraIPInterface::ProcessMeteringReport(const THACommand& Packet, const DB_Device& Device, int32_t EndpointID) {
    const auto metering = Packet.RawData.As<t_HACommand_ElectricityMetering>();
    if (metering.ReportFormat != ip::METERING_ELECTRICITY_FORMAT_ACCUMULATED_1) {
        Log(fmt::sprintf("Cannot process METERING_ELECTRICITY report with ReportFormat=%d", metering.ReportFormat));
        return;
    }
    const auto report = metering.Report.As<t_ElectricitySummationDelivered_1>();
    // The count comes from the device and is limited, so the loops stay within the entries a
    // report can hold.
    const size_t count = std::min<size_t>(report.SampleEntryCount, MaxMeteringSamples);
    std::vector<t_ElectricitySummationSample_1> ordered;
    // Each pass picks the smallest serial number above the last one picked. Serials 7, 5, 7, 0
    // give 5 and then 7, and the other two passes find nothing. Serial 0 is thus skipped as an
    // empty entry would be.
    uint32_t last = 0;
    for (size_t pass = 0; pass < count; ++pass) {
        const t_ElectricitySummationSample_1* next = nullptr;
        for (size_t i = 0; i < count; ++i) {
            const auto& s = report.Entries[i];
            if (s.SampleSerialNumber > last && (!next || s.SampleSerialNumber < next->SampleSerialNumber)) next = &s;
        }
        if (!next) continue;
        last = next->SampleSerialNumber;
        ordered.push_back(*next);
    }
    if (ordered.empty()) return;
    // Taken here because the work runs on the store thread, where it must not reach into this
    // object.
    const std::string prefix = LogPrefix();
    Calls().Ask<std::vector<uint32_t>>(
        fmt::sprintf("registering the metering samples of endpoint %d", EndpointID),
        [ordered, EndpointID, prefix](TInterfaceDataAccess& data) {
            // Filled one by one as samples are stored. If one fails, the loop ends and those
            // before it are still returned, so the acknowledgement names exactly what was
            // registered.
            std::vector<uint32_t> registered;
            try {
                for (const auto& s : ordered) {
                    // The device's seconds already count local time, the way SendTimeReply sets
                    // its clock, so no time zone is applied.
                    const TDateTime local = UnixSecondsToDateTime(s.DateTime);
                    // Energy, voltage and current come in thousandths: 230000 mV is registered as
                    // 230 V.
                    ipData(data).MeteringRegisterSumationDelivered_ActiveApparent(
                        EndpointID, clampInt32(s.SampleSerialNumber), DateTimeToDBDateTime(local),
                        clampInt32(s.DurationSeconds), s.ActiveConsumptionmWh / 1000.0,
                        s.ApparentConsumptiomVAh / 1000.0, s.VRMSmV / 1000.0, s.IRMSmA / 1000.0, s.PowerFactor);
                    registered.push_back(s.SampleSerialNumber);
                }
            } catch (const std::exception& e) {
                ServerLog(fmt::sprintf("%s: ProcessNotification(0x%s): %s", prefix, hex2(ip::METERING_ELECTRICITY),
                                       e.what()));
            }
            return registered;
        },
        [this, mac = Packet.Header.SourceMAC, endpoint = Packet.Header.SourceEndpoint,
         managed = Device.Managed](TAnswer<std::vector<uint32_t>> answer) {
            // No acknowledgement without an answer from the store, without a registered sample, or
            // for a device that is not managed; the samples of the latter are stored all the same.
            if (!answer || !managed || answer.Value->empty()) return;
            t_ElectricityMeteringACK ack{};
            // At most MaxMeteringSamples numbers arrive here, as the list was limited before it
            // was queued.
            ack.RecordIDCount = uint8_t(answer.Value->size());
            std::copy(answer.Value->begin(), answer.Value->end(), ack.RecordID.begin());
            t_HACommand_ElectricityMetering reply{};
            reply.ReportFormat = ip::METERING_ELECTRICITY_FORMAT_ACK;
            reply.Report.Set(ack);
            // The payload is 2 bytes for format and count plus 4 for each serial number, so three
            // samples make 14 bytes. The unused rest of the structure is not sent.
            const TNidoraIPWrapper w = MakeHARequest(mac, RandomSequence(), endpoint, ip::METERING_ELECTRICITY, reply,
                                                     2 + sizeof(uint32_t) * answer.Value->size());
            SendPacket(w.Packet, size_t(w.Len));
        });
}

void TNidoraIPInterface::StoreDeviceAlarm(const THACommand& Packet) {
    const THACommandHeader& h = Packet.Header;
    const int32_t alarmID = Packet.RawData.As<t_HACommand_Alarm>().AlarmID;
    // The kind of alarm is derived from the low byte of the device's alarm ID.
    const int32_t subType = NidoraAlarmSubType(uint8_t(alarmID));
    int32_t deviceID = 0, endpointID = 0;
    // Endpoint 0 raises the alarm for the device as a whole, with an endpoint ID of 0. A sender or
    // endpoint missing from the directory raises none.
    if (h.SourceEndpoint != 0) {
        DB_Endpoint endpoint;
        if (!Directory().FindNidoraIPEndpoint(h.SourceMAC, h.SourceEndpoint, endpoint)) return;
        deviceID = endpoint.DeviceID;
        endpointID = endpoint.EndpointID;
    } else {
        DB_Device device;
        if (!Directory().FindNidoraIPDevice(h.SourceMAC, device)) return;
        deviceID = device.DeviceID;
    }
    RaiseDeviceAlarm(AlarmSource::asDevice, subType, DeviceAlarmSeverity(subType), "", deviceID, endpointID);
}

// The local time, cut to whole seconds, as seconds since 1970 in local time and as its parts.
void TNidoraIPInterface::SendTimeReply(const THACommand& Request) {
    // The wall clock's local time is counted as though it were UTC, so the time zone is already
    // contained in the seconds.
    const uint32_t seconds = uint32_t(DateTimeToUnixSeconds(NowLocal()));
    time_t t = time_t(seconds);
    struct tm tm{};
    // gmtime_r splits the seconds without a time zone; localtime_r would add the offset a second
    // time.
    gmtime_r(&t, &tm);
    t_HACommand_Time_Local_Full full{};
    full.UnixTime = seconds;
    // struct tm counts years from 1900 and months from 0.
    full.Year = uint16_t(tm.tm_year + 1900);
    full.Month = uint8_t(tm.tm_mon + 1);
    full.Day = uint8_t(tm.tm_mday);
    // Sunday is 0 in tm_wday and becomes (0 + 6) % 7 + 1 = 7; Monday, 1, becomes 1.
    full.DOW = uint8_t((tm.tm_wday + 6) % 7 + 1);  // 1 Monday .. 7 Sunday
    full.Hour = uint8_t(tm.tm_hour);
    full.Minute = uint8_t(tm.tm_min);
    full.Second = uint8_t(tm.tm_sec);
    t_HACommand_Time time{};
    time.SubCommand = ip::TIME_REPORT_LOCAL_FULL;
    time.Time.Set(full);
    // Repeats the request's sequence number and goes to the endpoint that asked, so the device can
    // match the reply to its request.
    const TNidoraIPWrapper w = MakeHARequest(Request.Header.SourceMAC, Request.Header.SequenceNumber,
                                             Request.Header.SourceEndpoint, ip::TIME, time);
    SendPacket(w.Packet, size_t(w.Len));
}

void TNidoraIPInterface::DumpPacket(const THACommand& Packet, size_t Length, bool Inbound, const std::string& Address) {
    const THACommandHeader& h = Packet.Header;
    // Failures stay in here: the packet has been sent or passed to the clients by now, and a text
    // that cannot be built must not make the caller report that as failed.
    try {
        if (h.CommandID == NidoraIPUnloggedCommand) return;
        std::string text = DescribeNidoraIPPacket(Packet, Length, Inbound);
        // The address shown is that of the device: the sender of an inbound packet, the receiver
        // of an outbound one.
        const TMACAddress& mac = Inbound ? h.SourceMAC : h.DestinationMAC;
        Log(fmt::sprintf(Inbound ? "[IN] from address=%s[%s]; Sequence=%d: %s" : "[OUT] to address=%s[%s]; Sequence=%d: %s",
                         MACAddressToStr(mac), Address, h.SequenceNumber, text));
    } catch (const std::exception& e) {
        Log(fmt::sprintf("exception dumping %s packet of type 0x%s: %s", Inbound ? "inbound" : "outbound",
                         hex2(h.CommandID), e.what()));
    }
}

}  // namespace nc
