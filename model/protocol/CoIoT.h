#pragma once
// CoIoT: the CoAP datagrams (RFC 7252 framing) that Shelly devices multicast to 224.0.1.187, port
// 5683, whenever their state changes. The controller reads only the announcement's header and two
// options: the device's global id and a serial number that moves with every change. The payload
// (the device's readings in a JSON form of its own) is not read: a change is fetched over HTTP.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/protocol/WireFields.h"

namespace nc {

inline constexpr uint16_t CoIoTPort = 5683;
inline constexpr const char* CoIoTGroup = "224.0.1.187";
inline constexpr uint8_t CoIoTStatusCode = 30;  // the devices' own code for a status announcement
inline constexpr int CoIoTGlobalIDOption = 3332;
inline constexpr int CoIoTSerialOption = 3420;
// Global ids are short printable texts ("SHSW-1#A1B2C3#1"); anything longer is not a device's.
inline constexpr size_t CoIoTMaxGlobalID = 64;

// The fixed four bytes that begin every CoAP message.
struct TCoAPHeader {
    uint8_t VersionTypeTokenLength = 0;  // version (bits 7-6), type (5-4), token length (3-0)
    uint8_t Code = 0;
    uint16_t MessageID = 0;

    uint8_t Version() const { return VersionTypeTokenLength >> 6; }
    uint8_t Type() const { return (VersionTypeTokenLength >> 4) & 3; }  // 0 confirmable, 1 non-confirmable
    uint8_t TokenLength() const { return VersionTypeTokenLength & 0x0F; }

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.VersionTypeTokenLength);
        f(1, wire::U8{}, s.Code);
        f(2, wire::BE16{}, s.MessageID);
    }
};
static_assert(wire::SizeOf<TCoAPHeader> == 4);

struct TCoAPOption {
    int OptionID = 0;
    std::string Value;  // 8-bit bytes as sent
    friend bool operator==(const TCoAPOption&, const TCoAPOption&) = default;
};

// The options of a CoAP message after its header and token, in order, up to the payload marker
// (0xFF), an option byte with the reserved nibble 15, or the end of the datagram; an option whose
// length runs past the end ends the list without it. Option numbers are the running sums of the
// deltas.
std::vector<TCoAPOption> ReadCoAPOptions(std::span<const uint8_t> datagram);

struct TCoIoTAnnouncement {
    std::string ShellyID;  // the global id, option 3332
    uint16_t Serial = 0;   // option 3420: first byte + 256 × second
};

// True for a CoIoT status announcement: version 1, non-confirmable, code 30, a global id of 1 to
// CoIoTMaxGlobalID printable ASCII characters and a serial of exactly two bytes.
bool ParseCoIoTAnnouncement(std::span<const uint8_t> datagram, TCoIoTAnnouncement& announcement);

// The datagram a device sends: header (non-confirmable, code 30, no token), the global id, the
// serial and the payload after the marker (none when empty). For tests and the simulator's checks.
std::vector<uint8_t> MakeCoIoTAnnouncement(uint16_t messageID, const std::string& shellyID, uint16_t serial,
                                           const std::string& payload = {});

}  // namespace nc
