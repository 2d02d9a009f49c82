/*
 * Turns device commands into packets of the maker's IP protocol and, for those sent to a single
 * device, waits for the answer. Such a command goes through sendWithAnswer, which takes the
 * device's turn, sends up to three times and records in FOutstandingCommand what it waits for.
 * Receive gets the incoming packets, completes that record when one matches and hands every packet
 * on to the parent's listener. One record serves the whole hook, so it can wait for only one
 * answer at a time. Broadcasts skip the turn and the wait, and their result says only whether the
 * packets were sent.
 */
#include "dbserver/control/NidoraIPHook.h"

#include <fmt/printf.h>

#include <algorithm>

#include "dbserver/control/ControlHook.h"
#include "platform/Codepage.h"
#include "platform/Exception.h"

namespace nc {

namespace {
// Two bytes of type and count leave 144 for the entries. NidoraIPDeviceScenes times the encoded
// size of an entry must stay within that, since scenesData writes by offset.
inline constexpr size_t ScenesDataLength = 146;
inline constexpr size_t SceneSchedulesDataLength = 145;
}  // namespace

// An answer belongs to the waiting command only if its sender, endpoint and sequence number all
// match. The first match wins: once Completed is set, a repeated answer no longer overwrites the
// response. The listener gets each packet, matched or not.
void THook_NidoraIP::Receive(const THACommand& packet, int dataLen) {
    TNidoraIPOutstandingCommand& o = FOutstandingCommand;
    if (o.Waiting && !o.Completed && SameMACAddress(packet.Header.SourceMAC, o.MAC) &&
        packet.Header.SourceEndpoint == o.EndpointID && packet.Header.SequenceNumber == o.Sequence) {
        o.Response = packet;
        o.ResponseDataLen = dataLen;
        o.Completed = true;
    }
    if (FParent.OnNidoraIPMessage()) FParent.OnNidoraIPMessage()(FParent, packet, dataLen);
}

namespace {

// A command's place in its device's line (see TControlHookShared): switching, dimming and a
// curtain's moves take the place of those still waiting to do the same to the endpoint.
TControlHookShared::TTurnRequest turnOf(const THACommandHeader& header) {
    using S = TControlHookShared;
    // Sets and Replaces start at 0, so a command not named below replaces nothing that waits.
    S::TTurnRequest r{{MACKey(header.DestinationMAC), TDeviceKind::NidoraIP}, header.DestinationEndpoint, 0, 0};
    switch (header.CommandID) {
        case nidoraip::TURN_ON:
        case nidoraip::TURN_OFF: r.Sets = r.Replaces = S::SetsPower; break;
        // A dim also makes a waiting on or off pointless, so it replaces both kinds. The reverse
        // does not hold: on and off name only SetsPower, so a waiting dim keeps its place.
        case nidoraip::DIM: r.Sets = S::SetsLevel, r.Replaces = S::SetsPower | S::SetsLevel; break;
        case nidoraip::CURTAIN_STOP:
        case nidoraip::CURTAIN_UP:
        case nidoraip::CURTAIN_DOWN:
        case nidoraip::CURTAIN_POSITION:
        case nidoraip::CURTAIN_UP_STOP:
        case nidoraip::CURTAIN_DOWN_STOP: r.Sets = r.Replaces = S::SetsCurtain; break;
        // Toggles and curtain steps end up here on purpose of their effect: each builds on the
        // state before it, so dropping one would change the outcome.
        default: break;
    }
    return r;
}

}  // namespace

// Returns true with the answer, whatever its command ID, so callers must check whether it is an
// ACK, a NAK or data. False means that the turn was not granted or that no attempt was answered.
// The turn is held until the function returns.
bool THook_NidoraIP::sendWithAnswer(TNidoraIPWrapper& request, THACommand& answer) {
    TDeviceTurn turn(FParent.Shared(), FParent.Clock(), turnOf(request.Packet.Header),
                     MACAddressToStr(request.Packet.Header.DestinationMAC));
    if (!turn) return false;
    // Numbered once for all attempts, so a late answer to the first sending still matches during
    // the second or third wait.
    request.Packet.Header.SequenceNumber = FParent.Shared().NextNidoraIP();
    TNidoraIPOutstandingCommand& o = FOutstandingCommand;
    // Milliseconds for each attempt: an unresponsive device holds its turn for up to 10 seconds.
    const int waits[] = {3000, 3000, 4000};
    for (int wait : waits) {
        // A failed send uses up its attempt without waiting.
        if (!FParent.SendNidoraIPPacket(request.Packet, request.Len)) continue;
        o.MAC = request.Packet.Header.DestinationMAC;
        o.Sequence = request.Packet.Header.SequenceNumber;
        o.EndpointID = request.Packet.Header.DestinationEndpoint;
        o.Completed = false;
        // Set last, once the fields Receive compares are those of this command.
        o.Waiting = true;
        bool done = false;
        try {
            done = FParent.WaitFor(wait, [&o] { return o.Completed; });
        } catch (...) {
            // The record outlives this call, so it must not stay marked as waiting when the wait
            // is broken off.
            o.Waiting = o.Completed = false;
            throw;
        }
        o.Waiting = o.Completed = false;
        if (done) {
            answer = o.Response;
            return true;
        }
    }
    FParent.Shared().TryUnanswered(turn.Device());
    return false;
}

// The sequence number 0 is a placeholder that sendWithAnswer replaces. An answer other than ACK
// gives false at once, without another attempt.
bool THook_NidoraIP::command(const TMACAddress& address, int endpoint, uint8_t commandID,
                             std::span<const uint8_t> data) {
    auto request = MakeHARequestBytes(address, 0, uint8_t(endpoint), commandID, data);
    THACommand answer;
    return sendWithAnswer(*request, answer) && answer.Header.CommandID == nidoraip::ACK;
}

// A broadcast takes its own sequence number, as it does not pass through sendWithAnswer. Devices'
// replies match no waiting command and reach the program through the listener in Receive.
bool THook_NidoraIP::JoinEnumerateAll() {
    const uint8_t data[] = {nidoraip::join::ENUMERATE_ALL};
    auto request = MakeHARequestBytes(BroadcastMACAddress, FParent.Shared().NextNidoraIP(), 0, nidoraip::JOIN, data);
    return FParent.SendNidoraIPPacket(request->Packet, request->Len);
}

// Commands for the device as a whole go to endpoint 0.
bool THook_NidoraIP::Reboot(const TMACAddress& address) { return command(address, 0, nidoraip::REBOOT); }

bool THook_NidoraIP::GetFirmwareVersion(const TMACAddress& address, std::string& firmwareVersion) {
    TNidoraIPWrapper request = MakeHARequest(address, 0, 0, nidoraip::GET_VERSION);
    THACommand answer;
    if (!sendWithAnswer(request, answer) || answer.Header.CommandID != nidoraip::VERSION) return false;
    // The length comes from outside the answer itself and is read from the record, which keeps it
    // until the next matched answer. It is limited because first() must not be asked for more
    // bytes than the span has.
    const int n = std::clamp(FOutstandingCommand.ResponseDataLen, 0, int(NidoraIPDataCapacity));
    firmwareVersion = wire::AnsiFieldText(std::span<const uint8_t>(answer.RawData.Bytes).first(size_t(n)));
    return true;
}

bool THook_NidoraIP::UpdateFirmware(const TMACAddress& address, const std::string& firmwareURL) {
    const std::string url = Utf8ToAnsi(firmwareURL);
    // Measured after the conversion, since those are the bytes sent. A URL of exactly the capacity
    // still fits; a longer one raises instead of being cut to a different address.
    if (url.size() > NidoraIPDataCapacity)
        throw Exception(fmt::sprintf("The firmware URL is longer than %d characters", int(NidoraIPDataCapacity)));
    return command(address, 0, nidoraip::UPGRADE,
                   std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(url.data()), url.size()));
}

bool THook_NidoraIP::SwitchOn(const TMACAddress& address, int endpoint) {
    return command(address, endpoint, nidoraip::TURN_ON);
}
bool THook_NidoraIP::SwitchOff(const TMACAddress& address, int endpoint) {
    return command(address, endpoint, nidoraip::TURN_OFF);
}
bool THook_NidoraIP::Toggle(const TMACAddress& address, int endpoint) {
    return command(address, endpoint, nidoraip::TOGGLE);
}
bool THook_NidoraIP::SetAutoOff(const TMACAddress& address, int endpoint, int value) {
    const int v = std::clamp(value, 0, 0xFFFF);
    // Low byte first: 300 is 0x012C and goes out as 0x2C, 0x01.
    const uint8_t data[] = {uint8_t(v), uint8_t(v >> 8)};
    return command(address, endpoint, nidoraip::SET_AUTO_OFF, data);
}
bool THook_NidoraIP::Dim(const TMACAddress& address, int endpoint, int value) {
    const uint8_t data[] = {uint8_t(std::clamp(value, 0, 100))};
    return command(address, endpoint, nidoraip::DIM, data);
}
bool THook_NidoraIP::SetFadeRate(const TMACAddress& address, int endpoint, int value) {
    const uint8_t data[] = {uint8_t(std::clamp(value, 0, 255))};
    return command(address, endpoint, nidoraip::SET_FADE_RATE, data);
}
bool THook_NidoraIP::CurtainMove(const TMACAddress& address, int endpoint, bool moveUp) {
    return command(address, endpoint, moveUp ? nidoraip::CURTAIN_UP : nidoraip::CURTAIN_DOWN);
}
bool THook_NidoraIP::CurtainMoveOrStop(const TMACAddress& address, int endpoint, bool moveUp) {
    return command(address, endpoint, moveUp ? nidoraip::CURTAIN_UP_STOP : nidoraip::CURTAIN_DOWN_STOP);
}
bool THook_NidoraIP::CurtainMoveToPosition(const TMACAddress& address, int endpoint, int position) {
    const uint8_t data[] = {uint8_t(std::clamp(position, 0, 100))};
    return command(address, endpoint, nidoraip::CURTAIN_POSITION, data);
}
bool THook_NidoraIP::CurtainStep(const TMACAddress& address, int endpoint, int delta) {
    // The size and the direction travel apart: -30 becomes a step down of 30, 250 a step up of
    // 100, and 0 a step up of 0.
    const uint8_t data[] = {uint8_t(std::min(std::abs(delta), 100))};
    return command(address, endpoint, delta < 0 ? nidoraip::CURTAIN_STEP_DOWN : nidoraip::CURTAIN_STEP_UP, data);
}
bool THook_NidoraIP::CurtainStop(const TMACAddress& address, int endpoint) {
    return command(address, endpoint, nidoraip::CURTAIN_STOP);
}

bool THook_NidoraIP::ThermostatSet(const TMACAddress& address, int endpoint, int mode, int fanMode,
                                   double desiredTempC, int flags) {
    TNidoraIPWrapper request =
        MakeHARequest(address, 0, uint8_t(endpoint), nidoraip::HVAC_SET_MODE, MakeHVACSetMode(mode, fanMode, flags, desiredTempC));
    THACommand answer;
    return sendWithAnswer(request, answer) && answer.Header.CommandID == nidoraip::ACK;
}
bool THook_NidoraIP::ThermostatSetMode(const TMACAddress& address, int endpoint, int mode) {
    // 255 and -32768 mark what stays as it is, so mode 2 is sent as 2, 255, -32768, 255. The next
    // two methods do the same for their own setting.
    return ThermostatSet(address, endpoint, mode, 255, -32768, 255);
}
bool THook_NidoraIP::ThermostatSetFanMode(const TMACAddress& address, int endpoint, int fanMode) {
    return ThermostatSet(address, endpoint, 255, fanMode, -32768, 255);
}
bool THook_NidoraIP::ThermostatSetDesiredTemp(const TMACAddress& address, int endpoint, double desiredTempC) {
    return ThermostatSet(address, endpoint, 255, 255, desiredTempC, 255);
}

namespace {
template <class Entry>
std::vector<uint8_t> scenesData(uint8_t sceneType, const std::vector<Entry>& scenes) {
    // The block has its full length however few scenes there are; unused entries stay zero.
    std::vector<uint8_t> data(ScenesDataLength, 0);
    // The count written and the entries encoded share this limit, which also keeps the writes
    // inside the block.
    const size_t count = std::min(scenes.size(), NidoraIPDeviceScenes);
    data[0] = sceneType;
    data[1] = uint8_t(count);
    for (size_t i = 0; i < count; ++i) wire::EncodeAt(scenes[i], data.data() + 2 + i * wire::SizeOf<Entry>);
    return data;
}
}  // namespace

bool THook_NidoraIP::ScenesSetLight(const TMACAddress& address, int endpoint, const TLightScenes& scenes) {
    // Type 1 goes with light entries and type 3, below, with curtain entries; type and entry
    // layout must change together.
    return command(address, endpoint, nidoraip::SET_SCENES, scenesData(1, scenes));
}
bool THook_NidoraIP::ScenesSetCurtain(const TMACAddress& address, int endpoint, const TCurtainScenes& scenes) {
    return command(address, endpoint, nidoraip::SET_SCENES, scenesData(3, scenes));
}
bool THook_NidoraIP::ScenesClearSchedules(const TMACAddress& address, int endpoint) {
    const std::vector<uint8_t> data(SceneSchedulesDataLength, 0);
    return command(address, endpoint, nidoraip::SET_SCENE_SCHEDULES, data);
}

bool THook_NidoraIP::ScenesActivate(int sceneAddress) {
    t_HACommand_ActivateScene scene;
    scene.SceneID = uint32_t(sceneAddress);
    scene.Radius = 1;
    TNidoraIPWrapper request =
        MakeHARequest(BroadcastMACAddress, FParent.Shared().NextNidoraIP(), 0, nidoraip::ACTIVATE_SCENE, scene);
    // Nobody acknowledges a broadcast, so the same packet, with the same sequence number, goes out
    // twice. The results are kept apart so that the second is sent even if the first fails.
    const bool first = FParent.SendNidoraIPPacket(request.Packet, request.Len);
    const bool second = FParent.SendNidoraIPPacket(request.Packet, request.Len);
    return first && second;
}

bool THook_NidoraIP::CustomCommand(const TMACAddress& address, uint8_t endpoint, uint8_t subCommand,
                                   const std::vector<uint8_t>& data) {
    // The sub-command takes the first data byte, which leaves one less than the capacity for the
    // caller.
    if (data.size() + 1 > NidoraIPDataCapacity)
        throw Exception(fmt::sprintf("The custom command's data is longer than %d bytes", int(NidoraIPDataCapacity - 1)));
    std::vector<uint8_t> bytes{subCommand};
    bytes.insert(bytes.end(), data.begin(), data.end());
    auto request = MakeHARequestBytes(address, 0, endpoint, nidoraip::CUSTOM_COMMAND, bytes);
    THACommand answer;
    // Any answer but a NAK counts as success, since a custom command may be answered with
    // something other than a plain ACK.
    return sendWithAnswer(*request, answer) && answer.Header.CommandID != nidoraip::NAK;
}

}  // namespace nc
