/*
 * Converts between ZigBee packets and the ZCL and ZDO content they carry, and decodes attribute
 * values. For incoming packets ZigBeePayloadArmOf tells which view of the payload applies, and
 * ZCLFrameOf or ZDOFrameOf decodes that view together with the count of bytes that really arrived.
 * ZCLAttributeToVariant then turns one attribute into a typed value, with ZCLDataTypeSize as the
 * shared source of lengths. For outgoing packets the Make functions fill in the header and
 * payload, while the Encode functions produce single records as bytes.
 */
#include "model/protocol/ZigBee.h"

#include <fmt/printf.h>

#include "platform/Codepage.h"
#include "platform/Exception.h"

namespace nc {

bool ReadZigBeeClusterLists(std::span<const uint8_t> clusterData, std::vector<uint16_t>& inClusters,
                            std::vector<uint16_t>& outClusters) {
    // Each list is a count byte followed by that many little-endian 16-bit identifiers. Both are
    // collected locally first, so a failure in the second list leaves the caller's vectors as they
    // were. Bytes after the second list are ignored.
    wire::Reader reader(clusterData);
    std::vector<uint16_t> lists[2];
    for (auto& list : lists) {
        uint8_t count = 0;
        if (!reader.Read<wire::U8>(count)) return false;
        // Checks the whole list at once, which is why the reads below need no test of their own. A
        // count of 3 with 5 bytes left fails, as 5 / 2 = 2.
        if (count > reader.Remaining() / 2) return false;
        for (uint8_t i = 0; i < count; ++i) {
            uint16_t cluster = 0;
            reader.Read<wire::LE16>(cluster);
            list.push_back(cluster);
        }
    }
    inClusters = std::move(lists[0]);
    outClusters = std::move(lists[1]);
    return true;
}

std::vector<uint8_t> EncodeConfigureReportingRecord(const TZCLReportingConfiguration& c) {
    std::vector<uint8_t> out(8);
    out[0] = 0;  // direction: the attribute is reported by the device
    wire::LE16::Put(&out[1], c.AttributeID);
    out[3] = c.DataType;
    wire::LE16::Put(&out[4], c.MinimumInterval);
    wire::LE16::Put(&out[6], c.MaximumInterval);
    // Only analog types carry a reportable change, in the width of the type and low byte first:
    // type 0x21 with a change of 0x0102 appends 02 01, for 10 bytes in all. The empty value passed
    // for the size is enough, because only the string types look at it.
    if (IsZCLAnalogDataType(c.DataType)) {
        int size = ZCLDataTypeSize(c.DataType, {});
        for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(c.ReportableChange >> (8 * i)));
    }
    return out;
}

std::vector<uint8_t> EncodeWriteAttributeRecord(uint16_t attributeID, uint8_t dataType, std::span<const uint8_t> value) {
    std::vector<uint8_t> out(3);
    wire::LE16::Put(&out[0], attributeID);
    out[2] = dataType;
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::optional<TZCLPacket> ZCLFrameOf(const TZigBeePacket& packet, size_t& commandLength) {
    // The upper limit matters as well, since PayloadLen may claim more than the payload area
    // holds. The whole TZCLPacket is decoded whatever the length, so only the first commandLength
    // bytes of its command payload come from the packet.
    if (packet.PayloadLen < ZCLHeaderSize || packet.PayloadLen > ZigBeePayloadCapacity) return std::nullopt;
    commandLength = packet.PayloadLen - ZCLHeaderSize;
    return packet.RawPayload.As<TZCLPacket>();
}

std::optional<TZDOPacket> ZDOFrameOf(const TZigBeePacket& packet, size_t& recordLength) {
    if (packet.PayloadLen < 1 || packet.PayloadLen > ZigBeePayloadCapacity) return std::nullopt;
    // One byte precedes the record. The length is capped at the size of the union, so it never
    // points past the decoded data.
    recordLength = std::min<size_t>(packet.PayloadLen - 1, wire::SizeOf<TZDOTransactionDataUnion>);
    return packet.RawPayload.As<TZDOPacket>();
}

TZigBeePayloadArm ZigBeePayloadArmOf(const TZigBeePacket& packet) {
    if (packet.ProfileID == ZDOProfileID) return TZigBeePayloadArm::ZDO;
    // Needs both profile and cluster to match; the same profile with another cluster goes on to
    // the tests below.
    if (packet.ProfileID == NidoraProfileID && packet.ClusterID == NidoraClusterID) return TZigBeePayloadArm::Nidora;
    if (packet.ProfileID == HAProfileID) return TZigBeePayloadArm::ZCL;
    return TZigBeePayloadArm::Raw;
}

TZigBeePacket MakeZCLPacket(const T802154Address& address, uint8_t endpoint, uint16_t clusterID, uint8_t frameControl,
                            uint8_t commandID) {
    TZigBeePacket p{};
    p.Address = address;
    p.SourceEndpoint = 1;
    p.DestinationEndpoint = endpoint;
    p.ClusterID = clusterID;
    p.ProfileID = HAProfileID;
    TZCLPacket zcl{};
    zcl.FrameControl = frameControl;
    zcl.CommandIdentifier = commandID;
    // Set writes the complete zeroed ZCL packet, but PayloadLen counts the header alone. A caller
    // that adds command data must raise PayloadLen, as MakeZCLPacketBytes does.
    p.RawPayload.Set(zcl);
    p.PayloadLen = ZCLHeaderSize;
    return p;
}

std::optional<TZigBeePacket> MakeZCLPacketBytes(const T802154Address& address, uint8_t endpoint, uint16_t clusterID,
                                                uint8_t frameControl, uint8_t commandID, std::span<const uint8_t> payload) {
    if (payload.size() > wire::SizeOf<TZCLCommandPayload>) return std::nullopt;
    TZigBeePacket p = MakeZCLPacket(address, endpoint, clusterID, frameControl, commandID);
    std::copy(payload.begin(), payload.end(), p.RawPayload.Bytes.begin() + ZCLHeaderSize);
    p.PayloadLen = static_cast<uint8_t>(ZCLHeaderSize + payload.size());
    return p;
}

bool ZigBeeStrToAddress(std::string_view text, T802154Address& address) { return StrTo802154Address(text, address); }

bool ZigBeeSameAddress(const T802154Address& a, const T802154Address& b) { return Same802154Address(a, b); }

T802154Address ZigBeeReverseAddress(const TZigBeePacket& packet) { return Reverse802154Address(packet.Address); }

// Size in bytes of a value on the wire, or 0 when the type is not listed or a string lacks its
// length byte. Callers must treat 0 as unknown and not step over it.
int ZCLDataTypeSize(uint8_t dataType, std::span<const uint8_t> value) {
    switch (dataType) {
        case 0x08: case 0x10: case 0x18: case 0x20: case 0x28: case 0x30:
            return 1;
        case 0x09: case 0x19: case 0x21: case 0x29: case 0x31: case 0x38: case 0xE8: case 0xE9:
            return 2;
        case 0x0A: case 0x1A: case 0x22: case 0x2A:
            return 3;
        case 0x0B: case 0x1B: case 0x23: case 0x2B: case 0x39: case 0xE0: case 0xE1: case 0xE2:
            return 4;
        case 0x0C: case 0x1C: case 0x24: case 0x2C:
            return 5;
        case 0x0D: case 0x1D: case 0x25: case 0x2D:
            return 6;
        case 0x0E: case 0x1E: case 0x26: case 0x2E:
            return 7;
        case 0x0F: case 0x1F: case 0x27: case 0x2F: case 0x3A: case 0xF0:
            return 8;
        case 0x41: case 0x42:
            // The length byte counts itself in: a string of 5 characters takes 6 bytes. The sum is
            // an int, so a length byte of 0xFF gives 256 and does not wrap to 0.
            return value.empty() ? 0 : value[0] + 1;
        default:
            return 0;
    }
}

bool IsZCLAnalogDataType(uint8_t t) {
    return (t >= 0x20 && t <= 0x2F) || (t >= 0x38 && t <= 0x3A) || (t >= 0xE0 && t <= 0xE2);
}

uint32_t ZCLUInt24(uint32_t value) { return value & 0xFFFFFF; }

int32_t ZCLInt24(uint32_t value) {
    uint32_t v = value & 0xFFFFFF;
    // Bit 23 is the sign: 0xFFFFFF becomes 16777215 - 16777216 = -1, while 0x7FFFFF stays 8388607.
    return (v & 0x800000) ? static_cast<int32_t>(v) - 0x1000000 : static_cast<int32_t>(v);
}

std::string ZCLCharStringToStr(std::span<const uint8_t> data) {
    if (data.empty()) return {};
    // Text is cut to 64 characters. A string whose remaining length exceeds the data gives an
    // empty result, not a partial one.
    size_t length = std::min<size_t>(data[0], 64);
    if (length > data.size() - 1) return {};
    auto text = data.subspan(1, length);
    return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

void ZCLAttributeToVariant(uint8_t dataType, std::span<const uint8_t> data, uint32_t& size, TZCLValue& value) {
    auto typeText = [dataType] { return fmt::sprintf("%02X", dataType); };
    // Lists the types that the second switch can decode; a new type has to be added to both. This
    // check and the length check come before size or value is written, so their exceptions leave
    // both unchanged.
    switch (dataType) {
        case 0x08: case 0x18: case 0x20: case 0x30:
        case 0x09: case 0x19: case 0x21: case 0x31:
        case 0x10: case 0x22: case 0x25: case 0x29: case 0x2A: case 0x42:
            break;
        default:
            throw Exception(fmt::sprintf("Cannot get attribute value for data type \"0x%s\"", typeText()));
    }
    int n = ZCLDataTypeSize(dataType, data);
    if (n == 0 || static_cast<size_t>(n) > data.size())
        throw Exception(fmt::sprintf("Attribute value of data type \"0x%s\" is cut short", typeText()));
    const uint8_t* p = data.data();
    switch (dataType) {
        case 0x08: case 0x18: case 0x20: case 0x30:
            value = p[0];
            break;
        case 0x09: case 0x19: case 0x21: case 0x31:
            value = wire::LE16::Get(p);
            break;
        case 0x10:
            value = p[0] != 0;
            break;
        case 0x22:
            value = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16);
            break;
        case 0x25: {
            uint64_t v = 0;
            // Starts at the most significant byte, p[5], and shifts it up as the lower ones
            // follow. 48 bits always fit the signed 64-bit result.
            for (int i = 5; i >= 0; --i) v = v << 8 | p[i];
            value = static_cast<int64_t>(v);
            break;
        }
        case 0x29:
            value = wire::LEI16::Get(p);
            break;
        case 0x2A:
            value = ZCLInt24(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16));
            break;
        case 0x42:
            value = ZCLCharStringToStr(data);
            break;
    }
    // This is the full size on the wire, which lets a caller step to the next attribute. A string
    // with length byte 100 reports 101 although its text is cut to 64 characters.
    size = static_cast<uint32_t>(n);
}

std::optional<int64_t> ZCLValueToInt64(const TZCLValue& value) {
    return std::visit(
        [](const auto& v) -> std::optional<int64_t> {
            using T = std::decay_t<decltype(v)>;
            // Must be decided at compile time, because the cast in the other branch would not
            // compile for a string.
            if constexpr (std::is_same_v<T, std::string>) {
                return std::nullopt;
            } else {
                return static_cast<int64_t>(v);
            }
        },
        value);
}

}  // namespace nc
