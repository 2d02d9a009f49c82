/*
 * Reads and builds the CoAP datagrams of CoIoT announcements. Parsing checks the header, then
 * walks the delta-coded options into a list and picks the global id and the serial out of it;
 * building applies the same coding the other way round. The caller's announcement is filled only
 * after every check has passed.
 */
#include "model/protocol/CoIoT.h"

#include <algorithm>

namespace nc {

namespace {

constexpr uint8_t PayloadMarker = 0xFF;
constexpr uint8_t VersionOne = 1;
constexpr uint8_t NonConfirmable = 1;

// A delta or length nibble and its extension bytes; false for the reserved 15 or bytes missing.
bool readExtended(std::span<const uint8_t> d, size_t& pos, uint8_t nibble, size_t& value) {
    // Nibble 14 with the bytes 0x0B 0xF7 gives 3063 + 269 = 3332, the global id's option number.
    switch (nibble) {
        case 13:
            if (pos + 1 > d.size()) return false;
            value = size_t(d[pos]) + 13;
            pos += 1;
            return true;
        case 14:
            if (pos + 2 > d.size()) return false;
            value = (size_t(d[pos]) << 8 | d[pos + 1]) + 269;
            pos += 2;
            return true;
        case 15: return false;
        default: value = nibble; return true;
    }
}

// Takes the index of the option's first byte, not a reference, because push_back may move the
// buffer. Call it for the delta before the length: the extension bytes are appended in that order.
void putExtended(std::vector<uint8_t>& out, size_t at, bool high, size_t value) {
    uint8_t nibble;
    if (value < 13) {
        nibble = uint8_t(value);
    } else if (value < 269) {
        nibble = 13;
        out.push_back(uint8_t(value - 13));
    } else {
        nibble = 14;
        out.push_back(uint8_t((value - 269) >> 8));
        out.push_back(uint8_t(value - 269));
    }
    out[at] |= high ? uint8_t(nibble << 4) : nibble;
}

// Bytes from 0x80 up fail whether char is signed (negative) or unsigned (too large); a space fails
// as well.
bool printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

std::vector<TCoAPOption> ReadCoAPOptions(std::span<const uint8_t> d) {
    std::vector<TCoAPOption> options;
    if (d.size() < wire::SizeOf<TCoAPHeader>) return options;
    TCoAPHeader header;
    wire::DecodeAt(d.data(), header);
    // A token length reaching past the end puts pos beyond the datagram; the loop then never
    // starts and the list stays empty.
    size_t pos = wire::SizeOf<TCoAPHeader> + header.TokenLength();
    size_t number = 0;
    while (pos < d.size() && d[pos] != PayloadMarker) {
        const uint8_t first = d[pos++];
        size_t delta = 0, length = 0;
        if (!readExtended(d, pos, first >> 4, delta) || !readExtended(d, pos, first & 0x0F, length)) break;
        // pos is at most d.size() here, so the subtraction cannot wrap.
        if (length > d.size() - pos) break;
        number += delta;
        options.push_back({int(number), std::string(d.begin() + ptrdiff_t(pos), d.begin() + ptrdiff_t(pos + length))});
        pos += length;
    }
    return options;
}

bool ParseCoIoTAnnouncement(std::span<const uint8_t> d, TCoIoTAnnouncement& announcement) {
    if (d.size() < wire::SizeOf<TCoAPHeader>) return false;
    TCoAPHeader header;
    wire::DecodeAt(d.data(), header);
    if (header.Version() != VersionOne || header.Type() != NonConfirmable || header.Code != CoIoTStatusCode)
        return false;
    const TCoAPOption* id = nullptr;
    const TCoAPOption* serial = nullptr;
    const std::vector<TCoAPOption> options = ReadCoAPOptions(d);
    // Of repeated options the first one counts. The pointers stay valid because the list is not
    // changed afterwards.
    for (const auto& option : options) {
        if (option.OptionID == CoIoTGlobalIDOption && !id) id = &option;
        if (option.OptionID == CoIoTSerialOption && !serial) serial = &option;
    }
    if (!id || !serial || serial->Value.size() != 2) return false;
    if (id->Value.empty() || id->Value.size() > CoIoTMaxGlobalID || !printable(id->Value)) return false;
    announcement.ShellyID = id->Value;
    // The inner casts keep a byte of 0x80 or more from being sign-extended; 0x2C 0x01 gives 44 +
    // 256 = 300.
    announcement.Serial = uint16_t(uint8_t(serial->Value[0]) | uint8_t(serial->Value[1]) << 8);
    return true;
}

std::vector<uint8_t> MakeCoIoTAnnouncement(uint16_t messageID, const std::string& shellyID, uint16_t serial,
                                           const std::string& payload) {
    TCoAPHeader header;
    header.VersionTypeTokenLength = VersionOne << 6 | NonConfirmable << 4;
    header.Code = CoIoTStatusCode;
    header.MessageID = messageID;
    const auto head = wire::Encode(header);
    std::vector<uint8_t> out(head.begin(), head.end());
    const std::string serialBytes{char(serial & 0xFF), char(serial >> 8)};
    size_t last = 0;
    // Options must go out in ascending number, since a delta cannot be negative: 3332 first, then
    // 3420 as delta 88, sent as nibble 13 and byte 75.
    for (const auto& [number, value] : {std::pair<size_t, const std::string&>{CoIoTGlobalIDOption, shellyID},
                                        std::pair<size_t, const std::string&>{CoIoTSerialOption, serialBytes}}) {
        const size_t at = out.size();
        out.push_back(0);
        putExtended(out, at, true, number - last);
        putExtended(out, at, false, value.size());
        out.insert(out.end(), value.begin(), value.end());
        last = number;
    }
    if (!payload.empty()) {
        out.push_back(PayloadMarker);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

}  // namespace nc
