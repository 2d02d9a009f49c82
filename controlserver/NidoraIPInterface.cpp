/*
 * Talks to the home's IP devices over two UDP sockets, one for notifications and one for the
 * device port. The interface thread polls them, checks each datagram against the known devices and
 * the lengths it states, drops repeats, passes the rest to the clients and then stores what it
 * means. Client packets go the other way, to the address a device was last heard from or else as a
 * broadcast. Timers keep the address list, the enumeration and the subscriptions fresh. Most
 * values are written by a second thread through a bounded queue, while metering samples are
 * written directly because their acknowledgement depends on the result.
 */
#include "controlserver/NidoraIPInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fmt/printf.h>

#include "controlserver/FirmwareUpdate.h"
#include "controlserver/ServerLog.h"
#include "foundation/EventLog.h"
#include "foundation/Setup.h"
#include "model/DBServerProcs.h"
#include "model/RecordHelpers.h"
#include "model/generated/ServiceClients.h"
#include "model/protocol/NidoraIP.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/SysUtils.h"

namespace nc {

using enum EndpointValueType;

namespace {

constexpr int32_t TechnologyNidoraIP = 7;
constexpr int64_t OneSecondMs = 1000, FiveMinutesMs = 300000;
constexpr int64_t SubscriptionPeriodMs = 60000;
constexpr int64_t EnumerationRepeatMs = 250;
constexpr int64_t RecentSceneMs = 1000;
// How long a client's command waits for its answer at most (the control bridge gives up sooner).
constexpr int64_t AnswerWaitMs = 10000;
// At this number CheckClientData discards the oldest expectation to make room for a new one.
constexpr size_t MaxPendingAnswers = 256;
// Counts rounds, not datagrams: each round reads at most one from each socket, so one pass takes
// up to 128 before timers and clients get their turn.
constexpr int DatagramsPerPass = 64;
constexpr uint32_t CapabilityHumidity = 0x40000;
constexpr size_t Header = HACommandHeaderSize;
// Seven 32-bit numbers and one byte: 7 * 4 + 1 = 29.
constexpr size_t MeteringSampleSize = 29;
constexpr size_t MaxMeteringSamples = 15;

// Numbers on the wire are little-endian and may lie at odd offsets, so they are put together byte
// by byte and not read through a cast pointer.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

TMACAddress macAt(const uint8_t* p) {
    TMACAddress mac;
    std::copy(p, p + 6, mac.begin());
    return mac;
}
// Header layout used throughout: bytes 1 to 6 hold the source MAC, 7 to 12 the destination MAC, 13
// the sequence number, 14 the source endpoint, 15 the destination endpoint and 16 the command. The
// payload starts at byte 17. These helpers do not check lengths; DataReceived rejects anything
// shorter than a header first.
TMACAddress sourceMAC(const uint8_t* packet) { return macAt(packet + 1); }
TMACAddress destinationMAC(const uint8_t* packet) { return macAt(packet + 7); }
uint8_t sequenceOf(const uint8_t* packet) { return packet[13]; }
uint8_t sourceEndpoint(const uint8_t* packet) { return packet[14]; }
uint8_t commandOf(const uint8_t* packet) { return packet[16]; }

// A zero-terminated 8-bit text within the bytes received.
std::string textAt(const uint8_t* packet, size_t from, size_t length) {
    // A start beyond the received bytes gives an empty text, and a text without its terminating
    // zero ends with the packet.
    if (from >= length) return {};
    const uint8_t* begin = packet + from;
    const uint8_t* end = std::find(begin, packet + length, 0);
    return wire::AnsiFieldText(std::span<const uint8_t>(begin, end));
}

std::span<const uint8_t> runOf(const uint8_t* packet, size_t length) {
    return length > Header ? std::span<const uint8_t>(packet + Header, length - Header) : std::span<const uint8_t>{};
}

// The payload bytes a status report of each type needs.
size_t statusSize(uint8_t type) {
    // An unlisted type needs nothing and so passes the length check; ProcessStatus then ignores
    // it.
    switch (type) {
        case 1: case 4: case 9: return 2;
        case 6: return 15;
        case 8: return 1;
        default: return 0;
    }
}

// Whether every length the packet states lies within the bytes received, for what this interface reads.
bool LengthsHold(const uint8_t* p, size_t length) {
    // The handlers index the packet without further checks, so a field they start to read must be
    // covered here as well.
    if (length < Header) return false;
    auto need = [&](size_t n) { return length >= n; };
    switch (commandOf(p)) {
        case nidoraip::METERING_ELECTRICITY: {
            if (!need(Header + 2)) return false;
            // Only the first 15 samples are ever read, so only those must be present: a stated
            // count of 20 is accepted from 19 + 29 * 15 = 454 bytes on.
            size_t count = std::min<size_t>(p[18], MaxMeteringSamples);
            if (p[17] == nidoraip::METERING_ELECTRICITY_FORMAT_ACCUMULATED_1) return need(19 + MeteringSampleSize * count);
            if (p[17] == nidoraip::METERING_ELECTRICITY_FORMAT_ACK) return need(19 + 4 * count);
            return true;
        }
        case nidoraip::TEMPERATURE_REPORT: return need(Header + 1) && (p[17] != 1 || need(Header + 5));
        case nidoraip::ACTIVATE_SCENE: return need(Header + 5);
        case nidoraip::ACTIVATE_MACRO: return need(Header + 4);
        case nidoraip::ALARM: return need(Header + 2);
        case nidoraip::TIME: return need(Header + 1);
        case nidoraip::BOOT_NOTIFICATION: return need(Header + 1);
        case nidoraip::STATUS: return need(Header + 1) && need(Header + 1 + statusSize(p[17]));
        case nidoraip::VALUE_PAIR_REPORT:
        case nidoraip::KEEP_ALIVE: {
            std::vector<THAValuePair> pairs;
            // A trial parse whose pairs are thrown away; the handler parses the packet again once
            // it has been accepted.
            return ReadValuePairs(runOf(p, length), pairs);
        }
        default: return true;
    }
}

// The database fields are signed: 4000000000 is stored as 2147483647 and not as a negative number.
int32_t clampInt32(uint32_t v) { return int32_t(std::min<uint32_t>(v, INT32_MAX)); }

std::string hex2(uint8_t v) { return fmt::sprintf("%02X", v); }

std::string hundredths(int v) { return fmt::sprintf("%.2f", v / 100.0); }

// Local seconds since 1970 as "yyyy-mm-dd hh:nn:ss".
std::string localSecondsText(uint32_t seconds) {
    // The seconds already include the local offset, so gmtime_r must split them; localtime_r would
    // add the offset a second time.
    time_t t = time_t(seconds);
    struct tm tm{};
    gmtime_r(&t, &tm);
    return fmt::sprintf("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                        tm.tm_min, tm.tm_sec);
}

std::string describe(const uint8_t* p, size_t length, bool inbound) {
    // The node is the device's endpoint: the source byte of a packet from the device, the
    // destination byte of one to it.
    const int node = inbound ? p[14] : p[15];
    // Most cases read fixed payload offsets without looking at the length, so the caller's buffer
    // has to reach as far as the command's fields, even when fewer bytes were received.
    const uint8_t* d = p + Header;
    switch (commandOf(p)) {
        case 1: return fmt::sprintf("TURN_ON: Node=%d", node);
        case 2: return fmt::sprintf("TURN_OFF: Node=%d", node);
        case 3: return fmt::sprintf("DIM: Node=%d; DimValue=%d", node, d[0]);
        case 7: return fmt::sprintf("TOGGLE: Node=%d", node);
        case 8: return fmt::sprintf("DIM_SELECT_START: Node=%d", node);
        case 9: return fmt::sprintf("DIM_SELECT_END: Node=%d", node);
        case 34: return fmt::sprintf("CURTAIN_STOP: Node=%d", node);
        case 35: return fmt::sprintf("CURTAIN_UP: Node=%d", node);
        case 36: return fmt::sprintf("CURTAIN_DOWN: Node=%d", node);
        case 37: return fmt::sprintf("CURTAIN_STEP_UP: Node=%d; Delta=%d", node, d[0]);
        case 38: return fmt::sprintf("CURTAIN_STEP_DOWN: Node=%d; Delta=%d", node, d[0]);
        case 39: return fmt::sprintf("CURTAIN_POSITION: Node=%d; Position=%d", node, d[0]);
        case 40: return fmt::sprintf("CURTAIN_UP_STOP: Node=%d", node);
        case 41: return fmt::sprintf("CURTAIN_DOWN_STOP: Node=%d", node);
        case 66: {
            // The count byte comes from the packet, so it is capped before it drives the loops
            // below.
            size_t count = std::min<size_t>(d[1], MaxMeteringSamples);
            if (d[0] == nidoraip::METERING_ELECTRICITY_FORMAT_ACCUMULATED_1) {
                std::string entries;
                for (size_t i = 0; i < count; ++i) {
                    const uint8_t* s = d + 2 + i * MeteringSampleSize;
                    entries += fmt::sprintf(
                        "(SampleSerialNumber=%d;DateTime=%s (%d);DurationSeconds=%d;VRMSmV=%d;IRMSmA=%d;"
                        "ApparentConsumptiomVAh=%d;ActiveConsumptionmWh=%d;PowerFactor=%d),",
                        le32(s), localSecondsText(le32(s + 4)), le32(s + 4), le32(s + 8), le32(s + 12), le32(s + 16),
                        le32(s + 20), le32(s + 24), s[28]);
                }
                if (!entries.empty()) entries.pop_back();
                return fmt::sprintf("METERING_ELECTRICITY: Node=%d; ReportFormat=METERING_ELECTRICITY_FORMAT_ACCUMULATED_1; "
                                    "SampleEntryCount=%d, Entries=%s", node, d[1], entries);
            }
            if (d[0] == nidoraip::METERING_ELECTRICITY_FORMAT_ACK) {
                std::string records;
                for (size_t i = 0; i < count; ++i) records += (i ? "," : "") + std::to_string(le32(d + 2 + 4 * i));
                return fmt::sprintf("METERING_ELECTRICITY: Node=%d; ReportFormat=METERING_ELECTRICITY_FORMAT_ACK; "
                                    "RecordIDCount=%d; Records=%s", node, d[1], records);
            }
            return fmt::sprintf("METERING_ELECTRICITY: Node=%d; ReportFormat=%d (Unknown)", node, d[0]);
        }
        case 96:
            return fmt::sprintf("TEMPERATURE_REPORT: Node=%d; Temperature=%s\xC2\xBA" "C; Humidity=%s%%", node,
                                hundredths(int16_t(le16(d + 1))), hundredths(int16_t(le16(d + 3))));
        case 97:
            return fmt::sprintf("HVAC_SET_MODE: Node=%d; Mode=%d; FanMode=%d; DesiredTemp=%s; Flags=%d", node, d[0], d[1],
                                hundredths(int16_t(le16(d + 3))), d[2]);
        case 128: return "ACK";
        case 129: return "NAK";
        case 161: {
            std::string_view name;
            static constexpr const char* names[] = {nullptr, "ENUMERATE", "ENUMERATE_RESPONSE", "JOIN", "ENUMERATE_ALL",
                                                    "SCAN", "SCAN_RESPONSE"};
            // The range check keeps the index inside the table; a subcommand without a name is
            // shown in hexadecimal instead.
            if (d[0] >= 1 && d[0] <= 6) name = names[d[0]];
            if (d[0] == nidoraip::join::NOTIFICATION_SUBSCRIBE) name = "NOTIFICATION_SUBSCRIBE";
            return fmt::sprintf("JOIN: SubCommand=%d (%s)", d[0], name.empty() ? "0x" + hex2(d[0]) : std::string(name));
        }
        case 162: {
            // The data follows the command byte. An empty payload gives 0 and not an unsigned
            // underflow, and at most 20 bytes are shown.
            size_t n = length > Header + 1 ? length - Header - 1 : 0;
            return fmt::sprintf("CUSTOM_COMMAND: Node=%d; Command=%d(0x%s); Data=0x%s", node, d[0], hex2(d[0]),
                                BytesToHexText(d + 1, std::min<size_t>(n, 20), ""));
        }
        case 164: return "REBOOT";
        case 165: return fmt::sprintf("UPGRADE: Data/URL=%s", textAt(p, Header, length));
        case 175: return "LEAVE";
        case 177: return fmt::sprintf("SET_FADE_RATE: Rate=%ss", fmt::sprintf("%.1f", d[0] / 10.0));
        case 178: return fmt::sprintf("SET_AUTO_OFF: OffTimeout=%ds", le16(d));
        case 225: return "GET_VERSION";
        case 229: {
            if (d[0] != 1) return fmt::sprintf("SET_SCENES: Node=%d; SceneType=OTHER(%d); Count=%d", node, d[0], d[1]);
            std::string text;
            // Each entry takes five bytes, a 32-bit scene and a level, so the entry with index 2
            // starts at payload byte 12.
            for (size_t i = 0; i < std::min<size_t>(d[1], 16); ++i)
                text += (i ? "; " : "") + fmt::sprintf("SET_SCENES_LIGHT: Node=%d; SceneID=%d; DimLevel=%d", node,
                                                       le32(d + 2 + 5 * i), d[2 + 5 * i + 4]);
            return text;
        }
        case 230: return fmt::sprintf("SET_SCENE_SCHEDULES: Node=%d; Count=%d", node, d[0]);
        case 232: return fmt::sprintf("ACTIVATE_SCENE: SceneID=%d; Radius=%d", le32(d), d[4]);
        case 233: return fmt::sprintf("ACTIVATE_MACRO: MacroID=%d", le32(d));
        case 241: return fmt::sprintf("VERSION: Version=%s", textAt(p, Header, length));
        case 244: return fmt::sprintf("ALARM: Node=%d; AlarmID=%d; Text=%s", node, d[0], textAt(p, Header + 2, length));
        case 245: return {};
        case 251:
            if (d[0] == nidoraip::TIME_REQUEST_LOCAL_FULL)
                return fmt::sprintf("TIME: Node=%d; SubCommand=TIME_REQUEST_LOCAL_FULL; CurrentDateTime=%s", node,
                                    FormatDateTime("yyyy-mm-dd hh:nn:ss", NowLocal()));
            if (d[0] == nidoraip::TIME_REPORT_LOCAL_FULL) {
                std::string full = localSecondsText(le32(d + 1));
                return fmt::sprintf("TIME: Node=%d; SubCommand=TIME_REPORT_LOCAL_FULL; CurrentDateTime=%s; Date=%s; "
                                    "DOW=%d; Time=%s", node, full, full.substr(0, 10), d[9], full.substr(11));
            }
            return fmt::sprintf("TIME: Node=%d; SubCommand=%d (0x%s)", node, d[0], hex2(d[0]));
        case 252: return fmt::sprintf("BOOT_NOTIFICATION: Reason=%d; Version=%s", d[0], textAt(p, Header + 1, length));
        case 253: {
            const uint8_t* s = d + 1;
            switch (d[0]) {
                case 1: return fmt::sprintf("LIGHT_STATUS: Node=%d; LoadStatus=%d; DimValue=%d", node, s[0], s[1]);
                case 4: return fmt::sprintf("CURTAIN_STATUS: Node=%d; MotorStatus=%d; Position=%d", node, s[0], s[1]);
                case 6:
                    return fmt::sprintf("HVAC_STATUS: Node=%d; Mode=%d; FanMode=%d; Flags=%d; MeasuredTemp=%s; "
                                        "DesiredTemp=%s; TimerOnMinutes=%d; TimerOffMinutes=%d; DetailedStatus=%d",
                                        node, s[0], s[1], s[2], hundredths(int16_t(le16(s + 3))),
                                        hundredths(int16_t(le16(s + 5))), le16(s + 7), le16(s + 9), le32(s + 11));
                case 8: return fmt::sprintf("IAS_ZONE_STATUS: Node=%d; State=%d", node, s[0]);
                case 9: return fmt::sprintf("LIGHT_SENSOR_STATUS: Node=%d; MeasuredValue=%d", node, le16(s));
                default: return fmt::sprintf("STATUS: Unknown status type %d (0x%s)", d[0], hex2(d[0]));
            }
        }
        case 255: {
            auto run = runOf(p, length);
            return fmt::sprintf("KEEP_ALIVE: RSSI=%s; Version=%s", FindValuePairText(run, 1), FindValuePairText(run, 2));
        }
        default: return fmt::sprintf("OTHER: Command=%d (0x%s)", commandOf(p), hex2(commandOf(p)));
    }
}

// Translates the device's mode number into the one stored for evtThermostatMode; a number not
// listed becomes 0.
uint8_t thermostatMode(uint8_t mode) {
    switch (mode) {
        case 1: return 3;
        case 2: return 2;
        case 3: return 4;
        case 4: return 5;
        case 254: return 1;
        default: return 0;
    }
}

// Device values 1 to 3 move up by one to 2 to 4, and anything else is stored as 1.
uint8_t thermostatFanMode(uint8_t fan) { return fan >= 1 && fan <= 3 ? uint8_t(fan + 1) : 1; }

// The subtype's severity among the device alarms.
AlarmSeverity deviceAlarmSeverity(int32_t subType) {
    // Takes the subtype after StoreDeviceAlarm has shifted it: alarm 5 arrives as 105 and is an
    // error, alarm 8 as 108 and is a warning.
    if ((subType >= 103 && subType <= 107) || subType == 115) return AlarmSeverity::asError;
    if (subType == 108 || subType == 109 || subType == 111 || subType == 114 || subType == 255)
        return AlarmSeverity::asWarning;
    return AlarmSeverity::asInformation;
}

// Returns a socket the caller must close, and in bound the port really obtained, which differs
// from the one asked for when that was 0. IP_PKTINFO is what lets ReceiveFrom learn the local
// address of each datagram.
int openUDP(uint32_t address, uint16_t port, uint16_t& bound) {
    int fd = CreateSocket(false, true);
    if (fd < 0) throw Exception(fmt::sprintf("socket: %s", std::strerror(errno)));
    SetSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    SetSocketOption(fd, SOL_SOCKET, SO_BROADCAST, 1);
    SetSocketOption(fd, IPPROTO_IP, IP_PKTINFO, 1);
    if (!BindSocket(fd, address, port)) {
        // Saved first, because closing the socket may change errno before the message is built.
        int error = errno;
        CloseSocket(fd);
        throw Exception(fmt::sprintf("bind to %s:%d: %s", IPToStr(address), port, std::strerror(error)));
    }
    std::string ip;
    LocalAddress(fd, ip, bound);
    return fd;
}

// Sends from the wildcard socket with our local address as source: for the limited broadcast
// that also picks the interface that owns the address.
void sendFrom(int fd, const uint8_t* data, size_t length, uint32_t to, uint16_t port, uint32_t local) {
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr.s_addr = to;
    dest.sin_port = htons(port);
    iovec iov{const_cast<uint8_t*>(data), length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &dest;
    msg.msg_namelen = sizeof dest;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // With a local address of 0 no control data is attached and the system chooses the source
    // itself.
    if (local) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = local;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    // A full send buffer is not an error: the datagram is dropped, as the network might have done.
    // Other failures are thrown.
    if (sendmsg(fd, &msg, MSG_NOSIGNAL) < 0 && !WouldBlock(errno))
        throw Exception(fmt::sprintf("send to %s:%d: %s", IPToStr(to), port, std::strerror(errno)));
}

}  // namespace

// ---- the servers ------------------------------------------------------------------------------------

TNidoraIPDataAccess::TNidoraIPDataAccess(IClock& Clock) : clock_(Clock), storer_([this](std::stop_token stop) { RunStores(stop); }) {}

// The thread must be joined before the queue it uses is destroyed. It still works off the queue
// for up to StopDrainMs, so destruction can take that long, plus any call then in progress.
TNidoraIPDataAccess::~TNidoraIPDataAccess() {
    storer_.request_stop();
    queueChanged_.notify_all();
    if (storer_.joinable()) storer_.join();
}

// Called from the storing thread alone, which is why the lazy creation needs no lock and why this
// client is separate from DataService(), which the interface thread uses.
INCDataService& TNidoraIPDataAccess::StoreService() {
    if (!storeProxy_) storeProxy_ = CreateDataServiceProxy();
    return *storeProxy_;
}

void TNidoraIPDataAccess::Enqueue(std::string What, std::function<void(INCDataService&)> Call) {
    {
        std::unique_lock lock(queueLock_);
        // A full queue holds the caller back instead of losing a value, so a slow data service
        // eventually slows the interface thread too.
        queueChanged_.wait(lock, [this] { return queue_.size() < MaxQueuedStores; });
        queue_.push_back({std::move(What), std::move(Call)});
        ++queued_;
    }
    queueChanged_.notify_all();
}

void TNidoraIPDataAccess::Flush() {
    // Waits for the calls queued before this point, not for an empty queue. If 12 were queued so
    // far it returns once done_ reaches 12, even while later ones are pending; this works because
    // one thread handles them in order.
    std::unique_lock lock(queueLock_);
    const uint64_t until = queued_;
    queueChanged_.wait(lock, [&] { return done_ >= until; });
}

void TNidoraIPDataAccess::RunStores(std::stop_token Stop) {
    pthread_setname_np(pthread_self(), "Nidora IP store");
    int64_t drainUntil = 0;
    for (;;) {
        TQueuedStore store;
        {
            std::unique_lock lock(queueLock_);
            // Ends on a new entry or on a stop request. After a stop it no longer sleeps, so the
            // loop runs straight through what is left.
            queueChanged_.wait(lock, Stop, [this] { return !queue_.empty(); });
            // Set once, at the first pass after the stop request; 0 means that no stop has been
            // asked for.
            if (Stop.stop_requested() && drainUntil == 0) drainUntil = clock_.NowMs() + StopDrainMs;
            if (queue_.empty() || (drainUntil && clock_.NowMs() > drainUntil)) {
                if (!queue_.empty())
                    ServerLog(fmt::sprintf("Nidora IP: %d queued stores dropped at stop", queue_.size()));
                // Dropped calls count as done, otherwise a Flush waiting for them would not
                // return.
                done_ += queue_.size();
                queue_.clear();
                queueChanged_.notify_all();
                return;
            }
            store = std::move(queue_.front());
            queue_.pop_front();
        }
        queueChanged_.notify_all();  // room for a waiting producer
        // The lock is not held during the call, so producers can go on queueing. A failed call is
        // logged and not repeated.
        try {
            store.Call(StoreService());
        } catch (const std::exception& e) {
            ServerLog(fmt::sprintf("Nidora IP: %s: %s", store.What, e.what()));
        }
        {
            std::lock_guard lock(queueLock_);
            // Counted after failures too, so Flush promises that calls were tried, not that they
            // succeeded.
            ++done_;
        }
        queueChanged_.notify_all();
    }
}

template <class V>
bool TNidoraIPDataAccess::QueueValue(int32_t EndpointID, EndpointValueType ValueType, V Value,
                                     bool (INCDataService::*Set)(int32_t, EndpointValueType, V)) {
    // The lambda captures by value, so a string passed by reference is copied and stays valid
    // until the storing thread uses it. The true returned below means queued, not stored.
    Enqueue(fmt::sprintf("storing value %s of endpoint %d", EnumName(ValueType), EndpointID),
            [=](INCDataService& s) { (s.*Set)(EndpointID, ValueType, Value); });
    return true;
}

bool TNidoraIPDataAccess::SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) {
    return QueueValue(EndpointID, ValueType, Value, &INCDataService::SetEndpointValueBoolean);
}
bool TNidoraIPDataAccess::SetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType, int64_t Value) {
    return QueueValue(EndpointID, ValueType, Value, &INCDataService::SetEndpointValueInteger);
}
bool TNidoraIPDataAccess::SetEndpointValueStr(int32_t EndpointID, EndpointValueType ValueType, const std::string& Value) {
    // The type is named because deduction would yield std::string from the value but a const
    // reference from the member function.
    return QueueValue<const std::string&>(EndpointID, ValueType, Value, &INCDataService::SetEndpointValueStr);
}
bool TNidoraIPDataAccess::SetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType, double Value) {
    return QueueValue(EndpointID, ValueType, Value, &INCDataService::SetEndpointValueDouble);
}
void TNidoraIPDataAccess::StartMacro(int32_t MacroID) {
    Enqueue(fmt::sprintf("starting macro %d", MacroID), [=](INCDataService& s) { s.StartMacro(MacroID); });
}
void TNidoraIPDataAccess::StartScene(int32_t SceneID, int32_t ExceptTechnology) {
    // Goes out directly on the caller's thread and not through the queue, so the caller waits for
    // it and sees its exceptions.
    if (!control_) control_ = CreateControlServiceProxy();
    control_->StartScene(SceneID, ExceptTechnology);
}
void TNidoraIPDataAccess::MeteringRegisterSumationDelivered_ActiveApparent(
    int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime, int32_t DurationSeconds,
    double ActiveSummation, double ApparentSummation, double AverageVoltage, double AverageCurrent, double PowerFactor) {
    // Deliberately a direct call: an exception has to reach ProcessMeteringReport, which
    // acknowledges a sample only after this has returned. A queued store could fail after the
    // acknowledgement.
    DataService().MeteringRegisterSumationDelivered_ActiveApparent(EndpointID, MeteringSampleID, LocalDateTime,
                                                                   DB_DateTime{}, DurationSeconds, ActiveSummation,
                                                                   ApparentSummation, AverageVoltage, AverageCurrent,
                                                                   0, 0, PowerFactor);
}
void TNidoraIPDataAccess::StoreAppVersion(const std::string& DeviceAddress, const std::string& Version) {
    // The nc:: prefix selects the free function; without it the name would mean this method.
    nc::StoreAppVersion(DeviceAddress, Version, true);
}

// ---- the machine --------------------------------------------------------------------------------------

TIP4Array ListUpIP4Interfaces() {
    TIP4Array list;
    GetIP4Interfaces(list);
    return list;
}

std::vector<TMACAddress> ListOwnMACAddresses() {
    std::vector<TMACAddress> macs;
    ifaddrs* list = nullptr;
    // On failure the list is empty, and IsOwnPacket then goes by the zero address alone.
    if (getifaddrs(&list) != 0) return macs;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Link-layer entries carry the hardware address. Interfaces without an address, or with
        // one that is not six bytes long or all zero, cannot be the source of a device packet.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen != 6) continue;
        TMACAddress mac = macAt(ll->sll_addr);
        if (mac != ZeroMACAddress) macs.push_back(mac);
    }
    freeifaddrs(list);
    return macs;
}

// ---- life cycle -----------------------------------------------------------------------------------------

TNidoraIPInterface::TNidoraIPInterface(std::unique_ptr<TNidoraIPDataAccess> Data, IClock& Clock,
                                       TNidoraIPOptions Options)
    : TInterfaceThread("Nidora IP", Data ? std::move(Data) : std::make_unique<TNidoraIPDataAccess>(Clock), Clock),
      ipData_(static_cast<TNidoraIPDataAccess*>(&this->Data())),
      options_(std::move(Options)),
      FRecentScenes(RecentSceneSlots),
      random_(std::random_device{}()) {
    // Functions passed in the options win; the real machine is asked only where none were given.
    if (!options_.ListInterfaces) options_.ListInterfaces = ListUpIP4Interfaces;
    if (!options_.OwnMACs) options_.OwnMACs = ListOwnMACAddresses;
}

TNidoraIPInterface::~TNidoraIPInterface() {
    // Execute uses the sockets and this class's members, so the thread has to be finished before
    // either goes away.
    Stop();
    Log("releasing sockets...");
    CloseSockets();
}

void TNidoraIPInterface::Execute() {
    Log("interface starting...");
    // A failure in this part is reported, but the loop still starts; devices without an entry get
    // one when they are first heard.
    try {
        ResetDeviceStatuses(TechnologyNidoraIP);
        Log("Nidora IP interface: interface started");
        WriteEventLog(2, "Nidora IP interface: interface started");
        InitDeviceEntries();
    } catch (const std::exception& e) {
        ReportPassError(fmt::sprintf("Nidora IP interface: unexpected exception in TNidoraIPInterface.Execute(): %s", e.what()));
    }
    BindSockets();
    while (!Terminated()) {
        try {
            // Devices come first: a client packet is read in a pass that found no datagram, and
            // the thread waits only when both sides are empty.
            if (!CheckDeviceData() && !CheckClientData()) WaitForData(10);
            // Reached only if receiving and sending did not throw, so a pass that fails there does
            // not kick the watchdog.
            KickWatchdog();
            RunTimers();
            CheckDeviceTimeouts();
        } catch (const std::exception& e) {
            ReportPassError(
                fmt::sprintf("Nidora IP interface: unexpected exception in TNidoraIPInterface.Execute(): %s", e.what()));
        }
    }
}

// Sleeps until a datagram arrives or the time passes; client packets wait at most that long.
void TNidoraIPInterface::WaitForData(int timeoutMs) {
    pollfd fds[2];
    nfds_t n = 0;
    for (int fd : {FServer, FDevicesSocket})
        if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    // With no socket open there is nothing to poll, so the wait is on the client queue, which
    // still keeps the loop from spinning.
    if (n == 0) {
        WaitForWork(timeoutMs);
        return;
    }
    poll(fds, n, timeoutMs);
}

// ---- sockets ------------------------------------------------------------------------------------------

void TNidoraIPInterface::CloseSockets() {
    // Works on whatever is open, so it may be called after a half-finished opening and again from
    // the destructor.
    for (int* fd : {&FServer, &FDevicesSocket})
        if (*fd >= 0) {
            CloseSocket(*fd);
            *fd = -1;
        }
    boundNotify_ = boundDevice_ = 0;
    // Entries keep their address; they are sent to from the new socket once heard again.
    for (auto& entry : FDeviceEntries) entry.Socket = -1;
}

// One wildcard socket per port hears unicasts and broadcasts on every interface; the interface
// list only decides where broadcasts go, so a change of addresses keeps the sockets and leaves no
// gap. They are opened again only when opening failed before.
void TNidoraIPInterface::BindSockets() {
    Log("Retrieving local IP addresses.");
    // Both lists are renewed even when the sockets stay open, because broadcasts and the test for
    // own packets depend on them.
    FIPAddresses = options_.ListInterfaces();
    ownMACs_ = options_.OwnMACs();
    for (const auto& entry : FIPAddresses) {
        std::string line = "- " + IPToStr(entry.IPAddress) + "/" + IPToStr(entry.NetMask);
        Log(IPToStr(entry.IPAddress).starts_with("127.") ? line + " (ignored: loopback)" : line);
    }
    if (FServer >= 0 && FDevicesSocket >= 0) return;
    try {
        // One of the two may be open from before; starting from none keeps them a pair.
        CloseSockets();
        uint16_t port = 0;
        FDevicesSocket = openUDP(options_.BindAddress, options_.DevicePort, port);
        boundDevice_ = port;
        FServer = openUDP(options_.BindAddress, options_.NotificationPort, port);
        boundNotify_ = port;
    } catch (const std::exception& e) {
        Log(std::string("Could not open server socket: ") + e.what());
        CloseSockets();
        // An empty list differs from the next one read, so RunTimers finds a change and calls this
        // again; that is how a failed opening is retried.
        FIPAddresses.clear();
    }
}

// Compares position by position, so a different order also counts as a change; that merely
// refreshes the lists.
bool TNidoraIPInterface::IPAddressesChanged(const TIP4Array& Current) const {
    if (Current.size() != FIPAddresses.size()) return true;
    for (size_t i = 0; i < Current.size(); ++i)
        if (Current[i].IPAddress != FIPAddresses[i].IPAddress || Current[i].NetMask != FIPAddresses[i].NetMask)
            return true;
    return false;
}

bool TNidoraIPInterface::CheckDeviceData() {
    try {
        bool received = false;
        // Reading the sockets in turn keeps a busy one from shutting out the other, and the limit
        // lets the timers run during a flood.
        for (int i = 0; i < DatagramsPerPass; ++i) {
            bool any = false;
            if (FServer >= 0 && ReceiveFrom(FServer, true)) any = true;
            if (FDevicesSocket >= 0 && ReceiveFrom(FDevicesSocket, false)) any = true;
            if (!any) break;
            received = true;
        }
        return received;
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("Exception raised in TNidoraIPInterface.CheckDeviceData(): %s", e.what()));
    }
}

// True means that a datagram was taken from the socket, usable or not; false means that none was
// waiting. Were a bad one to give false, it would end the reading round early.
bool TNidoraIPInterface::ReceiveFrom(int Socket, bool FromNotificationPort) {
    // Zero-filled, so a fixed field beyond the received bytes reads as 0 and not as leftovers.
    TPacket packet{};
    sockaddr_in from{};
    iovec iov{packet.data(), packet.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_TRUNC makes the result the full size of the datagram, so one that is too long is noticed
    // instead of being processed cut off.
    ssize_t n = recvmsg(Socket, &msg, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
        if (WouldBlock(errno) || errno == ECONNREFUSED) return false;
        throw Exception(fmt::sprintf("receive: %s", std::strerror(errno)));
    }
    uint32_t local = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // The address of ours that the datagram came in by. It is kept in the device's entry
            // so that answers leave from the same one.
            local = info.ipi_spec_dst.s_addr;
        }
    if (n == 0 || size_t(n) > MaxPacket || (msg.msg_flags & MSG_TRUNC)) {
        CountBadPacket(fmt::sprintf("a datagram of %d bytes from %s", n, IPToStr(from.sin_addr.s_addr)));
        return true;
    }
    DataReceived(packet, size_t(n), from.sin_addr.s_addr, local, Socket, FromNotificationPort);
    return true;
}

void TNidoraIPInterface::CountBadPacket(const std::string& Why) {
    // Counted before the limit below, so the number in the log also includes the packets that were
    // not logged.
    uint64_t count = badPackets_.fetch_add(1, std::memory_order_relaxed) + 1;
    // The first few and then every thousandth, so a flood cannot fill the log.
    if (count <= 10 || count % 1000 == 0) Log(fmt::sprintf("dropped malformed packet (%d so far): %s", count, Why));
}

bool TNidoraIPInterface::IsOwnPacket(const TMACAddress& Source) const {
    // Packets built in this code leave the source MAC at zero, and a broadcast can come back to
    // its sender; without this test the interface would treat its own packets as device traffic.
    return Source == ZeroMACAddress || std::find(ownMACs_.begin(), ownMACs_.end(), Source) != ownMACs_.end();
}

void TNidoraIPInterface::DataReceived(const TPacket& Packet, size_t Length, uint32_t From, uint32_t LocalAddress,
                                      int Socket, bool FromNotificationPort) {
    try {
        const uint8_t* p = Packet.data();
        if (Length < Header) {
            CountBadPacket(fmt::sprintf("%d bytes from %s, shorter than a header", Length, IPToStr(From)));
            return;
        }
        const TMACAddress mac = sourceMAC(p);
        // The tests go from cheap to specific, and up to the last of them nothing is changed: a
        // packet of our own, from an unknown device or with false lengths does not touch a device
        // entry.
        if (IsOwnPacket(mac)) return;
        DB_Device device;
        // Devices join through the database; until then nothing of theirs is stored or passed on.
        if (!FindNidoraIPDevice(mac, device)) return;
        if (!LengthsHold(p, Length)) {
            CountBadPacket(fmt::sprintf("command 0x%s of %d bytes from %s", hex2(commandOf(p)), Length,
                                        MACAddressToStr(mac)));
            return;
        }
        // A repetition stops here, before the log, the clients and the online tracking, but it has
        // already refreshed the device's address.
        if (!UpdateDeviceEntry(Packet, Length, From, LocalAddress, Socket)) return;
        DumpPacket(p, Length, true, IPToStr(From));
        // The clients first: what follows waits on the data service, and a client waits for its answer.
        THACommand command;
        wire::DecodeAt(p, command);
        NotifyNidoraIPPacket(command, int32_t(Length));
        DeviceSeen(device.DeviceID);
        // Both ports share everything above. What arrives on the device port is then examined for
        // scene activations only, and reports are stored from the notification port.
        if (FromNotificationPort)
            ProcessNotification(Packet, Length);
        else
            ProcessDevicePortData(Packet, Length);
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("Exception raised in TNidoraIPInterface.DataReceived(): %s", e.what()));
    }
}

bool TNidoraIPInterface::CheckClientData() {
    try {
        TControlPacketWrapper packet;
        if (!ReadIncomingMessage(packet)) return false;
        if (packet.PacketType != cptNidoraIP) return false;
        TNidoraIPWrapper wrapper;
        wire::DecodeAt(packet.Filler600.data(), wrapper);
        if (!wrapper.DataLength()) {
            // Reported as handled, so the loop goes on to the next client packet without waiting.
            Log(fmt::sprintf("client packet with length %d dropped", wrapper.Len));
            return true;
        }
        auto bytes = wire::Encode(wrapper.Packet);
        const uint8_t* p = bytes.data();
        // The device's answer repeats this sequence number; it must not be taken for a repetition.
        if (pendingAnswers_.size() >= MaxPendingAnswers) pendingAnswers_.erase(pendingAnswers_.begin());
        // Noted before sending, so that the answer is expected by the time it can arrive. A
        // broadcast command is noted under the broadcast address and matches an answer from any
        // device.
        pendingAnswers_.push_back({destinationMAC(p), sequenceOf(p), Tick() + AnswerWaitMs});
        SendPacket(p, size_t(wrapper.Len));
        return true;
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("Exception raised in TNidoraIPInterface.CheckClientData(): %s", e.what()));
    }
}

bool TNidoraIPInterface::IsAnswerToClient(const TMACAddress& Source, uint8_t Sequence) {
    const int64_t now = Tick();
    // Expectations end by time and not by a match, because several devices may answer the same
    // broadcast.
    std::erase_if(pendingAnswers_, [now](const TPendingAnswer& a) { return a.Until < now; });
    for (const auto& a : pendingAnswers_)
        if ((a.MAC == Source || a.MAC == BroadcastMACAddress) && a.Sequence == Sequence) return true;
    return false;
}

void TNidoraIPInterface::SendPacket(const uint8_t* Packet, size_t Length) {
    try {
        const TMACAddress dest = destinationMAC(Packet);
        TDeviceEntry* entry = FindDeviceEntry(dest, false);
        // A device heard since the sockets were opened is addressed directly, through the socket
        // and local address it was heard on. Others, and the broadcast address, fall through to a
        // broadcast on each interface.
        if (entry && entry->Socket >= 0) {
            DumpPacket(Packet, Length, false, entry->IPAddress);
            sendFrom(entry->Socket, Packet, Length, entry->Address, options_.DeviceSendPort, entry->LocalAddress);
            return;
        }
        if (FServer < 0) return;
        for (const auto& ip : FIPAddresses) {
            if (IPToStr(ip.IPAddress).starts_with("127.")) continue;
            const uint32_t broadcast = ip.IPAddress | ~ip.NetMask;
            DumpPacket(Packet, Length, false, IPToStr(broadcast));
            sendFrom(FServer, Packet, Length, broadcast, options_.DeviceSendPort, ip.IPAddress);
        }
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("Exception raised in TNidoraIPInterface.SendPacket(): %s", e.what()));
    }
}

// ---- device entries ----------------------------------------------------------------------------------

void TNidoraIPInterface::InitDeviceEntries() {
    // The first subscription is due after five seconds and the others at one-second steps, so
    // three devices get 5, 6 and 7 seconds and are not all addressed at once.
    int64_t due = Tick() + 5000;
    for (const auto& device : GetCachedDevicesOfTechnology(TechnologyNidoraIP)) {
        TMACAddress mac;
        // An address that cannot be read as a MAC gets no entry.
        if (!StrToMACAddress(device.Address, mac)) continue;
        FindDeviceEntry(mac, true)->SubscriptionTimeout = due;
        due += 1000;
    }
}

// Returns null if nothing is found and Add is false. Use the pointer before the next addition or
// removal, since either may move the entries.
TNidoraIPInterface::TDeviceEntry* TNidoraIPInterface::FindDeviceEntry(const TMACAddress& MAC, bool Add) {
    for (auto& entry : FDeviceEntries)
        if (entry.MAC == MAC) return &entry;
    if (!Add) return nullptr;
    FDeviceEntries.emplace_back();
    FDeviceEntries.back().MAC = MAC;
    return &FDeviceEntries.back();
}

// False when the packet repeats the device's previous one.
// A client's command may carry the number of the device's previous datagram by chance: its answer
// then differs from that datagram and is taken; a repetition of the answer itself is not.
bool TNidoraIPInterface::UpdateDeviceEntry(const TPacket& Packet, size_t Length, uint32_t From, uint32_t LocalAddress,
                                           int Socket) {
    // The address and socket are taken over even from a repetition, so a device that has moved to
    // another address is reached there at once.
    TDeviceEntry* entry = FindDeviceEntry(sourceMAC(Packet.data()), true);
    entry->Address = From;
    entry->IPAddress = IPToStr(From);
    entry->LocalAddress = LocalAddress;
    entry->Socket = Socket;
    const uint8_t sequence = sequenceOf(Packet.data());
    const std::span<const uint8_t> bytes(Packet.data(), Length);
    // Heard keeps a first packet from being compared with an empty entry. Say the last datagram
    // had number 7: another with 7 is dropped if its bytes are the same, and also if they differ
    // but no client command with number 7 is waiting for this device.
    if (entry->Heard && sequence == entry->LastSerial &&
        (std::ranges::equal(bytes, entry->LastPacket) || !IsAnswerToClient(entry->MAC, sequence)))
        return false;
    entry->LastPacket.assign(bytes.begin(), bytes.end());
    entry->LastSerial = sequence;
    entry->Heard = true;
    return true;
}

void TNidoraIPInterface::RemoveDeviceEntry(size_t Index) {
    Log("Removed unused device entry for MAC " + MACAddressToStr(FDeviceEntries[Index].MAC));
    FDeviceEntries.erase(FDeviceEntries.begin() + ptrdiff_t(Index));
}

uint8_t TNidoraIPInterface::RandomSequence() { return uint8_t(random_() & 0xFF); }

// ---- periodic work ---------------------------------------------------------------------------------------

void TNidoraIPInterface::SendEnumeration() {
    // The source MAC stays zero, which is how IsOwnPacket recognises the packet if it comes back.
    uint8_t packet[MaxPacket] = {};
    std::fill(packet + 7, packet + 13, 0xFF);
    // Drawn once for each round by RunTimers, so the three sends of a round are identical.
    packet[13] = enumerationSequence_;
    packet[16] = nidoraip::JOIN;
    packet[17] = nidoraip::join::ENUMERATE_ALL;
    SendPacket(packet, Header + 1);
}

void TNidoraIPInterface::RunTimers() {
    const int64_t tick = Tick();
    if (tick >= FNextOneMinute) {
        // The period comes from the options and need not be the minute in the field's name.
        FNextOneMinute = tick + options_.InterfaceCheckMs;
        if (IPAddressesChanged(options_.ListInterfaces())) BindSockets();
    }
    if (tick >= FNextFiveMinutes) {
        FNextFiveMinutes = tick + FiveMinutesMs;
        enumerationSequence_ = RandomSequence();
        enumerationRepeats_ = 3;
        // Due at once, so the first send happens in this same call. Later ones are at least 250 ms
        // apart: started at 0, they fall at about 0, 250 and 500 ms.
        nextEnumerationRepeat_ = tick;
    }
    // The three sends of an enumeration are spread without holding up the loop.
    if (enumerationRepeats_ > 0 && tick >= nextEnumerationRepeat_) {
        --enumerationRepeats_;
        nextEnumerationRepeat_ = tick + EnumerationRepeatMs;
        SendEnumeration();
    }
    if (tick >= FNextOneSecond) {
        FNextOneSecond = tick + OneSecondMs;
        for (size_t i = 0; i < FDeviceEntries.size();) {
            TDeviceEntry& entry = FDeviceEntries[i];
            if (tick < entry.SubscriptionTimeout) {
                ++i;
                continue;
            }
            DB_Device device;
            if (!FindNidoraIPDevice(entry.MAC, device)) {
                // The next entry moves to this index, so i is not advanced. This is how a device
                // deleted from the database disappears, when its next subscription falls due.
                RemoveDeviceEntry(i);
                continue;
            }
            // Renewed before sending: if SendPacket throws, this device waits for its next period
            // instead of blocking those behind it every second.
            entry.SubscriptionTimeout = tick + SubscriptionPeriodMs;
            uint8_t packet[MaxPacket] = {};
            std::copy(entry.MAC.begin(), entry.MAC.end(), packet + 7);
            packet[13] = RandomSequence();
            packet[16] = nidoraip::JOIN;
            packet[17] = nidoraip::join::NOTIFICATION_SUBSCRIBE;
            SendPacket(packet, Header + 1);
            ++i;
        }
    }
}

// Tells whether the scene was seen within the last second, and remembers it. Each sighting extends
// the time: with activations at 0, 800 and 1600 ms only the first is new.
bool TNidoraIPInterface::IsRecentScene(int32_t SceneID) {
    const int64_t tick = Tick();
    for (auto& slot : FRecentScenes)
        if (slot.Timeout != 0 && slot.Timeout < tick) slot = {};
    for (auto& slot : FRecentScenes)
        if (slot.SceneID == SceneID) {
            slot.Timeout = tick + RecentSceneMs;
            return true;
        }
    for (auto& slot : FRecentScenes)
        if (slot.SceneID == 0) {
            slot = {SceneID, tick + RecentSceneMs};
            return false;
        }
    // With all slots taken the scene counts as new but is not remembered, so it is started rather
    // than lost.
    return false;
}

// ---- what devices send -----------------------------------------------------------------------------------

void TNidoraIPInterface::ProcessDevicePortData(const TPacket& Packet, size_t) {
    const uint8_t* p = Packet.data();
    try {
        // Byte 21 is the radius, the number of times the activation may still be passed on. At 0
        // it is neither relayed nor started here.
        if (commandOf(p) != nidoraip::ACTIVATE_SCENE || p[21] == 0) return;
        uint8_t copy[Header + 5];
        std::copy(p, p + sizeof copy, copy);
        // The relay carries a zero source, so it is ignored if it comes back to this server. Its
        // sequence number stays that of the original.
        std::fill(copy + 1, copy + 7, 0);
        // A radius of 3 goes out as 2, so relaying between several nodes comes to an end.
        copy[21] = uint8_t(p[21] - 1);
        SendPacket(copy, sizeof copy);
        const uint32_t sceneID = le32(p + 17);
        // The relay has gone out by now, so a slow or failing scene start does not delay it. The
        // same activation can arrive more than once, and IsRecentScene lets the first one through.
        if (FindSceneByNidoraAddress(uint8_t(sceneID)) != 0 && !IsRecentScene(int32_t(sceneID)))
            IPData().StartScene(int32_t(sceneID), TechnologyNidoraIP);
    } catch (const std::exception& e) {
        Log(fmt::sprintf("ProcessDevicePortData(0x%s): %s", hex2(commandOf(p)), e.what()));
    }
}

void TNidoraIPInterface::ProcessNotification(const TPacket& Packet, size_t Length) {
    const uint8_t* p = Packet.data();
    const TMACAddress mac = sourceMAC(p);
    // Errors are logged here and not thrown: one report that cannot be stored does not end the
    // reading of the others.
    try {
        DB_Device device;
        DB_Endpoint endpoint;
        const bool deviceKnown = FindNidoraIPDevice(mac, device);
        // Looked up on demand, since several commands need no endpoint. A successful call also
        // fills endpoint, so the cases must test it before they use endpoint.EndpointID.
        auto endpointKnown = [&] { return FindNidoraIPEndpoint(mac, sourceEndpoint(p), endpoint); };
        switch (commandOf(p)) {
            case nidoraip::METERING_ELECTRICITY:
                if (deviceKnown && endpointKnown()) ProcessMeteringReport(Packet, device, endpoint.EndpointID);
                break;
            case nidoraip::TEMPERATURE_REPORT:
                if (endpointKnown() && p[17] == 1) {
                    // Signed hundredths: the bytes 9C FF are -100 and give -1.00 degrees. The
                    // humidity below is read as unsigned, so 4550 gives 45.5.
                    IPData().SetEndpointValueDouble(endpoint.EndpointID, evtMeasuredTemperatureC,
                                                    int16_t(le16(p + 18)) / 100.0);
                    if (uint32_t(endpoint.Capabilities) & CapabilityHumidity)
                        IPData().SetEndpointValueDouble(endpoint.EndpointID, evtHumidityPercentage, le16(p + 20) / 100.0);
                }
                break;
            case nidoraip::ACTIVATE_MACRO: IPData().StartMacro(int32_t(le32(p + 17))); break;
            case nidoraip::VERSION:
                if (deviceKnown) IPData().StoreAppVersion(device.Address, textAt(p, Header, Length));
                break;
            case nidoraip::VALUE_PAIR_REPORT:
                if (endpointKnown()) ProcessValuePairs(Packet, Length, endpoint.EndpointID);
                break;
            case nidoraip::ALARM: StoreDeviceAlarm(Packet); break;
            case nidoraip::TIME:
                if (p[17] == nidoraip::TIME_REQUEST_LOCAL_FULL && deviceKnown) SendTimeReply(Packet);
                break;
            case nidoraip::BOOT_NOTIFICATION:
                if (deviceKnown) IPData().StoreAppVersion(device.Address, textAt(p, Header + 1, Length));
                break;
            case nidoraip::STATUS:
                if (endpointKnown()) ProcessStatus(Packet, endpoint.EndpointID);
                break;
            case nidoraip::KEEP_ALIVE: {
                std::vector<THAValuePair> pairs;
                ReadValuePairs(runOf(p, Length), pairs);
                // The first pair with key 2 is the version, and the search ends there whether or
                // not it is stored.
                for (const auto& pair : pairs)
                    if (pair.Key == 2) {
                        if (deviceKnown) IPData().StoreAppVersion(device.Address, pair.Text);
                        break;
                    }
                break;
            }
            default: break;
        }
    } catch (const std::exception& e) {
        Log(fmt::sprintf("ProcessNotification(0x%s): %s", hex2(commandOf(p)), e.what()));
    }
}

void TNidoraIPInterface::ProcessStatus(const TPacket& Packet, int32_t EndpointID) {
    // Points behind the status type in byte 17. LengthsHold has made sure that the bytes needed by
    // each type were received.
    const uint8_t* s = Packet.data() + 18;
    auto& data = IPData();
    switch (Packet[17]) {
        case 1:
            // Only the lowest bit means on; the other bits of the load status are ignored.
            data.SetEndpointValueBoolean(EndpointID, evtOn, s[0] & 1);
            data.SetEndpointValueInteger(EndpointID, evtDim, s[1]);
            break;
        case 4: SetEndpointOnAndLevel(EndpointID, s[0] != 0, s[1]); break;
        case 6:
            data.SetEndpointValueInteger(EndpointID, evtThermostatMode, thermostatMode(s[0]));
            data.SetEndpointValueInteger(EndpointID, evtThermostatFanMode, thermostatFanMode(s[1]));
            // Desired temperature at offset 5 and measured at 3, both signed hundredths: 2150
            // gives 21.5.
            data.SetEndpointValueDouble(EndpointID, evtThermostatDesiredTempC, int16_t(le16(s + 5)) / 100.0);
            data.SetEndpointValueDouble(EndpointID, evtMeasuredTemperatureC, int16_t(le16(s + 3)) / 100.0);
            data.SetEndpointValueInteger(EndpointID, evtThermostatDetailedStatus, le32(s + 11));
            break;
        case 8: data.SetEndpointValueInteger(EndpointID, evtIASZoneState, s[0]); break;
        case 9:
            // Scales the 16-bit reading to the stored range of 0 to 255: 16500 gives 100, while
            // 65535 would give 397 and is capped at 255.
            data.SetEndpointValueInteger(EndpointID, evtLightLevel,
                                         std::min<int64_t>(255, int64_t(std::nearbyint(le16(s) / 165.0))));
            break;
        default: break;
    }
}

void TNidoraIPInterface::ProcessValuePairs(const TPacket& Packet, size_t Length, int32_t EndpointID) {
    std::vector<THAValuePair> pairs;
    ReadValuePairs(runOf(Packet.data(), Length), pairs);
    // Keys 1 to 20 map to consecutive value types, key 1 to evtValuePair1 and key 20 to the one 19
    // places later, so those enumerators have to stay in sequence. Other keys are skipped.
    for (const auto& pair : pairs)
        if (pair.Key >= 1 && pair.Key <= 20)
            IPData().SetEndpointValueStr(EndpointID, EndpointValueType(int(evtValuePair1) + int(pair.Key) - 1), pair.Text);
}

void TNidoraIPInterface::ProcessMeteringReport(const TPacket& Packet, const DB_Device& Device, int32_t EndpointID) {
    const uint8_t* p = Packet.data();
    // An acknowledgement also uses this command but holds no samples, so it ends here as well.
    if (p[17] != nidoraip::METERING_ELECTRICITY_FORMAT_ACCUMULATED_1) {
        Log(fmt::sprintf("Cannot process METERING_ELECTRICITY report with ReportFormat=%d", p[17]));
        return;
    }
    uint8_t ack[MaxPacket] = {};
    // The reply goes back to the sender: its source MAC and endpoint become the destination.
    std::copy(p + 1, p + 7, ack + 7);
    ack[13] = RandomSequence();
    ack[15] = sourceEndpoint(p);
    ack[16] = nidoraip::METERING_ELECTRICITY;
    ack[17] = nidoraip::METERING_ELECTRICITY_FORMAT_ACK;
    size_t acknowledged = 0;
    const size_t count = std::min<size_t>(p[18], MaxMeteringSamples);
    // Sends one acknowledgement for the samples stored so far, with four bytes for each serial
    // number: three samples make 19 + 12 = 31 bytes. Devices that are not managed have their
    // samples stored but get no acknowledgement.
    auto sendAck = [&] {
        if (Device.Managed && acknowledged > 0) {
            ack[18] = uint8_t(acknowledged);
            SendPacket(ack, 19 + 4 * acknowledged);
        }
    };
    try {
        // Stores the samples by rising serial number, whatever their order in the packet: each
        // pass picks the smallest one above the last. Serials 12, 10, 11 are stored as 10, 11, 12.
        // One that occurs twice is stored once, and 0 is not stored at all.
        uint32_t last = 0;
        for (size_t pass = 0; pass < count; ++pass) {
            const uint8_t* next = nullptr;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* s = p + 19 + i * MeteringSampleSize;
                if (le32(s) > last && (!next || le32(s) < le32(next))) next = s;
            }
            // No larger serial is left, which happens before the last pass when serials repeat or
            // are 0.
            if (!next) continue;
            last = le32(next);
            const TDateTime local = UnixSecondsToDateTime(le32(next + 4));
            IPData().MeteringRegisterSumationDelivered_ActiveApparent(
                EndpointID, clampInt32(last), DateTimeToDBDateTime(local), clampInt32(le32(next + 8)),
                le32(next + 24) / 1000.0, le32(next + 20) / 1000.0, le32(next + 12) / 1000.0, le32(next + 16) / 1000.0,
                next[28]);
            // Comes after the store has returned, so a sample whose store threw is not in the
            // acknowledgement.
            put32(ack + 19 + 4 * acknowledged++, last);
        }
    } catch (...) {
        // What was stored before the failure is still acknowledged; the exception then goes on to
        // ProcessNotification, which logs it.
        sendAck();
        throw;
    }
    sendAck();
}

void TNidoraIPInterface::StoreDeviceAlarm(const TPacket& Packet) {
    const uint8_t* p = Packet.data();
    const int32_t alarmID = p[17];
    // Numbers up to 154 are moved up by 100 and larger ones kept: 5 becomes 105, 154 becomes 254
    // and 255 stays 255.
    const int32_t subType = alarmID > 154 ? alarmID : alarmID + 100;
    int32_t deviceID = 0, endpointID = 0;
    // Endpoint 0 stands for the device itself, so the alarm is then raised without an endpoint. An
    // alarm from an unknown endpoint is dropped.
    if (sourceEndpoint(p) != 0) {
        DB_Endpoint endpoint;
        if (!FindNidoraIPEndpoint(sourceMAC(p), sourceEndpoint(p), endpoint)) return;
        deviceID = endpoint.DeviceID;
        endpointID = endpoint.EndpointID;
    } else {
        DB_Device device;
        if (!FindNidoraIPDevice(sourceMAC(p), device)) return;
        deviceID = device.DeviceID;
    }
    RaiseDeviceAlarm(AlarmSource::asDevice, subType, deviceAlarmSeverity(subType), "", deviceID, endpointID);
}

void TNidoraIPInterface::SendTimeReply(const TPacket& Request) {
    uint8_t reply[MaxPacket] = {};
    std::copy(Request.begin() + 1, Request.begin() + 7, reply + 7);
    // The reply repeats the request's sequence number, unlike the other packets built here, which
    // draw a random one.
    reply[13] = sequenceOf(Request.data());
    reply[15] = sourceEndpoint(Request.data());
    reply[16] = nidoraip::TIME;
    reply[17] = nidoraip::TIME_REPORT_LOCAL_FULL;
    // Local time counted as if it were UTC, which is why gmtime_r is the right function to split
    // it below.
    const uint32_t seconds = uint32_t(DateTimeToUnixSeconds(NowLocal()));
    time_t t = time_t(seconds);
    struct tm tm{};
    gmtime_r(&t, &tm);
    put32(reply + 18, seconds);
    put16(reply + 22, uint16_t(tm.tm_year + 1900));
    reply[24] = uint8_t(tm.tm_mon + 1);
    reply[25] = uint8_t(tm.tm_mday);
    // Turns the C weekday, with Sunday as 0, into Monday as 1 to Sunday as 7: Sunday gives (0 + 6)
    // % 7 + 1 = 7.
    reply[26] = uint8_t((tm.tm_wday + 6) % 7 + 1);
    reply[27] = uint8_t(tm.tm_hour);
    reply[28] = uint8_t(tm.tm_min);
    reply[29] = uint8_t(tm.tm_sec);
    // The fields end at byte 29; the four bytes after them are sent as zero.
    SendPacket(reply, 34);
}

void TNidoraIPInterface::DumpPacket(const uint8_t* Packet, size_t Length, bool Inbound, const std::string& Address) {
    // Logging must not cost a packet: an error while describing it is itself logged, and the
    // caller carries on.
    try {
        std::string text = describe(Packet, Length, Inbound);
        // Command 245 is left out of the log in both directions.
        if (commandOf(Packet) == 245) return;
        const TMACAddress mac = Inbound ? sourceMAC(Packet) : destinationMAC(Packet);
        Log(fmt::sprintf(Inbound ? "[IN] from address=%s[%s]; Sequence=%d: %s" : "[OUT] to address=%s[%s]; Sequence=%d: %s",
                         MACAddressToStr(mac), Address, sequenceOf(Packet), text));
    } catch (const std::exception& e) {
        Log(fmt::sprintf("exception dumping %s packet of type 0x%s: %s", Inbound ? "inbound" : "outbound",
                         hex2(commandOf(Packet)), e.what()));
    }
}

}  // namespace nc
