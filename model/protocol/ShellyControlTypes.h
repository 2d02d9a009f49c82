#pragma once
// The Shelly channel of the control packet: requests that the device control server turns into
// HTTP calls to Shelly relays, dimmers and roller shutters, and their responses, overlaid on the
// same 584 bytes. Integer is 32-bit signed, Double IEEE 754 binary64, both little-endian.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/protocol/ControlHookTypes.h"
#include "model/protocol/WiFiTypes.h"
#include "model/protocol/WireFields.h"

namespace nc {

enum TShellyRequestType : uint8_t {
    srqListDevices = 0,
    srqPollStatus = 1,
    srqReboot = 2,
    srqGetFirmwareVersion = 3,
    srqCustomCommand = 4,
    srqTurnOn = 5,
    srqTurnOff = 6,
    srqToggle = 7,
    srqSetAutoOff = 8,
    srqCurtainOpen = 9,
    srqCurtainClose = 10,
    srqCurtainStop = 11,
    srqCurtainPosition = 12,
    srqCurtainCalibrate = 13,
    srqDim = 14,
    srqSetDimRate = 15,
};
enum TShellyResponseType : uint8_t {
    srpListDevicesResponse = 0,
    srpGetFirmwareVersionResponse = 1,
    srpCustomCommandResponse = 2,
    srpACK = 3,
    srpNAK = 4,
};

struct TShellyListDevicesRequest {
    int32_t LastSeenSeconds = 0;  // only devices heard from within this many seconds
    bool IncludeInstalled = false;  // include devices already in the database

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEI32{}, s.LastSeenSeconds);
        f(4, wire::Bool8{}, s.IncludeInstalled);
    }
};
static_assert(wire::SizeOf<TShellyListDevicesRequest> == 5);

struct TShellySetAutoOffRequest {
    int32_t ValueSeconds = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEI32{}, s.ValueSeconds);
    }
};
static_assert(wire::SizeOf<TShellySetAutoOffRequest> == 4);

struct TShellyCurtainPositionRequest {
    int32_t Position = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEI32{}, s.Position);
    }
};
static_assert(wire::SizeOf<TShellyCurtainPositionRequest> == 4);

struct TShellyDimRequest {
    int32_t DimValue = 0;  // 0 to 100

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEI32{}, s.DimValue);
    }
};
static_assert(wire::SizeOf<TShellyDimRequest> == 4);

struct TShellySetDimRateRequest {
    double ValueSeconds = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEF64{}, s.ValueSeconds);
    }
};
static_assert(wire::SizeOf<TShellySetDimRateRequest> == 8);

struct TShellyCustomCommandRequest {
    std::array<uint8_t, 501> Query{};  // the HTTP path and query, UTF-8, zero-padded; 501 bytes leave no terminator

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<501>{}, s.Query);
    }
};
static_assert(wire::SizeOf<TShellyCustomCommandRequest> == 501);

struct TShellyNAKResponse {
    std::array<char16_t, 256> Msg{};  // UTF-16, at most 254 characters, zero-terminated

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Array<wire::LEChar16, 256>{}, s.Msg);
    }
};
static_assert(wire::SizeOf<TShellyNAKResponse> == 512);

// One entry of a device list.
struct TShellyDeviceEntry {
    TMACAddress MAC{};  // all zero ends the list
    std::array<uint8_t, 20> DeviceModel{};  // 8-bit text, zero-padded

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<6>{}, s.MAC);
        f(6, wire::ByteArray<20>{}, s.DeviceModel);
    }
};
static_assert(wire::SizeOf<TShellyDeviceEntry> == 26);

struct TShellyListDevicesResponse {
    std::array<TShellyDeviceEntry, 22> Entries{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Array<wire::Record<TShellyDeviceEntry>, 22>{}, s.Entries);
    }
};
static_assert(wire::SizeOf<TShellyListDevicesResponse> == 572);

struct TShellyGetFirmwareVersionResponse {
    std::array<uint8_t, 102> CurrentVersion{};  // 8-bit text, zero-terminated
    std::array<uint8_t, 102> LatestVersion{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<102>{}, s.CurrentVersion);
        f(102, wire::ByteArray<102>{}, s.LatestVersion);
    }
};
static_assert(wire::SizeOf<TShellyGetFirmwareVersionResponse> == 204);

struct TShellyCustomCommandResponse {
    std::array<uint8_t, 501> ResponseData{};  // the device's reply body, UTF-8, at most 500 bytes, zero-terminated

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<501>{}, s.ResponseData);
    }
};
static_assert(wire::SizeOf<TShellyCustomCommandResponse> == 501);

// ListDevices, SetAutoOff, CurtainPosition, Dim, SetDimRate or CustomCommand; the other request
// types carry no data.
using TShellyRequestArm = wire::Union<TShellyListDevicesRequest, TShellySetAutoOffRequest, TShellyCurtainPositionRequest,
                                      TShellyDimRequest, TShellySetDimRateRequest, TShellyCustomCommandRequest>;
struct TShellyRequest {
    int32_t Sequence = 0;  // 1 to 2147483646, random per request; the response repeats it
    TMACAddress MAC{};     // the device; all zero for srqListDevices
    uint8_t EndpointNumber = 0;  // the device's relay, light or roller channel
    TShellyRequestType RequestType = srqListDevices;
    TShellyRequestArm Request{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEI32{}, s.Sequence);
        f(4, wire::ByteArray<6>{}, s.MAC);
        f(10, wire::U8{}, s.EndpointNumber);
        f(11, wire::Enum8<TShellyRequestType>{}, s.RequestType);
        f(12, wire::Record<TShellyRequestArm>{}, s.Request);
    }
};
static_assert(wire::SizeOf<TShellyRequest> == 513);

using TShellyResponseArm = wire::Union<TShellyNAKResponse, TShellyListDevicesResponse,
                                       TShellyGetFirmwareVersionResponse, TShellyCustomCommandResponse>;
// Belongs to the outstanding request with the same MAC and Sequence.
struct TShellyResponse {
    int32_t Sequence = 0;
    TMACAddress MAC{};
    uint8_t EndpointNumber = 0;
    TShellyResponseType ResponseType = srpListDevicesResponse;
    TShellyResponseArm Response{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEI32{}, s.Sequence);
        f(4, wire::ByteArray<6>{}, s.MAC);
        f(10, wire::U8{}, s.EndpointNumber);
        f(11, wire::Enum8<TShellyResponseType>{}, s.ResponseType);
        f(12, wire::Record<TShellyResponseArm>{}, s.Response);
    }
};
static_assert(wire::SizeOf<TShellyResponse> == 584);

// The control packet's arm: a request or a response on the same bytes.
struct TShellyPacket : wire::Union<TShellyRequest, TShellyResponse> {
    static constexpr TControlPacketType Channel = cptShelly;
};
static_assert(wire::SizeOf<TShellyPacket> == 584);

TShellyRequest MakeShellyRequest(int32_t sequence, const TMACAddress& mac, uint8_t endpointNumber,
                                 TShellyRequestType requestType);
// srqCustomCommand with the query (UTF-8) in its 501 bytes; a longer query is refused (false,
// request unchanged) rather than cut, so it is never sent.
bool SetShellyCustomQuery(TShellyRequest& request, std::string_view query);

// A NAK's reason: at most its first 254 UTF-16 characters (a pair is never split), zero-terminated.
TShellyNAKResponse MakeShellyNAK(std::string_view message);
std::string ShellyNAKText(const TShellyNAKResponse& nak);

struct TShellyDevice {
    TMACAddress MAC{};
    std::string DeviceModel;  // UTF-8; on the wire at most 20 bytes of Windows-1252
    friend bool operator==(const TShellyDevice&, const TShellyDevice&) = default;
};
// At most the first 22 devices; a shorter list ends at an all-zero entry.
TShellyListDevicesResponse MakeShellyDeviceList(std::span<const TShellyDevice> devices);
// The devices up to the first all-zero MAC, at most 22.
std::vector<TShellyDevice> ReadShellyDeviceList(const TShellyListDevicesResponse& list);

// Version texts of at most 101 bytes each, zero-terminated.
TShellyGetFirmwareVersionResponse MakeShellyFirmwareVersions(std::string_view current, std::string_view latest);
// The reply body, at most its first 500 bytes (a character is never split), zero-terminated.
TShellyCustomCommandResponse MakeShellyCustomResponse(std::string_view body);

}  // namespace nc
