/*
 * Turns the packets of ZigBee devices into stored endpoint values, door-lock transactions, alarms
 * and scene or macro starts, answers what the devices ask of the coordinator, and writes packets
 * as log lines. A handler reads its fields through a bounds-checked reader, looks the sender up in
 * the directory and hands calls_ or context_.Start a call that holds copies of the values; answers
 * go out through context_.Send. A field past the payload's end raises: the processing methods let
 * that reach their caller, the dumping methods catch and log it. Dumping also records firmware
 * versions, so it is more than logging.
 */
#include "controlserver/zigbee/ZigBeeDevices.h"

#include <algorithm>
#include <cmath>
#include <fmt/printf.h>

#include "controlserver/core/FirmwareUpdate.h"
#include "foundation/ByteUtil.h"
#include "foundation/DateTimeUtil.h"
#include "foundation/NumberUtil.h"
#include "model/DBServerProcs.h"
#include "model/RecordHelpers.h"
#include "model/generated/ServiceClients.h"
#include "model/protocol/Nidora.h"
#include "model/protocol/ZigbeeControlExtensions.h"
#include "platform/Exception.h"

namespace nc {

using enum EndpointValueType;

namespace {

// Days of the dates the devices count their seconds from.
constexpr double Year2000 = 36526.0, Year1970 = 25569.0;
// A TDateTime counts days, so a difference of two is multiplied by this to get seconds. The two
// epochs above lie 36526 - 25569 = 10957 days apart, which is 946684800 seconds.
constexpr double SecondsPerDay = 86400.0;

// Bits of the ZCL frame control byte. The two ready-made values below are built from them: 0x09 is
// 0x01 | 0x08, a cluster's own command from server to client, and 0x08 is a general command in the
// same direction.
constexpr uint8_t FrameClusterSpecific = 0x01;
constexpr uint8_t FrameServerToClient = 0x08;
constexpr uint8_t OTAAnswerFrame = 0x09;
constexpr uint8_t ReadResponseFrame = 0x08;
constexpr uint16_t TimeCluster = 0x000A;
// A ZDO response uses the cluster of its request with the top bit set, so request 0x0006 is
// answered on 0x8006.
constexpr uint16_t MatchDescriptorResponse = 0x8006;
// The endpoint offered to devices as the one that serves the OTA and Time clusters. The OTA
// answers are sent from a literal endpoint 1, so the two must change together.
constexpr uint8_t MatchingEndpoint = 1;

// Type ids written in front of an attribute's value in a read response. The device takes the
// value's length from them: one byte for the bitmap, four for the others.
constexpr uint8_t TypeUTCTime = 0xE2, TypeBitmap8 = 0x18, TypeInt32 = 0x2B, TypeUInt32 = 0x23;

std::string hex(std::span<const uint8_t> bytes) { return BytesToHex(bytes.data(), bytes.size()); }

// The bytes of a payload, read with their bounds checked: a field past the end raises.
class TReader {
public:
    // Keeps a view and no copy, so the bytes must outlive the reader.
    explicit TReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t Size() const { return bytes_.size(); }
    // A field that ends exactly at the payload's end is there: of 5 bytes, Has(3, 2) is true and
    // Has(4, 2) is false.
    bool Has(size_t at, size_t count = 1) const { return at + count <= bytes_.size(); }
    // The fixed-width reads below call this themselves. It has to be called by hand before bytes
    // are copied out of From, which does not raise.
    void Need(size_t at, size_t count) const {
        if (!Has(at, count))
            throw Exception(fmt::sprintf("%d bytes needed at offset %d of a payload of %d", count, at, bytes_.size()));
    }
    uint8_t U8(size_t at) const {
        Need(at, 1);
        return bytes_[at];
    }
    // ZCL and ZDO integers come low byte first: the bytes 34 12 read as 0x1234.
    uint16_t LE16(size_t at) const {
        Need(at, 2);
        return uint16_t(bytes_[at] | bytes_[at + 1] << 8);
    }
    uint32_t LE32(size_t at) const {
        Need(at, 4);
        // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return uint32_t(bytes_[at]) | uint32_t(bytes_[at + 1]) << 8 | uint32_t(bytes_[at + 2]) << 16 |
               uint32_t(bytes_[at + 3]) << 24;
    }
    // The maker's own packets carry their integers high byte first, unlike the cluster library:
    // the bytes 04 D2 read as 1234.
    uint16_t BE16(size_t at) const {
        Need(at, 2);
        return uint16_t(bytes_[at] << 8 | bytes_[at + 1]);
    }
    uint32_t BE32(size_t at) const {
        Need(at, 4);
        return uint32_t(bytes_[at]) << 24 | uint32_t(bytes_[at + 1]) << 16 | uint32_t(bytes_[at + 2]) << 8 |
               uint32_t(bytes_[at + 3]);
    }
    // Gives an empty span instead of raising when nothing is left, which suits optional tails such
    // as text or configuration data. Code that needs a certain number of bytes calls Need first.
    std::span<const uint8_t> From(size_t at) const { return at < bytes_.size() ? bytes_.subspan(at) : std::span<const uint8_t>{}; }

private:
    std::span<const uint8_t> bytes_;
};

// The common entry to a packet's bytes. Payload() gives nothing when PayloadLen claims more than
// the packet holds; raising here means that the reader's size is a length the packet really has.
// The packet must stay alive while the reader is in use.
TReader payloadOf(const TZigBeePacket& P) {
    const auto payload = P.Payload();
    if (!payload) throw Exception(fmt::sprintf("PayloadLen %d is beyond the payload", P.PayloadLen));
    return TReader(*payload);
}

// Writes the low byte first whatever the byte order of the machine: 0x1234 goes out as 34 12.
void putLE16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void putLE32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Seconds since a day, rounded, as the devices' 32-bit field holds them.
uint32_t secondsSince(TDateTime moment, double epoch) {
    // The range is checked before the cast because converting a double that does not fit uint32_t
    // is undefined. A moment before the epoch gives 0 and one too far ahead gives the largest
    // value; a day and a half after the epoch gives 129600.
    const double s = std::nearbyint((moment.Value - epoch) * SecondsPerDay);
    return s <= 0 ? 0 : s >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(s);
}

std::string twoDecimals(double v) { return fmt::format("{:.2f}", v); }
std::string oneDecimal(double v) { return fmt::format("{:.1f}", v); }

// A value without an integer form counts as 0, so reportAttribute handles it like a reported zero.
int64_t asInteger(const TZCLValue& value) { return ZCLValueToInt64(value).value_or(0); }

// Gives nullptr for a state without a name; the caller must test for it before making a string of
// it.
const char* lockStateName(int64_t state) {
    switch (state) {
        case 0: return "NOT_FULLY_LOCKED";
        case 1: return "LOCKED";
        case 2: return "UNLOCKED";
        default: return nullptr;
    }
}

// Door-lock operation events: what is stored of each; nothing for the others.
struct TLockEvent {
    AccessControlAccessType Type;
    AccessControlAccessSubtype Subtype;
};
std::optional<TLockEvent> lockEvent(uint8_t code, int32_t user) {
    using T = AccessControlAccessType;
    using S = AccessControlAccessSubtype;
    // Codes 1 and 2 leave open how the lock was worked, so the user decides: a user number means
    // the keypad, 0 means remote. doorLockCommand turns 0xFFFF into 0 before it comes here.
    const S byUser = user != 0 ? S::acsKeypad : S::acsRemote;
    switch (code) {
        case 1: return TLockEvent{T::actClose, byUser};
        case 2: return TLockEvent{T::actOpenEntry, byUser};
        case 7: return TLockEvent{T::actClose, S::acsKeypad};
        case 8: case 13: return TLockEvent{T::actClose, S::acsManual};
        case 9: case 14: return TLockEvent{T::actOpenEntry, S::acsManual};
        case 10: case 11: return TLockEvent{T::actClose, S::acsTimeout};
        case 12: return TLockEvent{T::actOpenEntry, S::acsTimeout};
        // Codes 0, 3 to 6 and those above 14 end here, and doorLockCommand then stores no
        // transaction.
        default: return std::nullopt;
    }
}

// The illuminance cluster's measured value (10000 × log10(lux) + 1) as the stored light level.
struct TLight {
    // Lux serves the log line; Level, from 0 to 255, is what gets stored.
    int64_t Lux = 0;
    int64_t Level = 0;
};
TLight lightLevel(int64_t measured) {
    TLight l;
    // The cluster's value is 16 bits; a wider type must not overflow the lux.
    measured = std::clamp<int64_t>(measured, -0xFFFF, 0xFFFF);
    // Inverts the cluster's formula: a measured 20001 gives 10^(20000 / 10000) = 100 lux.
    l.Lux = int64_t(std::nearbyint(std::pow(10.0, double(measured - 1) / 10000.0)));
    // Maps lux to a logarithmic scale: 100 lux gives log10(120) * 119 - 157 = 90.4, so 90. The
    // added 20 keeps the logarithm finite when the lux rounds to 0; that case gives -2, which the
    // clamp below lifts to 0. From about 2880 lux upwards the level stays at 255.
    const double level = std::trunc(std::log10(double(l.Lux) + 20.0) * 119.0 - 157.0);
    l.Level = std::clamp<int64_t>(int64_t(level), 0, 255);
    return l;
}

// Addresses the answer to the sender of the request. Cluster and profile are given separately
// because a ZDO answer uses another cluster than its request.
TZigBeePacket packetTo(const TZigBeePacket& Request, uint8_t source, uint8_t destination, uint16_t cluster,
                       uint16_t profile, const std::vector<uint8_t>& payload) {
    return MakeZigBeePacket(Request.Address, source, destination, cluster, profile, payload);
}

}  // namespace

TZigBeePacket MakeZigBeePacket(const T802154Address& Address, uint8_t Source, uint8_t Destination, uint16_t Cluster,
                               uint16_t Profile, std::span<const uint8_t> Payload) {
    TZigBeePacket p{};
    p.Address = Address;
    p.SourceEndpoint = Source;
    p.DestinationEndpoint = Destination;
    p.ClusterID = Cluster;
    p.ProfileID = Profile;
    // A payload beyond ZigBeePayloadCapacity is cut here without an error, so callers that build
    // one of variable length bound it beforehand: readAttributes by MaxZCLFrame, the image block
    // by its 64 bytes. The length is held in one byte, so the capacity must not exceed 255.
    p.PayloadLen = uint8_t(std::min(Payload.size(), ZigBeePayloadCapacity));
    std::copy_n(Payload.begin(), p.PayloadLen, p.RawPayload.Bytes.begin());
    return p;
}

// ---- the servers ---------------------------------------------------------------------------------------

bool TZigBeeDataAccess::SetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType,
                                                 const DB_DateTime& Value) {
    return DataService().SetEndpointValueDateTime(EndpointID, ValueType, Value);
}
// The sum arrives already multiplied by the endpoint's metering multiplier; reportAttribute does
// that in the same queued call.
void TZigBeeDataAccess::MeteringRegisterSimpleSummationDelivered(int32_t EndpointID, double ActiveSummation) {
    DataService().MeteringRegisterSimpleSummationDelivered(EndpointID, ActiveSummation);
}
void TZigBeeDataAccess::StoreAccessControlTransaction(const DB_AccessControlTransaction& Transaction) {
    DataService().StoreAccessControlTransaction(Transaction);
}
void TZigBeeDataAccess::StoreAppVersion(const std::string& DeviceAddress, const std::string& Version) {
    Firmware().StoreAppVersion(DeviceAddress, Version, false);
}

// The cast is unchecked: the object that calls_ or context_.Start hands to a call must really be a
// TZigBeeDataAccess, or the behaviour is undefined.
static TZigBeeDataAccess& zigBeeData(TInterfaceDataAccess& data) { return static_cast<TZigBeeDataAccess&>(data); }

// ---- the handlers ----------------------------------------------------------------------------------------

TZigBeeDevices::TZigBeeDevices(TDeviceDirectory& Directory, TDataCalls& Calls, TZigBeeDevicesContext Context)
    : directory_(Directory), calls_(Calls), context_(std::move(Context)) {
    // Callbacks left empty in the context are filled in here, so the handlers call them without a
    // test. A callback added to the context and used by a handler needs a default here too.
    if (!context_.Log) context_.Log = [](const std::string&) {};
    if (!context_.Send) context_.Send = [](const TZigBeePacket&) {};
    // Without a Start of the owner's, scene and macro starts go through calls_ like the stored
    // values. The lambda keeps this, so the object must stay at its address.
    if (!context_.Start)
        context_.Start = [this](std::string what, std::function<void(TInterfaceDataAccess&)> call) {
            calls_.Store(std::move(what), std::move(call));
        };
    if (!context_.NowUTC) context_.NowUTC = [] { return NowUTC(); };
    // This default clock stands still at 0, so a hold that DecodeFailed sets does not run out. An
    // owner that wants repeated failures logged again must supply a running clock.
    if (!context_.Tick) context_.Tick = [] { return int64_t(0); };
    // A store given in the context remains the owner's and must outlive this object; otherwise one
    // is made here and ownFirmware_ keeps it alive.
    if (!context_.Firmware) {
        ownFirmware_ = std::make_unique<TFirmwareStore>();
        context_.Firmware = ownFirmware_.get();
    }
}

// Takes the time from the context's clock, so a clock supplied there also governs the times sent
// to devices.
TDateTime TZigBeeDevices::nowLocal() const { return UTCToLocal(context_.NowUTC()); }

// The lambda copies the three values and takes neither the packet nor this, so the call may run
// after the handler has returned. The text names the call and takes no part in the storing. The
// integer and double forms below work the same way.
void TZigBeeDevices::storeBoolean(int32_t EndpointID, EndpointValueType Type, bool Value) {
    calls_.Store(fmt::sprintf("storing value %s of endpoint %d", EnumName(Type), EndpointID),
                 [=](TInterfaceDataAccess& data) { data.SetEndpointValueBoolean(EndpointID, Type, Value); });
}
void TZigBeeDevices::storeInteger(int32_t EndpointID, EndpointValueType Type, int64_t Value) {
    calls_.Store(fmt::sprintf("storing value %s of endpoint %d", EnumName(Type), EndpointID),
                 [=](TInterfaceDataAccess& data) { data.SetEndpointValueInteger(EndpointID, Type, Value); });
}
void TZigBeeDevices::storeDouble(int32_t EndpointID, EndpointValueType Type, double Value) {
    calls_.Store(fmt::sprintf("storing value %s of endpoint %d", EnumName(Type), EndpointID),
                 [=](TInterfaceDataAccess& data) { zigBeeData(data).SetEndpointValueDouble(EndpointID, Type, Value); });
}

// Logs a dropped packet under two limits: a hold per sender address, kept in nextDecodeLog_, and
// the limit in logPayloadError, which all senders share. One faulty device thus cannot fill the
// log. After a line at tick T the address is silent until T + DecodeLogMs, and a failure at
// exactly that tick passes again.
void TZigBeeDevices::DecodeFailed(const T802154Address& Address, const std::string& Message) {
    const std::string key = Address802154ToStr(Address);
    const int64_t now = context_.Tick();
    auto it = nextDecodeLog_.find(key);
    if (it != nextDecodeLog_.end() && now < it->second) return;
    // Bounds the map, whose keys come from the radio. It is emptied whole, and only for an address
    // not yet in it; the cost is that a device still on hold may log one line early.
    if (it == nextDecodeLog_.end() && nextDecodeLog_.size() >= MaxDecodeLogDevices) nextDecodeLog_.clear();
    nextDecodeLog_[key] = now + DecodeLogMs;
    logPayloadError(fmt::sprintf("packet from %s dropped: %s", key, Message));
}

void TZigBeeDevices::logPayloadError(const std::string& Text) {
    // Take decides whether a line is due and supplies the text to log, so what is written may
    // differ from Text. DecodeFailed and both dumping methods share this limiter.
    if (auto line = payloadErrorLog_.Take(context_.Tick(), Text)) context_.Log(*line);
}

// ---- ZigBee device objects ------------------------------------------------------------------------------

void TZigBeeDevices::ProcessZDOCommand(const TZigBeePacket& P) {
    // Answers match descriptor requests for the two clusters served here and ignores other ZDO
    // traffic. The fields read are the sequence number at 0, the number of input clusters at 5 and
    // the clusters themselves from 6, two bytes each.
    if (P.ClusterID != ZDO_Match_Desc_req) return;
    const TReader r = payloadOf(P);
    const uint8_t sequence = r.U8(0);
    const uint16_t profile = r.LE16(3);
    (void)profile;
    const uint8_t count = r.U8(5);
    for (size_t i = 0; i < count; ++i) {
        // The count is the sender's claim, and a cluster past the payload's end raises. With a
        // count of 2 in a payload of 8 bytes, the cluster at 6 is still answered and the one at 8
        // raises.
        const uint16_t cluster = r.LE16(6 + 2 * i);
        context_.Log(fmt::sprintf("Match descriptor request received for profile cluster 0x%04X", cluster));
        // Built anew for each cluster, so the broadcast address set below for OTA does not carry
        // over to a later Time answer. The payload repeats the request's sequence number and gives
        // the status, the coordinator's network address 0x0000, a list length of 1 and the
        // endpoint.
        TZigBeePacket answer =
            packetTo(P, 0, P.SourceEndpoint, MatchDescriptorResponse, P.ProfileID,
                     {sequence, zcl::status::Success, 0x00, 0x00, 1, MatchingEndpoint});
        if (cluster == zcl::cluster::OTAUpgrade) {
            context_.Log("Match descriptor response sent for OTA cluster.");
            answer.Address = ZigBeeBroadcastAddress;
            context_.Send(answer);
        } else if (cluster == TimeCluster) {
            context_.Log("Match descriptor response sent for TIME cluster.");
            context_.Send(answer);
        }
    }
}

// ---- the cluster library ----------------------------------------------------------------------------------

void TZigBeeDevices::ProcessZCLCommand(const TZigBeePacket& P) {
    // Whatever is raised below leaves as an Exception that names this entry point, so the caller
    // has to catch it. Answers sent and values handed on before the failure are not taken back
    // here.
    try {
        processZCL(P);
    } catch (const std::exception& e) {
        throw Exception(fmt::sprintf("ProcessZCLCommand(): %s", e.what()));
    }
}

// Splits the frames by the lowest bit of the frame control byte: 0x18 leaves it clear and is a
// general command, 0x09 sets it and is a command of the cluster itself.
void TZigBeeDevices::processZCL(const TZigBeePacket& P) {
    const TReader r = payloadOf(P);
    // Checked once for all handlers below. readAttributes subtracts ZCLHeaderSize from the
    // payload's size, which would wrap to a huge number for a shorter payload.
    r.Need(0, ZCLHeaderSize);
    const uint8_t frameControl = r.U8(0), command = r.U8(2);
    if ((frameControl & FrameClusterSpecific) == 0) {
        if (command == zcl::general::ReadAttributes)
            readAttributes(P);
        else if (command == zcl::general::ReportAttributes)
            reportAttributes(P);
        return;
    }
    // Cluster commands are taken from the Home Automation profile only. The general commands above
    // come through for any profile; reportAttributes makes this test itself.
    if (P.ProfileID != HAProfileID) return;
    switch (P.ClusterID) {
        case zcl::cluster::OTAUpgrade: otaCommand(P); break;
        case zcl::cluster::DoorLock: doorLockCommand(P); break;
        case zcl::cluster::IASZone: iasZoneCommand(P); break;
        default: break;
    }
}

void TZigBeeDevices::sendZCLAnswer(const TZigBeePacket& Request, uint8_t SourceEndpoint, uint8_t FrameControl,
                                   uint8_t Command, const std::vector<uint8_t>& Payload) {
    // The device matches the answer to its request by the sequence number, byte 1 of the header,
    // so that byte is copied. The request's source endpoint becomes the destination, and cluster
    // and profile stay the same.
    std::vector<uint8_t> frame{FrameControl, payloadOf(Request).U8(1), Command};
    frame.insert(frame.end(), Payload.begin(), Payload.end());
    context_.Send(packetTo(Request, SourceEndpoint, Request.SourceEndpoint, Request.ClusterID, Request.ProfileID, frame));
}

// Only the Time cluster's attributes are served; an id we do not serve gets no record, and the
// records stop where the frame is full.
void TZigBeeDevices::readAttributes(const TZigBeePacket& P) {
    const TReader r = payloadOf(P);
    // The division drops a trailing odd byte: a payload of 8 bytes has 5 after the header, which
    // makes 2 ids.
    const size_t count = (r.Size() - ZCLHeaderSize) / 2;
    std::vector<uint8_t> records;
    // For another cluster the loop does not run, and the request is still answered, with no
    // records.
    for (size_t i = 0; i < count && P.ClusterID == TimeCluster; ++i) {
        const uint16_t attribute = r.LE16(ZCLHeaderSize + 2 * i);
        std::vector<uint8_t> record;
        putLE16(record, attribute);
        record.push_back(zcl::status::Success);
        switch (attribute) {
            case 0x0000:
                record.push_back(TypeUTCTime);
                putLE32(record, secondsSince(nowLocal(), Year2000));
                break;
            // TimeStatus with bit 0 set tells the device that this clock is the master.
            case 0x0001: record.insert(record.end(), {TypeBitmap8, 1}); break;
            // Time zone and daylight shift are zero because the time served is local already: a
            // device that adds them arrives at the same time.
            case 0x0002: case 0x0005:
                record.push_back(TypeInt32);
                putLE32(record, 0);
                break;
            case 0x0003: case 0x0004:
                record.push_back(TypeUInt32);
                putLE32(record, 0);
                break;
            default: continue;
        }
        // A record goes in whole or not at all. One with a four-byte value takes 2 + 1 + 1 + 4 = 8
        // bytes and the status one 5, so asking for the six ids once needs 45 bytes after the
        // header.
        if (ZCLHeaderSize + records.size() + record.size() > MaxZCLFrame) break;
        records.insert(records.end(), record.begin(), record.end());
    }
    sendZCLAnswer(P, P.DestinationEndpoint, ReadResponseFrame, zcl::general::ReadAttributesResponse, records);
}

void TZigBeeDevices::reportAttributes(const TZigBeePacket& P) {
    DB_Endpoint endpoint;
    // A report from an endpoint the directory does not know is dropped before its payload is
    // looked at.
    if (!directory_.FindZigBeeEndpoint(P.Address, P.SourceEndpoint, endpoint)) return;
    const TReader r = payloadOf(P);
    // The attributes of one report reach the database as one commit.
    calls_.StoreTogether(fmt::sprintf("storing the report of endpoint %d", endpoint.EndpointID), [&] {
        // The lambda refers to locals of this method, so StoreTogether has to run it before
        // returning.
        size_t at = ZCLHeaderSize;
        while (at < r.Size()) {
            const uint16_t attribute = r.LE16(at);
            const uint8_t type = r.U8(at + 2);
            uint32_t size = 0;
            TZCLValue value;
            ZCLAttributeToVariant(type, r.From(at + 3), size, value);
            // A record is a two-byte id, a type byte and a value whose size the decoder reports. A
            // two-byte value at offset 3 moves on to 3 + 3 + 2 = 8. The step is at least 3, so the
            // loop ends.
            at += 3 + size;
            // Records of another profile are still walked, so a truncated one raises, but they are
            // neither stored nor logged.
            if (P.ProfileID == HAProfileID) reportAttribute(P, endpoint, attribute, type, value);
        }
    });
}

void TZigBeeDevices::reportAttribute(const TZigBeePacket& P, const DB_Endpoint& Endpoint, uint16_t Attribute,
                                     uint8_t Type, const TZCLValue& Value) {
    namespace c = zcl::cluster;
    const int node = P.SourceEndpoint;
    const int32_t id = Endpoint.EndpointID;
    // The clusters below work on this integer form. Those with scaled values turn it into a double
    // themselves.
    const int64_t v = asInteger(Value);
    auto& log = context_.Log;
    switch (P.ClusterID) {
        case c::PowerConfiguration:
            // Battery reports are logged and not stored. Voltage comes in tenths of a volt, so 30
            // is 3 V; the level comes in half percents, so 150 is 75%.
            if (Attribute == zcl::power::BatteryVoltage)
                log(fmt::sprintf("REPORT_BATTERY_VOLTAGE: Node=%d; Voltage=%s", node, FloatToStrDot(double(v) / 10)));
            else if (Attribute == zcl::power::BatteryPercentageRemaining)
                log(fmt::sprintf("REPORT_BATTERY_LEVEL: Node=%d; Level=%d%%", node,
                                 int64_t(std::nearbyint(double(v) * 100 / 200))));
            else
                log(fmt::sprintf("REPORT POWER_CONTROL_UNKNOWN_ATTRIBUTE: Node=%d; AttributeID=%d", node, Attribute));
            return;
        case c::OnOff:
            if (Attribute != 0) return;
            storeBoolean(id, evtOn, v != 0);
            log(fmt::sprintf("REPORT_ON_OFF: Node=%d; Status=%s", node, v != 0 ? "ON" : "OFF"));
            return;
        case c::LevelControl: {
            if (Attribute != zcl::level::CurrentLevel) return;
            const auto* extension = FindZigbeeDimmerControlExtension(Endpoint.DeviceModel);
            // A model with an extension translates the level its own way. For the others 0 to 254
            // becomes 0 to 100: 127 gives 50, and 255 still rounds to 100.
            const int64_t dim = extension ? extension->ZigbeeToDimValue(int32_t(v))
                                          : int64_t(std::nearbyint(double(v) * 100 / 254));
            storeInteger(id, evtDim, dim);
            log(fmt::sprintf("REPORT_LEVEL: Node=%d; Level=%d; TranslatedTo=%d", node, v, dim));
            return;
        }
        case c::DoorLock: {
            if (Attribute != zcl::doorlock::LockState) return;
            // The state is stored as a number even when it has no name; the name matters to the
            // log line only.
            storeInteger(id, evtDoorLockState, v);
            const char* name = lockStateName(v);
            log(fmt::sprintf("REPORT_LOCK_STATE: Node=%d; LOCK_STATE=%s", node,
                             name ? std::string(name) : fmt::sprintf("Unknown (%d)", v)));
            return;
        }
        case c::IlluminanceMeasurement: {
            if (Attribute != zcl::MeasuredValue) {
                log(fmt::sprintf("ILLUMINANCE_UNKNOWN_ATTRIBUTE: Node=%d; AttributeID=%d", node, Attribute));
                return;
            }
            const TLight light = lightLevel(v);
            // Only the 0 to 255 level is stored. The log also shows it as a percentage: level 90
            // is 90 / 2.55, or 35%.
            storeInteger(id, evtLightLevel, light.Level);
            log(fmt::sprintf("REPORT_MEASURED_ILLUMINANCE: Node=%d; Type=%d; MEASURED_VALUE=%d (%d lux = %d%%)", node,
                             Type, v, light.Lux, int64_t(std::nearbyint(double(light.Level) / 2.55))));
            return;
        }
        case c::TemperatureMeasurement: {
            if (Attribute != zcl::MeasuredValue) return;
            // The value is hundredths of a degree in 16 bits with a sign. The casts restore the
            // sign should it arrive as an unsigned number: 0xFF38 is -200 and gives -2.00.
            const double t = int16_t(uint16_t(v)) / 100.0;
            storeDouble(id, evtMeasuredTemperatureC, t);
            log(fmt::sprintf("REPORT_MEASURED_TEMP: Node=%d; MEASURED_VALUE=%s", node, twoDecimals(t)));
            return;
        }
        case c::RelativeHumidityMeasurement: {
            if (Attribute != zcl::MeasuredValue) return;
            // Hundredths of a percent, converted like the temperature: 5230 gives 52.30.
            const double h = int16_t(uint16_t(v)) / 100.0;
            storeDouble(id, evtHumidityPercentage, h);
            log(fmt::sprintf("REPORT_MEASURED_HUMIDITY: Node=%d; MEASURED_VALUE=%s", node, twoDecimals(h)));
            return;
        }
        case c::OccupancySensing:
            if (Attribute != zcl::occupancy::Occupancy) {
                log(fmt::sprintf("OCCUPANCY_UNKNOWN_ATTRIBUTE: Node=%d; AttributeID=%d", node, Attribute));
                return;
            }
            // Bit 0 alone tells occupancy. It is stored under the value alarm zones use, so a
            // presence sensor and an alarm contact are read in the same way.
            storeBoolean(id, evtIASZoneState, (v & 1) != 0);
            log(fmt::sprintf("REPORT_OCCUPANCY_STATE: Node=%d; State=%d", node, v & 1));
            return;
        case c::Metering:
            if (Attribute != zcl::metering::CurrentSummationDelivered) return;
            // The multiplier is read where the sum is registered, so the two follow each other.
            calls_.Store(fmt::sprintf("registering the summation of endpoint %d", id), [id, v](TInterfaceDataAccess& data) {
                int64_t multiplier = data.GetEndpointValueInteger(id, evtMeteringMultiplier);
                // A multiplier of 0 would turn the sum into 0, so it counts as 1: a report of 1234
                // is then registered as 1234. The log line below shows the units before
                // multiplication.
                if (multiplier == 0) multiplier = 1;
                zigBeeData(data).MeteringRegisterSimpleSummationDelivered(id, double(v) * double(multiplier));
            });
            log(fmt::sprintf("REPORT_SIMPLE_METERING_CURRENT_SUMATION_DELIVERED: Node=%d; VALUE=%d units", node, v));
            return;
        default:
            log(fmt::sprintf("UNEXPECTED REPORT: Node=%d; Profile=0x%04X, Cluster=%04X; AttributeID=0x%04X;", node,
                             P.ProfileID, P.ClusterID, Attribute));
            return;
    }
}

// The OTA upgrade server: devices of the database only.
void TZigBeeDevices::otaCommand(const TZigBeePacket& P) {
    DB_Device device;
    // A device the directory does not know gets no answer at all, not even a refusal.
    if (!directory_.FindZigBeeDevice(P.Address, device)) return;
    const TReader r = payloadOf(P);
    const std::string deviceID = Address802154ToStr(P.Address);
    constexpr size_t at = ZCLHeaderSize;
    switch (r.U8(2)) {
        case zcl::ota::QueryNextImageRequest: {
            // The byte at the start of the body is the field control, so manufacturer, image type
            // and version follow from offset 1.
            const uint16_t manufacturer = r.LE16(at + 1), imageType = r.LE16(at + 3);
            // From does not raise, so without this check the copy of the four version bytes below
            // could read past the payload.
            r.Need(at + 5, 4);
            // Both versions stay four bytes in the order of the wire and are never made a number
            // here, so the store must take and give them in that order.
            std::array<uint8_t, 4> current{}, version{};
            std::copy_n(r.From(at + 5).begin(), 4, current.begin());
            int32_t size = 0;
            // Without an image to offer the handler returns and the request stays unanswered.
            if (!context_.Firmware->QueryOTAImage(deviceID, manufacturer, imageType, size, version, current)) return;
            std::vector<uint8_t> answer{zcl::status::Success};
            putLE16(answer, manufacturer);
            putLE16(answer, imageType);
            answer.insert(answer.end(), version.begin(), version.end());
            putLE32(answer, uint32_t(size));
            sendZCLAnswer(P, 1, OTAAnswerFrame, zcl::ota::QueryNextImageResponse, answer);
            return;
        }
        case zcl::ota::ImageBlockRequest: {
            const uint16_t manufacturer = r.LE16(at + 1), imageType = r.LE16(at + 3);
            const uint32_t version = r.LE32(at + 5), offset = r.LE32(at + 9);
            // The device names the most it can take, and at most 64 bytes are read. A full answer
            // is then 3 bytes of header, 14 of fields and 64 of image, 81 in all.
            const int32_t size = std::min<int32_t>(r.U8(at + 13), 64);
            std::vector<uint8_t> block;
            if (!context_.Firmware->ReadOTAImageBlock(deviceID, manufacturer, imageType, block, size, offset)) return;
            std::vector<uint8_t> answer{zcl::status::Success};
            putLE16(answer, manufacturer);
            putLE16(answer, imageType);
            // Version and offset are repeated from the request, so the device can tell which block
            // this is.
            putLE32(answer, version);
            putLE32(answer, offset);
            // The length comes from the block that was read and not from the size asked for, so it
            // agrees with the bytes that follow.
            answer.push_back(uint8_t(block.size()));
            answer.insert(answer.end(), block.begin(), block.end());
            sendZCLAnswer(P, 1, OTAAnswerFrame, zcl::ota::ImageBlockResponse, answer);
            return;
        }
        case zcl::ota::UpgradeEndRequest: {
            // A device that reports a failed upgrade gets no answer, so nothing tells it to switch
            // images.
            if (r.U8(at) != zcl::status::Success) return;
            const uint16_t manufacturer = r.LE16(at + 1), imageType = r.LE16(at + 3);
            const uint32_t version = r.LE32(at + 5);
            // The same time twice: the device switches to its new image at once.
            const uint32_t now = secondsSince(nowLocal(), Year1970);
            // Unlike the two answers above, this one starts with the manufacturer and has no
            // status byte.
            std::vector<uint8_t> answer;
            putLE16(answer, manufacturer);
            putLE16(answer, imageType);
            putLE32(answer, version);
            putLE32(answer, now);
            putLE32(answer, now);
            sendZCLAnswer(P, 1, OTAAnswerFrame, zcl::ota::UpgradeEndResponse, answer);
            return;
        }
        default: return;
    }
}

void TZigBeeDevices::doorLockCommand(const TZigBeePacket& P) {
    const TReader r = payloadOf(P);
    if (r.U8(2) != zcl::doorlock::OperationEventNotification) return;
    DB_Endpoint endpoint;
    if (!directory_.FindZigBeeEndpoint(P.Address, P.SourceEndpoint, endpoint)) return;
    constexpr size_t at = ZCLHeaderSize;
    // The body begins with the event's source, which is not used; the event code follows at 1 and
    // the user at 2.
    const uint8_t code = r.U8(at + 1);
    const uint16_t user = r.LE16(at + 2);
    // 0xFFFF means that no user is known and becomes 0. Event code 2 is then stored as a remote
    // opening, while with user 5 it is stored as a keypad opening.
    const int32_t userID = user == 0xFFFF ? 0 : user;
    const auto event = lockEvent(code, userID);
    if (!event) return;
    // The clock is read once, so that the local and the UTC time of the transaction name the same
    // moment.
    const TDateTime utc = context_.NowUTC();
    DB_AccessControlTransaction t{};
    t.AccessControlID = 0;
    t.EndpointID = endpoint.EndpointID;
    t.LocalDateTime = DateTimeToDBDateTime(UTCToLocal(utc));
    t.UTCDateTime = DateTimeToDBDateTime(utc);
    t.UserID = userID;
    t.AccessType = event->Type;
    t.AccessSubtype = event->Subtype;
    calls_.Store(fmt::sprintf("storing the door-lock event of endpoint %d", endpoint.EndpointID),
                 [t](TInterfaceDataAccess& data) { zigBeeData(data).StoreAccessControlTransaction(t); });
}

void TZigBeeDevices::iasZoneCommand(const TZigBeePacket& P) {
    DB_Endpoint endpoint;
    if (!directory_.FindZigBeeEndpoint(P.Address, P.SourceEndpoint, endpoint)) return;
    const TReader r = payloadOf(P);
    const int32_t id = endpoint.EndpointID;
    switch (r.U8(2)) {
        case zcl::ias::ZoneStatusChangeNotification: {
            const uint16_t status = r.LE16(ZCLHeaderSize);
            // Bit 0 is the alarm; bit 4 says that the sensor also reports when the alarm is over.
            const bool alarm = (status & 0x0001) != 0, restoreReports = (status & 0x0010) != 0;
            storeBoolean(id, evtIASZoneState, alarm);
            // A sensor that does not report the end of an alarm would leave the zone set, so an
            // end time is stored as well, IASAlarmHoldMs from now in days. Status 0x0001 stores
            // the state and the end time, 0x0011 the state alone.
            if (alarm && !restoreReports) {
                const DB_DateTime until =
                    DateTimeToDBDateTime(TDateTime(context_.NowUTC().Value + double(IASAlarmHoldMs) / 86400000.0));
                calls_.Store(fmt::sprintf("storing value evtOffTimeout of endpoint %d", id),
                             [id, until](TInterfaceDataAccess& data) {
                                 zigBeeData(data).SetEndpointValueDateTime(id, evtOffTimeout, until);
                             });
            }
            return;
        }
        case 0x01: {  // zone enroll request
            // The answer carries the request's sequence number, the code 0 for success and a zone
            // number from 1 to 249. Endpoint 1000 gets 1000 % 249 + 1 = 5. Endpoints 249 apart
            // share a number, which does no harm here: notifications are matched by address and
            // source endpoint.
            TZigBeePacket answer = packetTo(P, P.DestinationEndpoint, P.SourceEndpoint, P.ClusterID, P.ProfileID,
                                            {FrameClusterSpecific, r.U8(1), zcl::ias::ZoneEnrollResponse, 0,
                                             uint8_t(id % 249 + 1)});
            context_.Send(answer);
            return;
        }
        default: return;
    }
}

// ---- the maker's profile ------------------------------------------------------------------------------------

void TZigBeeDevices::ProcessNidoraPacket(const TZigBeePacket& P) {
    try {
        processNidora(P);
    } catch (const std::exception& e) {
        const auto payload = P.Payload();
        // Read again from the raw payload because the failure may lie in the payload itself; 0
        // stands in when there is no second byte.
        const int command = payload && payload->size() > 1 ? (*payload)[1] : 0;
        throw Exception(fmt::sprintf("ProcessNidoraPacket(%d): %s", command, e.what()));
    }
}

void TZigBeeDevices::processNidora(const TZigBeePacket& P) {
    namespace n = nidorazb;
    const TReader r = payloadOf(P);
    r.Need(0, NidoraZBHeaderSize);
    const uint8_t command = r.U8(1);
    DB_Endpoint endpoint;
    // Fills endpoint, which holds something usable only when this returns true. The cases read
    // their fields before they call it, so a packet that is too short raises even when its sender
    // is unknown.
    auto withEndpoint = [&] { return directory_.FindNidoraZBEndpoint(P.Address, P.SourceEndpoint, endpoint); };
    switch (command) {
        case n::DIGITAL_INPUT_STATUS: {
            const uint32_t bits = r.BE32(2);
            if (withEndpoint()) storeInteger(endpoint.EndpointID, evtDigitalPortValue, bits);
            return;
        }
        case n::TEMPERATURE_REPORT: {
            const uint8_t type = r.U8(2);
            const uint16_t raw = r.BE16(3);
            // Type 1 is tenths of a degree shifted up by 1000, so that temperatures below zero fit
            // an unsigned field: 1215 gives 21.5 and 950 gives -5.0. Another type stores 0.0.
            // NidoraPacketText repeats this formula for the log, so both must change together.
            if (withEndpoint())
                storeDouble(endpoint.EndpointID, evtMeasuredTemperatureC, type == 1 ? (int(raw) - 1000) / 10.0 : 0.0);
            return;
        }
        case n::ALARM_CONTROLLER: {
            const uint8_t sub = r.U8(2);
            if (sub == n::AC_COMMAND_PARTITION_STATUS) {
                const uint8_t partition = r.U8(3), state = r.U8(4);
                // The directory answers through a callback, which may run after the packet is
                // gone; the state is therefore copied. The callback also uses this object, which
                // has to be alive then.
                directory_.FindAlarmPartitionEndpoint(P.Address, partition, [this, state](std::optional<DB_Endpoint> e) {
                    if (e) storeInteger(e->EndpointID, evtAlarmPartitionState, state);
                });
            } else if (sub == n::AC_COMMAND_ZONE_STATUS) {
                const uint8_t zone = r.U8(3), state = r.U8(4);
                // The zone is kept as a boolean: a state other than 0, be it open, alarm, fault or
                // tamper, counts as set. The exact state is seen only in the log line.
                directory_.FindIASZoneEndpoint(P.Address, zone, [this, state](std::optional<DB_Endpoint> e) {
                    if (e)
                        storeBoolean(e->EndpointID, evtIASZoneState, state != 0);
                    else
                        context_.Log("Ignored zone status: zone not defined as endpoint.");
                });
            }
            return;
        }
        case n::ACTIVATE_SCENE: {
            const uint8_t address = r.U8(2);
            // Unencrypted networks let any radio send this: only a device of ours starts a scene.
            DB_Device device;
            if (!directory_.FindNidoraZBDevice(P.Address, device)) return;
            // The byte sent is an address that the directory translates into a scene; a result of
            // 0 or less means there is none.
            directory_.FindSceneByNidoraAddress(address, [this](int32_t sceneID) {
                if (sceneID <= 0) return;
                context_.Start(fmt::sprintf("starting scene %d", sceneID), [sceneID](TInterfaceDataAccess& data) {
                    zigBeeData(data).StartScene(sceneID, TechnologyNidoraZB);
                });
            });
            return;
        }
        case n::ACTIVATE_MACRO: {
            // The number in the packet is the macro's id itself, so nothing is looked up as for a
            // scene. The sender must be a known device here as well.
            const int32_t macro = r.BE16(2);
            DB_Device device;
            if (!directory_.FindNidoraZBDevice(P.Address, device)) return;
            context_.Start(fmt::sprintf("starting macro %d", macro),
                           [macro](TInterfaceDataAccess& data) { zigBeeData(data).StartMacro(macro); });
            return;
        }
        case n::ALARM: {
            const int32_t subType = NidoraAlarmSubType(r.U8(2));
            const uint8_t number = r.U8(3);
            int32_t deviceID = 0, endpointID = 0;
            DB_Device device;
            // The endpoint is the one named in the packet, not the one that sent it. When that is
            // unknown, the alarm is stored for the device with endpoint 0; when the device is
            // unknown too, it is dropped.
            if (directory_.FindNidoraZBEndpoint(P.Address, number, endpoint)) {
                deviceID = endpoint.DeviceID;
                endpointID = endpoint.EndpointID;
            } else if (directory_.FindNidoraZBDevice(P.Address, device)) {
                deviceID = device.DeviceID;
            } else {
                return;
            }
            QueueDeviceAlarm(calls_, AlarmSource::asDevice, subType, DeviceAlarmSeverity(subType), "", deviceID,
                             endpointID, context_.NowUTC());
            return;
        }
        case n::LIGHT_STATUS: {
            const uint8_t load = r.U8(2), level = r.U8(3);
            if (withEndpoint()) QueueEndpointOnAndLevel(directory_, calls_, endpoint.EndpointID, load, level);
            return;
        }
        case n::CURTAIN_STATUS: {
            // The curtain goes through the same path as a light: a running motor counts as on, and
            // the position takes the place of the dim level.
            const uint8_t motor = r.U8(2), position = r.U8(3);
            if (withEndpoint())
                QueueEndpointOnAndLevel(directory_, calls_, endpoint.EndpointID, motor != 0 ? 1 : 0, position);
            return;
        }
        case n::COLOR_LIGHT_STATUS: {
            // The brightness is at offset 5. Hue and saturation, at 3 and 4, are logged by
            // NidoraPacketText but not stored.
            const uint8_t load = r.U8(2), level = r.U8(5);
            if (withEndpoint()) QueueEndpointOnAndLevel(directory_, calls_, endpoint.EndpointID, load, level);
            return;
        }
        case n::LIGHT_INTENSITY: {
            const uint8_t value = r.U8(2);
            if (withEndpoint()) storeInteger(endpoint.EndpointID, evtLightLevel, value);
            return;
        }
        case n::TEMPERATURE_REPORT_OLD: {
            // One signed byte of whole degrees: 0xFB gives -5.
            const int8_t t = int8_t(r.U8(2));
            if (withEndpoint()) storeDouble(endpoint.EndpointID, evtMeasuredTemperatureC, double(t));
            return;
        }
        default: return;
    }
}

// ---- log lines ------------------------------------------------------------------------------------------------

std::string TZigBeeDevices::DeviceText(std::span<const uint8_t> Bytes) {
    // Makes text sent by a device fit for a single log line or a version field. It ends at the
    // first zero byte, and control characters become '?', so a line break cannot split the line:
    // 31 2E 0A 32 00 41 gives "1.?2". Bytes from 0x80 up pass unchanged.
    std::string text;
    for (uint8_t b : Bytes) {
        if (b == 0) break;
        text.push_back(b < 0x20 || b == 0x7F ? '?' : char(b));
    }
    return text;
}

std::optional<std::string> TZigBeeDevices::ZCLPacketText(int Direction, const TZigBeePacket& P) {
    namespace c = zcl::cluster;
    // Gives nothing for a frame that is not worth a line, and raises when a field it wants to show
    // is missing; DumpZCLPacket deals with both.
    const TReader r = payloadOf(P);
    r.Need(0, ZCLHeaderSize);
    const uint8_t frameControl = r.U8(0), command = r.U8(2);
    const bool sent = Direction != 0, response = (frameControl & FrameServerToClient) != 0;
    // The device's endpoint in either direction: the destination of what is sent, the source of
    // what is received.
    const int node = sent ? P.DestinationEndpoint : P.SourceEndpoint;
    constexpr size_t at = ZCLHeaderSize;
    // A function and not a value, so the byte is read only where a line shows it. Commands without
    // a body, such as ON and OFF, would raise otherwise.
    auto status = [&] { return r.U8(at); };
    if ((frameControl & FrameClusterSpecific) == 0) {
        switch (command) {
            case zcl::general::ReadAttributes: return "READ_ATTRIBUTES";
            case zcl::general::ReadAttributesResponse:
                // The first record's status follows its two-byte attribute id. An answer without
                // records, which readAttributes can send, is shown as status 0.
                return fmt::sprintf("READ_ATTRIBUTES_RESPONSE: Status=%d", r.Has(at + 2) ? r.U8(at + 2) : 0);
            case zcl::general::WriteAttributes: return "WRITE_ATTRIBUTES";
            case zcl::general::WriteAttributesResponse:
                return fmt::sprintf("WRITE_ATTRIBUTES_RESPONSE: Status=%d", status());
            case zcl::general::ConfigureReporting: return "CONFIGURE_REPORTING";
            case zcl::general::ConfigureReportingResponse:
                return fmt::sprintf("CONFIGURE_REPORTING_RESPONSE: Status=%d", status());
            case zcl::general::ReportAttributes: return "REPORT_ATTRIBUTES";
            case zcl::general::DefaultResponse:
                if (P.ClusterID == c::OnOff || P.ClusterID == c::LevelControl)
                    return fmt::sprintf("DEFAULT RESPONSE: Node=%d; Status=%d", node, r.U8(at + 1));
                return std::nullopt;
            default: return std::nullopt;
        }
    }
    // Only the response form reads the status byte, so a request without a body can be named too.
    auto named = [&](const char* request, const char* answer) -> std::string {
        return response ? fmt::sprintf("%s RESPONSE: Node=%d; Status=%d", answer, node, status())
                        : fmt::sprintf("%s: Node=%d", request, node);
    };
    switch (P.ClusterID) {
        case c::Groups:
            if (command != zcl::groups::AddGroup) return std::nullopt;
            return response ? named("ADD GROUP", "ADD GROUP")
                            : fmt::sprintf("ADD GROUP: Node=%d; GroupID=%d", node, r.LE16(at));
        case c::Scenes:
            // A scene number follows a two-byte group in these commands, hence the offset of 2.
            if (command == zcl::scenes::AddScene)
                return response ? named("ADD SCENE", "ADD SCENE")
                                : fmt::sprintf("ADD SCENE: Node=%d; SceneID=%d", node, r.U8(at + 2));
            if (command == zcl::scenes::RemoveAllScenes) return named("REMOVE ALL SCENES", "REMOVE ALL SCENES");
            if (command == zcl::scenes::RecallScene && !response)
                return fmt::sprintf("RECALL SCENE: SceneID=%d", r.U8(at + 2));
            return std::nullopt;
        case c::OnOff:
            if (response) return std::nullopt;
            if (command == zcl::onoff::Off) return fmt::sprintf("TURN OFF: Node=%d", node);
            if (command == zcl::onoff::On) return fmt::sprintf("TURN ON: Node=%d", node);
            if (command == zcl::onoff::Toggle) return fmt::sprintf("TOGGLE: Node=%d", node);
            return std::nullopt;
        case c::LevelControl:
            if (response) return std::nullopt;
            if (command == zcl::level::MoveToLevel || command == zcl::level::MoveToLevelWithOnOff)
                return fmt::sprintf("%s: Node=%d; Value=%d; TransitionTime=%d",
                                    command == zcl::level::MoveToLevel ? "MOVE_TO_LEVEL" : "MOVE_TO_LEVEL_ON_OFF", node,
                                    r.U8(at), r.LE16(at + 1));
            return std::nullopt;
        case c::DoorLock:
            switch (command) {
                case zcl::doorlock::LockDoor: return named("LOCK", "LOCK");
                case zcl::doorlock::UnlockDoor: return named("UNLOCK", "UNLOCK");
                case zcl::doorlock::SetPINCode:
                    // The line ends at the user type: the PIN that follows it in the command is
                    // not written to the log.
                    return sent ? fmt::sprintf("DOORLOCK_SET_PIN_CODE: Node=%d; UserID=%d, UserStatus=%d, UserType=%d",
                                               node, r.LE16(at), r.U8(at + 2), r.U8(at + 3))
                                : fmt::sprintf("DOORLOCK_SET_PIN_CODE_RESPONSE: Node=%d; Status=%d", node, status());
                case zcl::doorlock::ClearPINCode:
                    return sent ? fmt::sprintf("DOORLOCK_CLEAR_PIN_CODE: Node=%d; UserID=%d", node, r.LE16(at))
                                : fmt::sprintf("DOORLOCK_CLEAR_PIN_CODE_RESPONSE: Node=%d; Status=%d", node, status());
                case zcl::doorlock::SetWeekDaySchedule:
                    return sent ? fmt::sprintf("DOORLOCK_SET_WEEKDAY_SCHEDULE: Node=%d; ScheduleID=%d, UserID=%d, "
                                               "DaysMask=%d, StartHour=%d, StartMinute=%d, EndHour=%d, EndMinute=%d",
                                               node, r.U8(at), r.LE16(at + 1), r.U8(at + 3), r.U8(at + 4), r.U8(at + 5),
                                               r.U8(at + 6), r.U8(at + 7))
                                : fmt::sprintf("DOORLOCK_SET_WEEKDAY_SCHEDULE_RESPONSE: Node=%d; Status=%d", node,
                                               status());
                case zcl::doorlock::OperationEventNotification:
                    // The PIN's length only: its digits stay out of the log.
                    return fmt::sprintf(
                        "DOORLOCK_OPERATION_EVENT_NOTIFICATION: Node=%d; OperationEventCode=0x%02X, UserID=%d, PIN=%d",
                        node, r.U8(at + 1), r.LE16(at + 2), r.Has(at + 4) ? r.U8(at + 4) : 0);
                default: return std::nullopt;
            }
        case c::IASZone:
            if (!sent && command == zcl::ias::ZoneStatusChangeNotification) {
                const uint16_t zoneStatus = r.LE16(at);
                return fmt::sprintf("IAS_ZONE_STATUS_CHANGE_NOTIFICATION: Node=%d; Status=%d (0x%04X)", node,
                                    zoneStatus, zoneStatus);
            }
            if (!sent && command == 0x01) return fmt::sprintf("IAS_ZONE_ENROLL_REQUEST: Node=%d", node);
            if (sent && command == zcl::ias::ZoneEnrollResponse)
                return fmt::sprintf("IAS_ZONE_ENROLL_RESPONSE: Node=%d; ResponseCode=%d; ZoneID=%d", node, r.U8(at),
                                    r.U8(at + 1));
            // This cluster also logs commands it does not know, where the clusters above give
            // nothing.
            return fmt::sprintf("IAS_ZONE_UNKNOWN_COMMAND: Node=%d; Command=%d (0x%02X)", node, command, command);
        default: return std::nullopt;
    }
}

void TZigBeeDevices::DumpZCLPacket(int Direction, const TZigBeePacket& P) {
    // Nothing raised while the text is made gets past this method, so a packet that cannot be
    // shown does not disturb its caller. The error line goes through the shared limiter.
    try {
        const auto text = ZCLPacketText(Direction, P);
        if (!text) return;
        context_.Log(fmt::sprintf("%s address %s: %s", Direction == 0 ? "[IN] from" : "[OUT] to",
                                  Address802154ToStr(P.Address), *text));
    } catch (const std::exception& e) {
        logPayloadError(fmt::sprintf("exception dumping packet: %s", e.what()));
    }
}

namespace {

std::string partitionStatusName(uint8_t s) {
    // The position in the table is the status byte, so the order must not change. A byte past the
    // end is shown as a number.
    static const char* names[] = {"Disarmed", "Exit delay", "Armed", "Entry delay", "Alarm"};
    return s < std::size(names) ? names[s] : fmt::sprintf("%d (unknown)", s);
}
std::string partitionErrorName(uint8_t e) {
    static const char* names[] = {"ERR_ALARM_PARTITION_WRONG_PARAMETER", "ERR_ALARM_PARTITION_INVALID_STATE",
                                  "ERR_ALARM_PARTITION_NOT_READY", "ERR_ALARM_PARTITION_WRONG_PIN"};
    // Error codes start at 1, unlike the status codes: 1 is the first name, and 0 is shown as
    // unknown.
    return e >= 1 && e <= std::size(names) ? names[e - 1] : fmt::sprintf("%d (unknown)", e);
}
std::string zoneStatusName(uint8_t s) {
    static const char* names[] = {"Normal", "Open", "Alarm", "Fault", "Tamper"};
    return s < std::size(names) ? names[s] : fmt::sprintf("%d (unknown)", s);
}

std::string bits(const TReader& r, size_t at) {
    std::string text;
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t b = r.U8(at + i);
        // The highest bit comes first, so the text reads like the number processNidora stores from
        // the same bytes: 00 00 00 05 ends in 0101.
        for (int bit = 7; bit >= 0; --bit) text.push_back((b >> bit) & 1 ? '1' : '0');
    }
    return text;
}

}  // namespace

// Describes a packet of the maker's profile, reading the same offsets as processNidora where both
// handle a command. An empty result means that no line is logged; a field that is missing raises.
std::string TZigBeeDevices::NidoraPacketText(int Direction, const TZigBeePacket& P) {
    namespace n = nidorazb;
    const TReader r = payloadOf(P);
    r.Need(0, NidoraZBHeaderSize);
    const uint8_t command = r.U8(1);
    const int node = Direction == 0 ? P.SourceEndpoint : P.DestinationEndpoint;
    const std::string name(NidoraZBCommandName(command));
    switch (command) {
        case n::ACK: case n::NAK: case n::JOINED: case n::REBOOT: case n::LEAVE: case n::GET_VERSION:
        case n::GET_SIGNAL: case n::KEEP_ALIVE: case n::ALL_LIGHTS_ON: case n::ALL_LIGHTS_OFF: case n::ALL_UNITS_OFF:
            // These commands are named from the header alone, so a packet without a body does not
            // raise here.
            return name;
        case n::TURN_ON: case n::TURN_OFF: case n::TOGGLE: case n::DIM_START: case n::DIM_END: case n::CURTAIN_STOP:
        case n::CURTAIN_UP: case n::CURTAIN_DOWN: case n::CURTAIN_UP_STOP: case n::CURTAIN_DOWN_STOP: case n::CLEAR_SCENES:
            return fmt::sprintf("%s: Node=%d", name, node);
        case n::DIM: return fmt::sprintf("DIM: Node=%d; DimLevel=%d", node, r.U8(2));
        case n::DIM_UP: case n::DIM_DOWN: case n::CURTAIN_STEP_UP: case n::CURTAIN_STEP_DOWN:
            return fmt::sprintf("%s: Node=%d; Delta=%d", name, node, r.U8(2));
        case n::HSV_MOVE_HUE: return fmt::sprintf("HSV_MOVE_HUE: Node=%d; Delay=%d; MoveMode=%d", node, r.U8(2), r.U8(3));
        case n::HSV_SET: return fmt::sprintf("HSV_SET: Node=%d; Hue=%d; Saturation=%d", node, r.U8(2), r.U8(3));
        case n::CURTAIN_POSITION: return fmt::sprintf("CURTAIN_POSITION: Node=%d; Position=%d", node, r.U8(2));
        case n::IR_COMMAND:
            switch (r.U8(2)) {
                case n::IR_COMMAND_PLAY:
                    return fmt::sprintf("IR_COMMAND: Node=%d; Command=IR_COMMAND_PLAY; Position=%d", node, r.U8(3));
                case n::IR_COMMAND_RECORD:
                    return fmt::sprintf("IR_COMMAND: Node=%d; Command=IR_COMMAND_RECORD; Position=%d; Timeout=%d", node,
                                        r.U8(3), r.U8(4));
                case n::IR_COMMAND_ABORT_RECORDING:
                    return fmt::sprintf("IR_COMMAND: Node=%d; Command=IR_COMMAND_ABORT_RECORDING", node);
                default: return {};
            }
        case n::IR_STATUS: {
            const uint8_t status = r.U8(2);
            const std::string_view statusName = NidoraIRStatusName(status);
            return fmt::sprintf("IR_STATUS: Node=%d; Status=%s; Position=%d", node,
                                statusName.empty() ? fmt::sprintf("0x%02X", status) : std::string(statusName), r.U8(3));
        }
        case n::DIGITAL_INPUT_STATUS: return fmt::sprintf("DIGITAL_INPUT_STATUS: Node=%d; Status=%s", node, bits(r, 2));
        case n::TEMPERATURE_REPORT: {
            const double t = r.U8(2) == 1 ? (int(r.BE16(3)) - 1000) / 10.0 : 0.0;
            return fmt::sprintf("TEMPERATURE_REPORT: Node=%d; Temperature=%s", node, oneDecimal(t));
        }
        case n::TEMPERATURE_REPORT_OLD:
            return fmt::sprintf("TEMPERATURE_REPORT_OLD: Node=%d; Temperature=%s", node, oneDecimal(int8_t(r.U8(2))));
        case n::ALARM_CONTROLLER: {
            const uint8_t sub = r.U8(2);
            const std::string head = fmt::sprintf("NIDORA_COMMAND_ALARM_CONTROLLER: Node=%d; SubCommand=", node);
            switch (sub) {
                case n::AC_COMMAND_PARTITION_STATUS:
                    return head + fmt::sprintf("AC_COMMAND_PARTITION_STATUS; Partition=%d; Status=%s", r.U8(3),
                                               partitionStatusName(r.U8(4)));
                case n::AC_COMMAND_PARTITION_ARM_AWAY:
                    return head + fmt::sprintf("AC_COMMAND_PARTITION_ARM_AWAY; Partition=%d", r.U8(3));
                case n::AC_COMMAND_PARTITION_ARM_STAY:
                    return head + fmt::sprintf("AC_COMMAND_PARTITION_ARM_STAY; Partition=%d", r.U8(3));
                case n::AC_COMMAND_PARTITION_DISARM:
                    return head + fmt::sprintf("AC_COMMAND_PARTITION_DISARM; Partition=%d", r.U8(3));
                case n::AC_COMMAND_PARTITION_ERROR:
                    return head + fmt::sprintf("AC_COMMAND_PARTITION_ERROR; Partition=%d; Error=%s", r.U8(3),
                                               partitionErrorName(r.U8(4)));
                case n::AC_COMMAND_ZONE_STATUS:
                    return head + fmt::sprintf("AC_COMMAND_ZONE_STATUS; Zone=%d; Status=%s", r.U8(3),
                                               zoneStatusName(r.U8(4)));
                default: return head + fmt::sprintf("%02X (Unknown)", sub);
            }
        }
        case n::JOIN: {
            const uint8_t sub = r.U8(2);
            const std::string_view subName = NidoraZBJoinSubCommandName(sub);
            return "JOIN: SubCommand=" + (subName.empty() ? fmt::sprintf("0x%02X", sub) : std::string(subName));
        }
        // The data after the page number may be missing; From then gives an empty span and the
        // line ends at 0x.
        case n::CONFIGURE: return fmt::sprintf("CONFIGURE: Page=%d; Data=0x%s", r.BE16(2), hex(r.From(4)));
        case n::SET_DIM_RATE: return fmt::sprintf("SET_DIM_RATE: Node=%d; DimRate=%d", node, r.U8(2));
        case n::SET_AUTO_OFF: return fmt::sprintf("SET_AUTO_OFF: Node=%d; Timeout=%d", node, r.BE16(2));
        case n::LIGHT_ADD_SCENE:
            return fmt::sprintf("LIGHT_ADD_SCENE: Node=%d; SceneID=%d; DimValue=%d", node, r.U8(2), r.U8(3));
        case n::CURTAIN_ADD_SCENE:
            return fmt::sprintf("CURTAIN_ADD_SCENE: Node=%d; SceneID=%d; Position=%d", node, r.U8(2), r.U8(3));
        case n::COLOR_LIGHT_ADD_SCENE:
            return fmt::sprintf("COLOR_LIGHT_ADD_SCENE: Node=%d; SceneID=%d; Hue=%d; Saturation=%d; Brightness=%d; "
                                "HueDelay=%d",
                                node, r.U8(2), r.U8(3), r.U8(4), r.U8(5), r.U8(6));
        case n::ACTIVATE_SCENE: return fmt::sprintf("ACTIVATE_SCENE: Scene=%d", r.U8(2));
        case n::ACTIVATE_MACRO: return fmt::sprintf("ACTIVATE_MACRO: MacroID=%d", r.BE16(2));
        case n::VERSION: return "VERSION: Version=" + DeviceText(r.From(2));
        // The byte is the size of a negative value, so the sign is part of the text: 70 is shown
        // as -70dB.
        case n::SIGNAL: return fmt::sprintf("SIGNAL: Value=-%ddB", r.U8(2));
        case n::ALARM:
            // At most 30 bytes of text from offset 4 are shown. The length is limited to what is
            // there because first() with more than the span holds is undefined.
            return fmt::sprintf("ALARM: Node=%d; AlarmID=%s; Text=%s", node, NidoraAlarmName(r.U8(2)),
                                DeviceText(r.From(4).first(std::min<size_t>(30, r.From(4).size()))));
        case n::LIGHT_STATUS:
            return fmt::sprintf("LIGHT_STATUS: Node=%d; LoadStatus=%d; DimLevel=%d", node, r.U8(2), r.U8(3));
        case n::CURTAIN_STATUS:
            return fmt::sprintf("CURTAIN_STATUS: Node=%d; MotorStatus=%d; Position=%d", node, r.U8(2), r.U8(3));
        case n::COLOR_LIGHT_STATUS:
            return fmt::sprintf("COLOR_LIGHT_STATUS: Node=%d; LoadStatus=%d; Hue=%d; Saturation=%d; DimLevel=%d", node,
                                r.U8(2), r.U8(3), r.U8(4), r.U8(5));
        case n::LIGHT_INTENSITY: {
            // The percentage is of the full byte: 128 is shown as 50%.
            const uint8_t v = r.U8(2);
            return fmt::sprintf("LIGHT_INTENSITY: Node=%d; Value=%d (%d%%)", node, v,
                                int(std::nearbyint(v * 100.0 / 255.0)));
        }
        case n::DATE_TIME:
            // Asks for bytes 2 to 8 in one go. The year counts from 2000, and byte 5, between the
            // day and the hour, is not shown.
            r.Need(2, 7);
            return fmt::sprintf("DATE_TIME: %04d-%02d-%02d %02d:%02d:%02d", 2000 + r.U8(2), r.U8(3), r.U8(4), r.U8(6),
                                r.U8(7), r.U8(8));
        default: return fmt::sprintf("OTHER: Command=%d (0x%02X)", command, command);
    }
}

void TZigBeeDevices::storeAppVersion(const TZigBeePacket& P, std::span<const uint8_t> Text) {
    std::string version = DeviceText(Text);
    // Cut only when too long, since resize would fill a shorter text up with zero characters. The
    // limit counts bytes, not characters.
    if (version.size() > MaxVersionLength) version.resize(MaxVersionLength);
    const std::string address = Address802154ToStr(P.Address);
    calls_.Store("recording the firmware version of " + address, [address, version](TInterfaceDataAccess& data) {
        zigBeeData(data).StoreAppVersion(address, version);
    });
}

void TZigBeeDevices::DumpNidoraPacket(int Direction, const TZigBeePacket& P) {
    const auto payload = P.Payload();
    // Read outside the try so that the error line can name the command; it is 0 when the payload
    // is missing or has no second byte.
    const uint8_t command = payload && payload->size() > 1 ? (*payload)[1] : 0;
    try {
        // Has to come first: it raises when the payload is missing or shorter than the header, and
        // the uses of *payload below rely on that.
        const std::string text = NidoraPacketText(Direction, P);
        if (!text.empty())
            context_.Log(fmt::sprintf("%s Address=%s; Sequence=%d: %s", Direction == 0 ? "[IN] from" : "[OUT] to",
                                      Address802154ToStr(P.Address), (*payload)[0], text));
        const TReader r(*payload);
        // The firmware version is recorded here and not in processNidora, so leaving out the dump
        // would also stop the recording. In an enumeration answer the text starts at 3, after the
        // subcommand; in a version packet it starts at 2.
        if (command == nidorazb::JOIN && r.U8(2) == nidorazb::join::ENUMERATE_RESPONSE)
            storeAppVersion(P, r.From(3));
        else if (command == nidorazb::VERSION)
            storeAppVersion(P, r.From(2));
    } catch (const std::exception& e) {
        logPayloadError(fmt::sprintf("exception dumping packet of type 0x%02X: %s", command, e.what()));
    }
}

}  // namespace nc
