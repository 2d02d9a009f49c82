#pragma once
// The generic IP channel of the control packet: requests for the control extensions of other
// makers' devices (thermostats; an audio player interface is declared), addressed by the data
// model's endpoint identifier, and their responses, overlaid on the same 507 bytes. Integer is
// 32-bit signed, Double IEEE 754 binary64, TOleEnum 32-bit unsigned, all little-endian.
#include <array>
#include <cstdint>
#include <string_view>

#include "model/protocol/ControlHookTypes.h"
#include "model/protocol/WireFields.h"

namespace nc {

enum TGenericRequestType : uint8_t { grThermostat = 0, grAudioPlayer = 1 };
enum TGenericResponseType : uint8_t { grsOk = 0, grsError = 1, grsAudioPlayer = 2 };
enum TGenericThermostatRequestType : uint8_t {
    gtThermostatSetMode = 0,
    gtThermostatSetFanMode = 1,
    gtThermostatSetDesiredTemp = 2,
};
enum TGenericAudioPlayerRequestType : uint8_t {
    gpAudioPlayerPlay = 0,
    gpAudioPlayerPause = 1,
    gpAudioPlayerStop = 2,
    gpAudioPlayerNext = 3,
    gpAudioPlayerPrevious = 4,
    gpAudioPlayerSetTrackURI = 5,
    gpAudioPlayerQueueURI = 6,
    gpAudioPlayerReplaceURI = 7,
    gpAudioPlayerStateRequest = 8,
    gpAudioPlayerSetVolume = 9,
    gpAudioPlayerSetBass = 10,
    gpAudioPlayerSetMid = 11,
    gpAudioPlayerSetTreble = 12,
    gpAudioPlayerMute = 13,
    gpAudioPlayerUnmute = 14,
};

struct TGenericThermostatSetModeRequest {
    uint32_t Mode = 0;  // the data model's thermostat mode

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE32{}, s.Mode);
    }
};
static_assert(wire::SizeOf<TGenericThermostatSetModeRequest> == 4);

struct TGenericThermostatSetFanModeRequest {
    uint32_t FanMode = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE32{}, s.FanMode);
    }
};
static_assert(wire::SizeOf<TGenericThermostatSetFanModeRequest> == 4);

struct TGenericThermostatDesiredTempRequest {
    double DesiredTemperature = 0;  // degrees Celsius

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEF64{}, s.DesiredTemperature);
    }
};
static_assert(wire::SizeOf<TGenericThermostatDesiredTempRequest> == 8);

struct TGenericAudioPlayerURI {
    std::array<uint8_t, 500> URI{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<500>{}, s.URI);
    }
};
static_assert(wire::SizeOf<TGenericAudioPlayerURI> == 500);

struct TGenericAudioPlayerStateRequest {
    std::array<uint8_t, 500> ResponseFileName{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<500>{}, s.ResponseFileName);
    }
};
static_assert(wire::SizeOf<TGenericAudioPlayerStateRequest> == 500);

struct TGenericAudioPlayerLevel {
    int32_t Level = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LEI32{}, s.Level);
    }
};
static_assert(wire::SizeOf<TGenericAudioPlayerLevel> == 4);

using TGenericThermostatArm = wire::Union<TGenericThermostatSetModeRequest, TGenericThermostatSetFanModeRequest,
                                          TGenericThermostatDesiredTempRequest>;
struct TGenericThermostatRequest {
    TGenericThermostatRequestType RequestType = gtThermostatSetMode;
    TGenericThermostatArm Request{};  // ThermostatSetMode, ThermostatSetFanMode or ThermostatSetDesiredTemp

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Enum8<TGenericThermostatRequestType>{}, s.RequestType);
        f(1, wire::Record<TGenericThermostatArm>{}, s.Request);
    }
};
static_assert(wire::SizeOf<TGenericThermostatRequest> == 9);

// SetTrackURI, QueueURI and ReplaceURI carry a TGenericAudioPlayerURI; SetVolume, SetBass, SetMid
// and SetTreble a TGenericAudioPlayerLevel; play, pause, stop, next, previous, mute and unmute nothing.
using TGenericAudioPlayerArm =
    wire::Union<TGenericAudioPlayerURI, TGenericAudioPlayerStateRequest, TGenericAudioPlayerLevel>;
struct TGenericAudioPlayerRequest {
    TGenericAudioPlayerRequestType RequestType = gpAudioPlayerPlay;
    TGenericAudioPlayerArm Request{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Enum8<TGenericAudioPlayerRequestType>{}, s.RequestType);
        f(1, wire::Record<TGenericAudioPlayerArm>{}, s.Request);
    }
};
static_assert(wire::SizeOf<TGenericAudioPlayerRequest> == 501);

using TGenericRequestArm = wire::Union<TGenericThermostatRequest, TGenericAudioPlayerRequest>;
struct TGenericRequest {
    uint8_t Sequence = 0;    // 1 to 255, random per request; the response repeats it
    int32_t EndpointID = 0;  // the data model's endpoint
    TGenericRequestType RequestType = grThermostat;
    TGenericRequestArm Request{};  // Thermostat or AudioPlayer

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Sequence);
        f(1, wire::LEI32{}, s.EndpointID);
        f(5, wire::Enum8<TGenericRequestType>{}, s.RequestType);
        f(6, wire::Record<TGenericRequestArm>{}, s.Request);
    }
};
static_assert(wire::SizeOf<TGenericRequest> == 507);

// Belongs to the outstanding request with the same EndpointID and Sequence.
struct TGenericResponse {
    uint8_t Sequence = 0;
    int32_t EndpointID = 0;
    TGenericResponseType ResponseType = grsOk;
    std::array<uint8_t, 500> ErrorMessage{};  // with grsError: UTF-8, zero-terminated when shorter

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Sequence);
        f(1, wire::LEI32{}, s.EndpointID);
        f(5, wire::Enum8<TGenericResponseType>{}, s.ResponseType);
        f(6, wire::ByteArray<500>{}, s.ErrorMessage);
    }
};
static_assert(wire::SizeOf<TGenericResponse> == 506);

// The control packet's arm: a request or a response on the same bytes.
struct TGenericPacket : wire::Union<TGenericRequest, TGenericResponse> {
    static constexpr TControlPacketType Channel = cptGeneric;
};
static_assert(wire::SizeOf<TGenericPacket> == 507);

// Thermostat requests; the thermostat request type and its value follow the request type.
TGenericRequest MakeGenericThermostatSetMode(uint8_t sequence, int32_t endpointID, uint32_t mode);
TGenericRequest MakeGenericThermostatSetFanMode(uint8_t sequence, int32_t endpointID, uint32_t fanMode);
TGenericRequest MakeGenericThermostatSetDesiredTemp(uint8_t sequence, int32_t endpointID, double degreesC);
// A response; an error text longer than the field keeps its first characters that fit.
TGenericResponse MakeGenericResponse(uint8_t sequence, int32_t endpointID, TGenericResponseType type,
                                     std::string_view errorMessage = {});

}  // namespace nc
