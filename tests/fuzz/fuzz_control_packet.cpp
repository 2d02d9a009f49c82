// The control packet stream of port 9000 and every record a device or the control server sends in
// it: ZigBee (ZCL, ZDO, the maker's profile), the maker's IP devices, Shelly and generic devices.
// The first byte sets where the reads cut the stream.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/protocol/ControlHookTypes.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "model/protocol/Nidora.h"
#include "model/protocol/NidoraIP.h"
#include "model/protocol/ShellyControlTypes.h"
#include "model/protocol/ZigBee.h"
#include "platform/Exception.h"

using namespace nc;

namespace {

// Results are added here because a volatile write must be kept, so the compiler cannot drop the
// decoding that led to it.
volatile size_t sink;

// Encodes a decoded record again and reads the first byte of the result, so a record passed here
// must encode to at least one byte.
template <class R>
void touch(const R& r) {
    auto bytes = wire::Encode(r);
    sink = sink + bytes[0];
}

// Decodes every arm of an overlay, as a reader of any command would.
template <class... Arms>
void eachArm(const wire::Union<Arms...>& u) {
    (touch(u.template As<Arms>()), ...);
}

template <class F>
void tolerate(F&& f) {
    try {
        f();
    } catch (const Exception&) {
    }
}

// Attribute records as Read Attributes Response (with a status) and Report Attributes carry them.
void readAttributeRecords(std::span<const uint8_t> data, bool withStatus) {
    wire::Reader reader(data);
    while (!reader.AtEnd()) {
        uint16_t id;
        uint8_t status = 0, type;
        if (!reader.Read<wire::LE16>(id)) return;
        if (withStatus && !reader.Read<wire::U8>(status)) return;
        // A record with a non-zero status has no type or value, so the next id follows at once:
        // with a status expected, 05 00 86 04 00 is id 0x0005 with status 0x86, then id 0x0004.
        // Without withStatus the status stays 0 and this never skips.
        if (status != 0) continue;
        if (!reader.Read<wire::U8>(type)) return;
        // The value starts right after the type byte. The span runs to the end of the data, so the
        // decoder has to find the value's length itself.
        std::span<const uint8_t> rest = data.subspan(reader.Position());
        (void)ZCLDataTypeSize(type, rest);
        (void)IsZCLAnalogDataType(type);
        uint32_t size = 0;
        TZCLValue value;
        try {
            ZCLAttributeToVariant(type, rest, size, value);
        } catch (const Exception&) {
            // Without a decoded size there is no telling where the next record starts, so the walk
            // ends here.
            return;
        }
        (void)ZCLValueToInt64(value);
        std::span<const uint8_t> skipped;
        // The decoder read from its own span, so the reader still stands before the value and must
        // be moved past it. A size of 0, or one beyond the remaining bytes, ends the walk.
        if (size == 0 || !reader.Take(size, skipped)) return;
    }
}

void readZigBee(const TZigBeePacket& packet) {
    size_t frameLength = 0;
    // The frame length leaves out the ZCL header, so the header is added before comparing with the
    // payload's capacity.
    if (ZCLFrameOf(packet, frameLength) && frameLength + ZCLHeaderSize > ZigBeePayloadCapacity) abort();
    if (ZDOFrameOf(packet, frameLength) && frameLength > wire::SizeOf<TZDOTransactionDataUnion>) abort();
    auto payload = packet.Payload();
    if (!payload) return;
    // Every arm is decoded whatever the packet says it holds; the switch below then adds the
    // readers that suit the arm it names.
    eachArm(packet.RawPayload);
    switch (ZigBeePayloadArmOf(packet)) {
    case TZigBeePayloadArm::ZCL: {
        TZCLPacket zcl = packet.RawPayload.As<TZCLPacket>();
        eachArm(zcl.RawPayload);
        // A subspan that starts beyond the end is undefined, so a payload shorter than the header
        // stops here. One of exactly the header's size gives empty data and no records.
        if (payload->size() < ZCLHeaderSize) return;
        auto data = payload->subspan(ZCLHeaderSize);
        // Command 0x01 is the Read Attributes Response, whose records carry a status. The data of
        // any other command is walked as records without one, whether or not it is a report.
        readAttributeRecords(data, zcl.CommandIdentifier == 0x01);
        (void)ZCLCharStringToStr(data);
        break;
    }
    case TZigBeePayloadArm::ZDO: {
        TZDOPacket zdo = packet.RawPayload.As<TZDOPacket>();
        // The lists below are all read from the same transaction bytes, whichever response was
        // really sent, so their counts can be arbitrary.
        eachArm(zdo.TransactionData);
        std::vector<uint16_t> in, out;
        (void)zdo.TransactionData.As<t_Simple_Desc_rsp>().ClusterLists(in, out);
        (void)zdo.TransactionData.As<t_Active_EP_rsp>().Endpoints();
        (void)zdo.TransactionData.As<t_Match_Desc_rsp>().Endpoints();
        (void)zdo.TransactionData.As<t_Lqi_rsp>().NeighborRecords();
        (void)zdo.TransactionData.As<t_Rtg_rsp>().RoutingRecords();
        break;
    }
    case TZigBeePayloadArm::Nidora: {
        size_t dataLength = 0;
        auto maker = NidoraZBPacketOf(packet, dataLength);
        if (!maker) return;
        if (dataLength > wire::SizeOf<TNidoraZBData>) abort();
        eachArm(maker->RawData);
        (void)maker->RawData.As<TNidoraTemperatureReport>().TemperatureC();
        (void)NidoraZBCommandName(maker->Command);
        (void)NidoraAlarmName(maker->RawData.Bytes[0]);
        (void)NidoraAlarmSubType(maker->RawData.Bytes[0]);
        (void)NidoraZBJoinSubCommandName(maker->RawData.Bytes[0]);
        (void)NidoraIRStatusName(maker->RawData.Bytes[0]);
        break;
    }
    case TZigBeePayloadArm::Raw: break;
    }
}

void readNidoraIP(const TNidoraIPWrapper& ip) {
    auto data = ip.Data();
    if (!data) return;
    const THACommandData& raw = ip.Packet.RawData;
    eachArm(raw);
    (void)NidoraIPCommandName(ip.Packet.Header.CommandID);
    // The lookup below uses the last key found, or 0 when there are no pairs, since back() on an
    // empty vector is undefined.
    std::vector<THAValuePair> pairs;
    (void)ReadValuePairs(*data, pairs);
    (void)FindValuePairText(*data, pairs.empty() ? 0 : pairs.back().Key);
    (void)raw.As<t_ElectricitySummationDelivered_1>().Samples();
    (void)raw.As<t_ElectricityMeteringACK>().RecordIDs();
    (void)raw.As<t_DoorLockOperationEventACK>().RecordIDs();
    (void)raw.As<t_HACommand_Scenes>().Entries<t_HA_SceneEntryLight>();
    (void)raw.As<t_HACommand_Scenes>().Entries<t_HA_SceneEntryCurtain>();
    (void)wire::AnsiFieldText(*data);
    (void)wire::Utf8FieldText(*data);
}

// The same bytes are read both as a request and as a response, as nothing here tells the
// direction.
void readShelly(const TShellyPacket& shelly) {
    TShellyRequest request = shelly.As<TShellyRequest>();
    eachArm(request.Request);
    TShellyResponse response = shelly.As<TShellyResponse>();
    eachArm(response.Response);
    (void)ShellyNAKText(response.Response.As<TShellyNAKResponse>());
    (void)ReadShellyDeviceList(response.Response.As<TShellyListDevicesResponse>());
    auto versions = response.Response.As<TShellyGetFirmwareVersionResponse>();
    (void)wire::AnsiFieldText(versions.CurrentVersion);
    (void)wire::Utf8FieldText(response.Response.As<TShellyCustomCommandResponse>().ResponseData);
}

void readGeneric(const TGenericPacket& generic) {
    TGenericRequest request = generic.As<TGenericRequest>();
    eachArm(request.Request);
    // The thermostat and audio player requests hold a union of their own, which eachArm on the
    // outer one decodes only as a whole.
    eachArm(request.Request.As<TGenericThermostatRequest>().Request);
    eachArm(request.Request.As<TGenericAudioPlayerRequest>().Request);
    TGenericResponse response = generic.As<TGenericResponse>();
    (void)wire::Utf8FieldText(response.ErrorMessage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The sum is an int, so the cut runs from 1 (byte 0) to 256 (byte 255) and is never 0, which
    // would keep the loop below from advancing.
    size_t cut = data[0] + 1;
    std::span<const uint8_t> bytes(data + 1, size - 1);
    TControlPacketStream stream;
    size_t whole = 0;
    for (size_t at = 0; at < bytes.size(); at += cut) {
        // The last piece may be shorter: 10 bytes with a cut of 4 arrive as 4, 4 and 2.
        stream.Append(bytes.subspan(at, std::min(cut, bytes.size() - at)));
        TControlPacketWrapper packet;
        // One append may complete no packet or several, so the stream is drained before the next
        // piece; the count and the pending bytes checked at the end rely on this.
        while (stream.Next(packet)) {
            ++whole;
            if (auto zigbee = packet.Arm<TZigBeePacket>()) readZigBee(*zigbee);
            if (auto generic = packet.Arm<TGenericPacket>()) readGeneric(*generic);
            if (auto ip = packet.Arm<TNidoraIPWrapper>()) readNidoraIP(*ip);
            if (auto shelly = packet.Arm<TShellyPacket>()) readShelly(*shelly);
            // A coordinator notice wraps a ZigBee packet, which goes through the same checks as
            // one that arrives by itself.
            if (auto notice = packet.Arm<TZigBeeCoordinatorNotice>()) readZigBee(notice->Packet);
            if (auto refusal = packet.Arm<TControlServerNotice>()) touch(*refusal);
        }
    }
    // Every whole packet comes out once; what remains waits for the rest.
    if (whole != bytes.size() / ControlPacketSize || stream.Pending() != bytes.size() % ControlPacketSize) abort();
    return 0;
}
