#include "dbserver/control/ZigBeeHook.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>

#include "dbserver/control/ControlHook.h"
#include "model/protocol/Nidora.h"
#include "platform/Codepage.h"
#include "platform/Exception.h"

namespace nc {

namespace {

inline constexpr uint8_t ZCLReadAttributes = 0x00;
inline constexpr uint8_t ZCLWriteAttributes = 0x02;
inline constexpr uint8_t ZCLWriteAttributesResponse = 0x04;
inline constexpr uint8_t ZCLConfigureReporting = 0x06;
inline constexpr uint8_t ZCLConfigureReportingResponse = 0x07;
inline constexpr uint8_t ZCLDefaultResponse = 0x0B;
inline constexpr uint8_t ZCLStatusUnanswered = 255;

void putLE16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putAddress(std::vector<uint8_t>& out, const T802154Address& address) {
    const T802154Address reversed = Reverse802154Address(address);
    out.insert(out.end(), reversed.begin(), reversed.end());
}

std::span<const uint8_t> payloadOf(const TZigBeePacket& p) {
    return p.Payload().value_or(std::span<const uint8_t>(p.RawPayload.Bytes).first(0));
}

// The status a ZCL answer carries: the first byte of its command payload, or the status of a
// Default Response (which follows the command it answers).
int zclAnswerStatus(const TZigBeePacket& answer) {
    auto payload = payloadOf(answer);
    if (payload.size() >= 5 && payload[2] == ZCLDefaultResponse && (payload[0] & 0x03) == ZCLFrameProfileWide)
        return payload[4];
    if (payload.size() < 4) return ZCLStatusUnanswered;
    return payload[3];
}

int zclAnswerCommand(const TZigBeePacket& answer) {
    auto payload = payloadOf(answer);
    return payload.size() >= 3 ? payload[2] : -1;
}

}  // namespace

TCommandSet CommandSet(std::initializer_list<uint8_t> commands) {
    TCommandSet set;
    for (uint8_t c : commands) set.set(c);
    return set;
}

THook_ZigBee::THook_ZigBee(TBaseControlHook& parent) : FParent(parent) {}

// ---- receiving ------------------------------------------------------------------------------------

void THook_ZigBee::Receive(const TZigBeePacket& packet) {
    TZigBeeOutstandingCommand& o = FOutstandingCommand;
    const bool pending = o.Status == ocsPendingNidora || o.Status == ocsPendingZCL || o.Status == ocsPendingZDO;
    if (pending && Same802154Address(packet.Address, o.Address)) {
        bool matched = false;
        auto payload = payloadOf(packet);
        if (packet.ProfileID == NidoraProfileID && packet.ClusterID == NidoraClusterID) {
            size_t dataLength = 0;
            auto n = NidoraZBPacketOf(packet, dataLength);
            matched = o.Status == ocsPendingNidora && n && o.ExpectedCommands.test(n->Command) &&
                      n->SequenceNumber == o.TrxSequenceNumber;
        } else if (o.Status == ocsPendingZCL) {
            matched = packet.ProfileID == o.ProfileID && payload.size() >= 3 && payload[1] == o.TrxSequenceNumber;
        } else if (o.Status == ocsPendingZDO) {
            matched = packet.ProfileID == ZDOProfileID && payload.size() >= 1 && payload[0] == o.TrxSequenceNumber;
        }
        if (matched) {
            o.Response = packet;
            o.Status = ocsDone;
        }
    }
    if (FParent.OnZigBeeMessage()) FParent.OnZigBeeMessage()(FParent, packet);
}

// Records what the answer must match and waits for it; the request is forgotten either way.
bool THook_ZigBee::awaitAnswer(TZigBeeOutstandingCommandStatus status, const T802154Address& address, uint8_t sequence,
                               uint16_t profileID, int timeoutMs) {
    FOutstandingCommand.Status = status;
    FOutstandingCommand.Address = address;
    FOutstandingCommand.TrxSequenceNumber = sequence;
    FOutstandingCommand.ProfileID = profileID;
    struct TForget {
        TZigBeeOutstandingCommand& Command;
        ~TForget() { Command.Status = ocsNone; }
    } forget{FOutstandingCommand};
    return FParent.WaitFor(timeoutMs, [this] { return FOutstandingCommand.Status == ocsDone; });
}

// ---- the maker's protocol -----------------------------------------------------------------------

TZigBeePacket THook_ZigBee::CreateEmptyNidoraPacket(const T802154Address& address, int destinationEndpoint) const {
    TZigBeePacket p{};
    p.Address = address;
    p.SourceEndpoint = 0;
    p.DestinationEndpoint = uint8_t(destinationEndpoint);
    p.ClusterID = NidoraClusterID;
    p.ProfileID = NidoraProfileID;
    return p;
}

bool THook_ZigBee::Nidora_SendPacket(TZigBeePacket& packet) {
    FNidoraSequence = controlseq::NextNidoraZB();
    return Nidora_SendPacketNoSequenceIncrement(packet);
}

bool THook_ZigBee::Nidora_SendPacketNoSequenceIncrement(TZigBeePacket& packet) {
    packet.RawPayload.Bytes[0] = FNidoraSequence;
    return FParent.SendZigBeePacket(packet);
}

bool THook_ZigBee::Nidora_WaitForResponse(const T802154Address& address, int timeoutMs,
                                          const TCommandSet& validResponses, TZigBeePacket& packet) {
    FOutstandingCommand.ExpectedCommands = validResponses;
    if (!awaitAnswer(ocsPendingNidora, address, FNidoraSequence, NidoraProfileID, timeoutMs)) return false;
    packet = FOutstandingCommand.Response;
    return true;
}

bool THook_ZigBee::Nidora_SendPacketACK(TZigBeePacket& packet) {
    for (int series = 0; series < 2; ++series) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const bool sent = attempt == 0 ? Nidora_SendPacket(packet) : Nidora_SendPacketNoSequenceIncrement(packet);
            if (!sent) continue;
            TZigBeePacket answer;
            if (Nidora_WaitForResponse(packet.Address, 2000, CommandSet({nidorazb::ACK, nidorazb::NAK}), answer))
                return answer.RawPayload.Bytes[1] == nidorazb::ACK;
        }
    }
    return false;
}

bool THook_ZigBee::nidoraCommand(const T802154Address& address, int endpoint, uint8_t command,
                                 std::initializer_list<uint8_t> data) {
    auto packet = MakeNidoraZBPacketBytes(address, uint8_t(endpoint), command,
                                          std::span<const uint8_t>(data.begin(), data.size()));
    return Nidora_SendPacketACK(*packet);
}

bool THook_ZigBee::Nidora_Turn(const T802154Address& address, int endpoint, bool turnOn) {
    return nidoraCommand(address, endpoint, turnOn ? nidorazb::TURN_ON : nidorazb::TURN_OFF);
}
bool THook_ZigBee::Nidora_Dim(const T802154Address& address, int endpoint, uint8_t dimValue) {
    return nidoraCommand(address, endpoint, nidorazb::DIM, {dimValue});
}
bool THook_ZigBee::Nidora_Toggle(const T802154Address& address, int endpoint) {
    return nidoraCommand(address, endpoint, nidorazb::TOGGLE);
}
bool THook_ZigBee::Nidora_DimStartEnd(const T802154Address& address, int endpoint, bool start) {
    return nidoraCommand(address, endpoint, start ? nidorazb::DIM_START : nidorazb::DIM_END);
}
bool THook_ZigBee::Nidora_DimStep(const T802154Address& address, int endpoint, int delta) {
    return nidoraCommand(address, endpoint, delta > 0 ? nidorazb::DIM_UP : nidorazb::DIM_DOWN,
                         {uint8_t(std::min(std::abs(delta), 255))});
}
bool THook_ZigBee::Nidora_HSVMoveHue(const T802154Address& address, int endpoint, uint8_t delay, uint8_t moveMode) {
    return nidoraCommand(address, endpoint, nidorazb::HSV_MOVE_HUE, {delay, moveMode});
}
bool THook_ZigBee::Nidora_HSVSet(const T802154Address& address, int endpoint, uint8_t hue, uint8_t saturation) {
    return nidoraCommand(address, endpoint, nidorazb::HSV_SET, {hue, saturation});
}
bool THook_ZigBee::Nidora_StopCurtain(const T802154Address& address, int endpoint) {
    return nidoraCommand(address, endpoint, nidorazb::CURTAIN_STOP);
}
bool THook_ZigBee::Nidora_MoveCurtain(const T802154Address& address, int endpoint, bool moveUp) {
    return nidoraCommand(address, endpoint, moveUp ? nidorazb::CURTAIN_UP : nidorazb::CURTAIN_DOWN);
}
bool THook_ZigBee::Nidora_MoveCurtainStep(const T802154Address& address, int endpoint, int delta) {
    return nidoraCommand(address, endpoint, delta > 0 ? nidorazb::CURTAIN_STEP_UP : nidorazb::CURTAIN_STEP_DOWN,
                         {uint8_t(std::min(std::abs(delta), 255))});
}
bool THook_ZigBee::Nidora_MoveCurtainToPosition(const T802154Address& address, int endpoint, uint8_t position) {
    return nidoraCommand(address, endpoint, nidorazb::CURTAIN_POSITION, {position});
}
bool THook_ZigBee::Nidora_MoveCurtainStop(const T802154Address& address, int endpoint, bool moveUp) {
    return nidoraCommand(address, endpoint, moveUp ? nidorazb::CURTAIN_UP_STOP : nidorazb::CURTAIN_DOWN_STOP);
}

bool THook_ZigBee::Nidora_PartitionArm(const T802154Address& address, int endpoint, int partition,
                                       const std::string& pin, bool stay) {
    if (Utf8ToAnsi(pin).size() > PartitionPINLength)
        throw Exception(fmt::sprintf("The PIN code is longer than %d characters", int(PartitionPINLength)));
    TZigBeePacket p = MakeNidoraZBPacket(
        address, uint8_t(endpoint), nidorazb::ALARM_CONTROLLER,
        MakeNidoraPartitionArm(stay ? nidorazb::AC_COMMAND_PARTITION_ARM_STAY : nidorazb::AC_COMMAND_PARTITION_ARM_AWAY,
                               uint8_t(partition), pin));
    return Nidora_SendPacketACK(p);
}

bool THook_ZigBee::Nidora_PartitionDisarm(const T802154Address& address, int endpoint, int partition,
                                          const std::string& pin) {
    if (Utf8ToAnsi(pin).size() > PartitionPINLength)
        throw Exception(fmt::sprintf("The PIN code is longer than %d characters", int(PartitionPINLength)));
    TZigBeePacket p =
        MakeNidoraZBPacket(address, uint8_t(endpoint), nidorazb::ALARM_CONTROLLER,
                           MakeNidoraPartitionArm(nidorazb::AC_COMMAND_PARTITION_DISARM, uint8_t(partition), pin));
    return Nidora_SendPacketACK(p);
}

void THook_ZigBee::Nidora_SendJoinEnumerate() {
    const uint8_t data[] = {nidorazb::join::ENUMERATE};
    auto p = MakeNidoraZBPacketBytes(ZigBeeBroadcastAddress, 0, nidorazb::JOIN, data);
    Nidora_SendPacket(*p);
}

bool THook_ZigBee::Nidora_JoinJoin(const T802154Address& address) {
    return nidoraCommand(address, 0, nidorazb::JOIN, {nidorazb::join::JOIN});
}

bool THook_ZigBee::Nidora_ConfigureDevice(const T802154Address& address, int pageNumber,
                                          const std::vector<uint8_t>& data) {
    auto p = MakeNidoraConfigurePacket(address, uint16_t(pageNumber), data);
    if (!p) throw Exception("The configuration data is longer than the packet holds (101 bytes)");
    return Nidora_SendPacketACK(*p);
}

bool THook_ZigBee::Nidora_Restart(const T802154Address& address) {
    return nidoraCommand(address, 0, nidorazb::REBOOT);
}
bool THook_ZigBee::Nidora_Leave(const T802154Address& address) { return nidoraCommand(address, 0, nidorazb::LEAVE); }

bool THook_ZigBee::Nidora_SetDimRate(const T802154Address& address, int endpoint, double seconds) {
    TZigBeePacket p = MakeNidoraZBPacket(address, uint8_t(endpoint), nidorazb::SET_DIM_RATE, NidoraSetDimRate(seconds));
    return Nidora_SendPacketACK(p);
}

bool THook_ZigBee::Nidora_SetAutoOff(const T802154Address& address, int endpoint, int seconds) {
    const int v = std::clamp(seconds, 0, 0xFFFF);
    return nidoraCommand(address, endpoint, nidorazb::SET_AUTO_OFF, {uint8_t(v / 256), uint8_t(v % 256)});
}

bool THook_ZigBee::Nidora_AddSceneLight(const T802154Address& address, int endpoint, uint8_t sceneID,
                                        uint8_t dimLevel) {
    return nidoraCommand(address, endpoint, nidorazb::LIGHT_ADD_SCENE, {sceneID, dimLevel});
}
bool THook_ZigBee::Nidora_ClearScenes(const T802154Address& address, int endpoint) {
    return nidoraCommand(address, endpoint, nidorazb::CLEAR_SCENES);
}
void THook_ZigBee::Nidora_SendActivateScene(int sceneID) {
    const uint8_t data[] = {uint8_t(sceneID)};
    auto p = MakeNidoraZBPacketBytes(ZigBeeBroadcastAddress, 0, nidorazb::ACTIVATE_SCENE, data);
    Nidora_SendPacket(*p);
}
bool THook_ZigBee::Nidora_AddSceneCurtain(const T802154Address& address, int endpoint, uint8_t sceneID,
                                          uint8_t position) {
    return nidoraCommand(address, endpoint, nidorazb::CURTAIN_ADD_SCENE, {sceneID, position});
}
bool THook_ZigBee::Nidora_AddSceneColorLight(const T802154Address& address, int endpoint, uint8_t sceneID, uint8_t hue,
                                             uint8_t saturation, uint8_t dimLevel, uint8_t hueDelay) {
    return nidoraCommand(address, endpoint, nidorazb::COLOR_LIGHT_ADD_SCENE, {sceneID, hue, saturation, dimLevel, hueDelay});
}

// A new sequence number with 300 ms, then the same with 600 and with 1000 ms.
bool THook_ZigBee::nidoraQuery(const T802154Address& address, uint8_t command, uint8_t answer, TZigBeePacket& reply) {
    TZigBeePacket p = MakeNidoraZBPacket(address, 0, command);
    const int waits[] = {300, 600, 1000};
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool sent = attempt == 0 ? Nidora_SendPacket(p) : Nidora_SendPacketNoSequenceIncrement(p);
        if (sent && Nidora_WaitForResponse(address, waits[attempt], CommandSet({answer}), reply)) return true;
    }
    return false;
}

bool THook_ZigBee::Nidora_GetFirmwareVersion(const T802154Address& address, std::string& firmwareVersion) {
    TZigBeePacket reply;
    if (!nidoraQuery(address, nidorazb::GET_VERSION, nidorazb::VERSION, reply)) return false;
    size_t dataLength = 0;
    auto n = NidoraZBPacketOf(reply, dataLength);
    firmwareVersion = wire::AnsiFieldText(std::span<const uint8_t>(n->RawData.Bytes).first(dataLength));
    return true;
}

bool THook_ZigBee::Nidora_GetSignal(const T802154Address& address, int& attenuation) {
    TZigBeePacket reply;
    if (!nidoraQuery(address, nidorazb::GET_SIGNAL, nidorazb::SIGNAL, reply)) return false;
    attenuation = -int(reply.RawPayload.Bytes[2]);
    return true;
}

// ---- ZCL --------------------------------------------------------------------------------------------

bool THook_ZigBee::SendZCLPacket(TZigBeePacket& packet, bool newSequence) {
    if (newSequence) {
        FZCLSequence = controlseq::NextZCL();
        packet.RawPayload.Bytes[1] = FZCLSequence;
    }
    return FParent.SendZigBeePacket(packet);
}

bool THook_ZigBee::SendZDOPacket(TZigBeePacket& packet) {
    FZDOSequence = controlseq::NextZDO();
    packet.RawPayload.Bytes[0] = FZDOSequence;
    return FParent.SendZigBeePacket(packet);
}

// Two tries of 10000 ms with one sequence number; the answer takes the request's place.
bool THook_ZigBee::zclRequest(TZigBeePacket& packet) {
    TZigBeePacket request = packet;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!SendZCLPacket(request, attempt == 0)) continue;
        if (awaitAnswer(ocsPendingZCL, request.Address, FZCLSequence, request.ProfileID, 10000)) {
            packet = FOutstandingCommand.Response;
            return true;
        }
    }
    return false;
}

bool THook_ZigBee::zclCommand(const T802154Address& address, int endpoint, uint16_t clusterID, uint8_t command,
                              std::span<const uint8_t> payload, TZigBeePacket* answer) {
    auto p = MakeZCLPacketBytes(address, uint8_t(endpoint), clusterID, ZCLFrameClusterSpecific, command, payload);
    if (!zclRequest(*p)) return false;
    if (answer) *answer = *p;
    return true;
}

int THook_ZigBee::zclStatusCommand(const T802154Address& address, int endpoint, uint16_t clusterID, uint8_t command,
                                   std::span<const uint8_t> payload) {
    TZigBeePacket answer;
    if (!zclCommand(address, endpoint, clusterID, command, payload, &answer)) return ZCLStatusUnanswered;
    return zclAnswerStatus(answer);
}

bool THook_ZigBee::HA_TurnOff(const T802154Address& address, int endpoint) {
    return zclCommand(address, endpoint, 0x0006, 0, {});
}
bool THook_ZigBee::HA_TurnOn(const T802154Address& address, int endpoint) {
    return zclCommand(address, endpoint, 0x0006, 1, {});
}
bool THook_ZigBee::HA_Toggle(const T802154Address& address, int endpoint) {
    return zclCommand(address, endpoint, 0x0006, 2, {});
}
bool THook_ZigBee::HA_Dim(const T802154Address& address, int endpoint, uint8_t level, uint16_t transitionTime) {
    const uint8_t payload[] = {level, uint8_t(transitionTime), uint8_t(transitionTime >> 8)};
    return zclCommand(address, endpoint, 0x0008, 4, payload);
}
bool THook_ZigBee::HA_Lock(const T802154Address& address, int endpoint) {
    return zclCommand(address, endpoint, 0x0101, 0, {});
}
bool THook_ZigBee::HA_UnLock(const T802154Address& address, int endpoint) {
    return zclCommand(address, endpoint, 0x0101, 1, {});
}

bool THook_ZigBee::HA_DoorLockClearUsers(const T802154Address& address, int endpoint, int& resultCode) {
    resultCode = zclStatusCommand(address, endpoint, 0x0101, 8, {});
    return resultCode == 0;
}

bool THook_ZigBee::HA_DoorLockPinCodeSet(const T802154Address& address, int endpoint, int userID, int status,
                                         const std::string& pinCode) {
    const std::string pin = Utf8ToAnsi(pinCode);
    if (pin.size() > DoorLockPINLength)
        throw Exception(fmt::sprintf("The PIN code is longer than %d characters", int(DoorLockPINLength)));
    std::vector<uint8_t> payload;
    putLE16(payload, uint16_t(userID));
    payload.push_back(uint8_t(status));
    payload.push_back(2);
    payload.push_back(uint8_t(pin.size()));
    payload.insert(payload.end(), pin.begin(), pin.end());
    return zclStatusCommand(address, endpoint, 0x0101, 5, payload) == 0;
}

bool THook_ZigBee::HA_DoorLockPinCodeClear(const T802154Address& address, int endpoint, int userID) {
    std::vector<uint8_t> payload;
    putLE16(payload, uint16_t(userID));
    return zclStatusCommand(address, endpoint, 0x0101, 7, payload) == 0;
}

bool THook_ZigBee::HA_DoorLockSetWeekDaySchedule(const T802154Address& address, int endpoint, int userID, int slotID,
                                                 uint8_t weekDayMask, TDateTime startTime, int durationMinutes,
                                                 int& resultCode) {
    // ZCL counts the days from Sunday in bit 0; the slot's mask has Sunday in bit 6.
    uint8_t days = 0;
    for (int bit = 0; bit < 7; ++bit)
        if (weekDayMask & (1 << bit)) days = uint8_t(days | (1 << (6 - bit)));
    const int start = int(std::lround((startTime.Value - std::floor(startTime.Value)) * 1440.0)) % 1440;
    int duration = durationMinutes;
    // A whole number of days ends one minute before the start, not at it.
    if (duration > 0 && duration % 1440 == 0) duration -= 1;
    const int end = ((start + duration) % 1440 + 1440) % 1440;
    std::vector<uint8_t> payload{uint8_t(slotID)};
    putLE16(payload, uint16_t(userID));
    payload.insert(payload.end(), {days, uint8_t(start / 60), uint8_t(start % 60), uint8_t(end / 60), uint8_t(end % 60)});
    resultCode = zclStatusCommand(address, endpoint, 0x0101, 11, payload);
    return resultCode == 0;
}

bool THook_ZigBee::HA_DoorLockClearWeekDaySchedule(const T802154Address& address, int endpoint, int userID,
                                                   int slotID) {
    std::vector<uint8_t> payload{uint8_t(slotID - 1)};
    putLE16(payload, uint16_t(userID));
    return zclStatusCommand(address, endpoint, 0x0101, 13, payload) == 0;
}

bool THook_ZigBee::HA_AddGroup(const T802154Address& address, int endpoint, uint16_t groupID) {
    std::vector<uint8_t> payload;
    putLE16(payload, groupID);
    payload.push_back(0);
    const int status = zclStatusCommand(address, endpoint, 0x0004, 0, payload);
    return status == 0 || status == 0x8A;
}

bool THook_ZigBee::HA_RemoveAllScenesOnOff(const T802154Address& address, int endpoint) {
    const uint8_t payload[] = {1, 0};
    return zclCommand(address, endpoint, 0x0005, 3, payload);
}

bool THook_ZigBee::HA_AddSceneOnOff(const T802154Address& address, int endpoint, uint8_t sceneID, bool onOff) {
    const uint8_t payload[] = {1, 0, sceneID, 0, 0, 0, 0x06, 0x00, 1, uint8_t(onOff ? 1 : 0)};
    return zclStatusCommand(address, endpoint, 0x0005, 0, payload) == 0;
}

bool THook_ZigBee::HA_SendRecallScene(uint8_t sceneID) {
    const uint8_t payload[] = {1, 0, sceneID};
    auto p = MakeZCLPacketBytes(ZigBeeBroadcastAddress, 255, 0x0005, ZCLFrameClusterSpecific, 5, payload);
    return SendZCLPacket(*p, true);
}

bool THook_ZigBee::HA_OTAImageNotify(const T802154Address& address, int endpoint) {
    const uint8_t payload[] = {0, 100};
    return zclCommand(address, endpoint, 0x0019, 0, payload);
}

int THook_ZigBee::readAttribute(const T802154Address& address, int endpoint, uint16_t profileID, uint16_t clusterID,
                                uint16_t attributeID, uint8_t decodeAs, size_t exactSize, TZCLValue& value) {
    const uint8_t request[] = {uint8_t(attributeID), uint8_t(attributeID >> 8)};
    auto p = MakeZCLPacketBytes(address, uint8_t(endpoint), clusterID, ZCLFrameProfileWide, ZCLReadAttributes, request);
    p->ProfileID = profileID;
    if (!zclRequest(*p)) return ZCLStatusUnanswered;
    auto payload = payloadOf(*p);
    // Header, attribute identifier, status.
    if (payload.size() < 6 || payload[3] != request[0] || payload[4] != request[1]) return ZCLStatusUnanswered;
    if (payload[5] != 0) return payload[5];
    if (payload.size() < 7) return ZCLStatusUnanswered;
    const uint8_t type = payload[6];
    auto data = payload.subspan(7);
    if (exactSize ? data.size() != exactSize : data.empty()) return ZCLStatusUnanswered;
    try {
        uint32_t size = 0;
        ZCLAttributeToVariant(decodeAs ? decodeAs : type, data, size, value);
    } catch (const std::exception&) {
        return ZCLStatusUnanswered;
    }
    return 0;
}

int THook_ZigBee::HA_ReadAttributeByte(const T802154Address& address, int endpoint, uint16_t clusterID,
                                       uint16_t attributeID, TZCLValue& value) {
    return readAttribute(address, endpoint, HAProfileID, clusterID, attributeID, 0, 1, value);
}
int THook_ZigBee::HA_ReadAttributeUInt16(const T802154Address& address, int endpoint, uint16_t clusterID,
                                         uint16_t attributeID, TZCLValue& value) {
    return readAttribute(address, endpoint, HAProfileID, clusterID, attributeID, 0x21, 2, value);
}
int THook_ZigBee::HA_ReadAttributeUInt24(const T802154Address& address, int endpoint, uint16_t clusterID,
                                         uint16_t attributeID, TZCLValue& value) {
    return readAttribute(address, endpoint, HAProfileID, clusterID, attributeID, 0x22, 3, value);
}
int THook_ZigBee::HA_ReadAttributeString(const T802154Address& address, int endpoint, uint16_t clusterID,
                                         uint16_t attributeID, TZCLValue& value) {
    return readAttribute(address, endpoint, HAProfileID, clusterID, attributeID, 0x42, 0, value);
}
int THook_ZigBee::ZDO_ReadAttributeString(const T802154Address& address, int endpoint, uint16_t clusterID,
                                          uint16_t attributeID, TZCLValue& value) {
    return readAttribute(address, endpoint, ZDOProfileID, clusterID, attributeID, 0x42, 0, value);
}

int THook_ZigBee::writeAttribute(const T802154Address& address, int endpoint, uint16_t clusterID,
                                 uint16_t attributeID, uint8_t dataType, std::span<const uint8_t> value) {
    const std::vector<uint8_t> record = EncodeWriteAttributeRecord(attributeID, dataType, value);
    auto p = MakeZCLPacketBytes(address, uint8_t(endpoint), clusterID, ZCLFrameProfileWide, ZCLWriteAttributes, record);
    if (!zclRequest(*p)) return ZCLStatusUnanswered;
    return zclAnswerCommand(*p) == ZCLWriteAttributesResponse ? zclAnswerStatus(*p) : ZCLStatusUnanswered;
}

int THook_ZigBee::HA_WriteAttributeUInt8(const T802154Address& address, int endpoint, uint16_t clusterID,
                                         uint16_t attributeID, uint8_t value) {
    const uint8_t bytes[] = {value};
    return writeAttribute(address, endpoint, clusterID, attributeID, 0x20, bytes);
}
int THook_ZigBee::HA_WriteAttributeUInt16(const T802154Address& address, int endpoint, uint16_t clusterID,
                                          uint16_t attributeID, uint16_t value) {
    const uint8_t bytes[] = {uint8_t(value), uint8_t(value >> 8)};
    return writeAttribute(address, endpoint, clusterID, attributeID, 0x21, bytes);
}
int THook_ZigBee::HA_WriteAttributeEUI64(const T802154Address& address, int endpoint, uint16_t clusterID,
                                         uint16_t attributeID, const T802154Address& value) {
    return writeAttribute(address, endpoint, clusterID, attributeID, 0xF0, value);
}

int THook_ZigBee::HA_ConfigureReporting(const T802154Address& address, int endpoint, uint16_t clusterID,
                                        const TZCLReportingConfiguration& configuration) {
    const std::vector<uint8_t> record = EncodeConfigureReportingRecord(configuration);
    auto p = MakeZCLPacketBytes(address, uint8_t(endpoint), clusterID, ZCLFrameProfileWide, ZCLConfigureReporting, record);
    if (!zclRequest(*p)) return ZCLStatusUnanswered;
    return zclAnswerCommand(*p) == ZCLConfigureReportingResponse ? zclAnswerStatus(*p) : ZCLStatusUnanswered;
}

bool THook_ZigBee::HA_ConfigureOnOffReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, 0x0006, {0x0000, 0x10, 0, 60, 0}) == 0;
}
bool THook_ZigBee::HA_ConfigureLevelControlReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, 0x0008, {0x0000, 0x20, 1, 60, 1}) == 0;
}
bool THook_ZigBee::HA_ConfigureDoorLockReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, 0x0101, {0x0000, 0x30, 0, 60, 0}) == 0;
}
bool THook_ZigBee::HA_ConfigureLightSensorReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, 0x0400, {0x0000, 0x21, 0, 60, 0}) == 0;
}
bool THook_ZigBee::HA_ConfigureOccupancySensorReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, 0x0406, {0x0000, 0x18, 0, 60, 0}) == 0;
}
bool THook_ZigBee::HA_ConfigureIASZoneReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, 0x0500, {0x0002, 0x09, 0, 60, 0}) == 0;
}
bool THook_ZigBee::HA_ConfigureTemperatureSensorReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, 0x0402, {0x0000, 0x29, 60, 60, 0}) == 0;
}
bool THook_ZigBee::HA_ConfigureHumiditySensorReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, 0x0405, {0x0000, 0x21, 60, 60, 0}) == 0;
}
bool THook_ZigBee::HA_ConfigurePowerMeterReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, 0x0702, {0x0000, 0x25, 120, 130, 0}) == 0;
}
bool THook_ZigBee::HA_ConfigureBatteryReporting(const T802154Address& address, int endpoint) {
    const bool voltage = HA_ConfigureReporting(address, endpoint, 0x0001, {0x0020, 0x20, 60, 300, 0}) == 0;
    const bool percentage = HA_ConfigureReporting(address, endpoint, 0x0001, {0x0021, 0x20, 60, 300, 0}) == 0;
    return voltage || percentage;
}

bool THook_ZigBee::HA_SetOnOffTransitionTime(const T802154Address& address, int endpoint, uint16_t tenths) {
    return HA_WriteAttributeUInt16(address, endpoint, 0x0008, 0x0010, tenths) == 0;
}

bool THook_ZigBee::HA_ConfigureOccupancySensorDelays(const T802154Address& address, int endpoint) {
    const bool asByte = HA_WriteAttributeUInt8(address, endpoint, 0x0406, 0x0010, 5) == 0;
    const bool asWord = HA_WriteAttributeUInt16(address, endpoint, 0x0406, 0x0010, 5) == 0;
    return asByte || asWord;
}

bool THook_ZigBee::HA_ConfigureIAS_CIE_Address(const T802154Address& address, int endpoint,
                                               const T802154Address& serverAddress) {
    const bool cleared = HA_WriteAttributeEUI64(address, endpoint, 0x0500, 0x0010, T802154Address{}) == 0;
    const bool written =
        HA_WriteAttributeEUI64(address, endpoint, 0x0500, 0x0010, Reverse802154Address(serverAddress)) == 0;
    return cleared && written;
}

// ---- ZDO --------------------------------------------------------------------------------------------

bool THook_ZigBee::zdoRequest(const T802154Address& address, uint16_t clusterID, std::span<const uint8_t> payload,
                              int waitMs, TZigBeePacket* answer) {
    TZigBeePacket p{};
    p.Address = address;
    p.ClusterID = clusterID;
    p.ProfileID = ZDOProfileID;
    const size_t n = std::min(payload.size(), ZigBeePayloadCapacity - 1);
    std::copy_n(payload.begin(), n, p.RawPayload.Bytes.begin() + 1);
    p.PayloadLen = uint8_t(1 + n);
    if (!SendZDOPacket(p)) return false;
    if (waitMs <= 0) return true;
    if (!awaitAnswer(ocsPendingZDO, address, FZDOSequence, ZDOProfileID, waitMs)) return false;
    if (answer) *answer = FOutstandingCommand.Response;
    return true;
}

bool THook_ZigBee::ZDO_Nwk_Addr_Req(const T802154Address& address, uint8_t startIndex) {
    std::vector<uint8_t> payload;
    putAddress(payload, address);
    payload.insert(payload.end(), {1, startIndex});
    return zdoRequest(address, ZDO_Nwk_Addr_req, payload);
}

bool THook_ZigBee::ZDO_Simple_Desc_Req(const T802154Address& address, uint16_t address16, uint8_t endpoint) {
    const uint8_t payload[] = {uint8_t(address16), uint8_t(address16 >> 8), endpoint};
    return zdoRequest(address, ZDO_Simple_Desc_req, payload);
}

int THook_ZigBee::ZDO_GetSimpleDescriptor(const T802154Address& address, uint16_t address16, uint8_t endpoint,
                                          t_Simple_Desc_rsp& descriptor) {
    const uint8_t payload[] = {uint8_t(address16), uint8_t(address16 >> 8), endpoint};
    TZigBeePacket answer;
    if (!zdoRequest(address, ZDO_Simple_Desc_req, payload, 6000, &answer)) return ZCLStatusUnanswered;
    descriptor = {};
    wire::DecodeAt(answer.RawPayload.Bytes.data() + 1, descriptor);
    return descriptor.Status;
}

bool THook_ZigBee::ZDO_Active_EP_Req(const T802154Address& address, uint16_t address16) {
    const uint8_t payload[] = {uint8_t(address16), uint8_t(address16 >> 8)};
    return zdoRequest(address, ZDO_Active_EP_req, payload);
}

bool THook_ZigBee::ZDO_Match_Desc_Req(uint16_t) {
    const uint8_t payload[] = {0xFD, 0xFF, 0x04, 0x01, 0, 0};
    return zdoRequest(ZigBeeBroadcastAddress, ZDO_Match_Desc_req, payload);
}

bool THook_ZigBee::bindRequest(uint16_t clusterID, const T802154Address& destAddr, uint8_t srcEndp,
                               uint16_t bindCluster, std::span<const uint8_t> destination, int waitMs,
                               TZigBeePacket* answer) {
    std::vector<uint8_t> payload;
    putAddress(payload, destAddr);
    payload.push_back(srcEndp);
    putLE16(payload, bindCluster);
    payload.insert(payload.end(), destination.begin(), destination.end());
    return zdoRequest(destAddr, clusterID, payload, waitMs, answer);
}

namespace {
std::vector<uint8_t> groupDestination(uint16_t group) { return {1, uint8_t(group), uint8_t(group >> 8)}; }
std::vector<uint8_t> extendedDestination(const T802154Address& address, uint8_t endpoint) {
    std::vector<uint8_t> out{3};
    putAddress(out, address);
    out.push_back(endpoint);
    return out;
}
}  // namespace

bool THook_ZigBee::ZDO_Bind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                                uint16_t dstGroupAddress) {
    return bindRequest(ZDO_Bind_req, destAddr, srcEndp, clusterID, groupDestination(dstGroupAddress), 0, nullptr);
}
bool THook_ZigBee::ZDO_Bind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                                const T802154Address& dstAddress, uint8_t dstEndp) {
    return bindRequest(ZDO_Bind_req, destAddr, srcEndp, clusterID, extendedDestination(dstAddress, dstEndp), 0, nullptr);
}
bool THook_ZigBee::ZDO_Bind(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                            const T802154Address& dstAddress, uint8_t dstEndp) {
    TZigBeePacket answer;
    if (!bindRequest(ZDO_Bind_req, destAddr, srcEndp, clusterID, extendedDestination(dstAddress, dstEndp), 6000, &answer))
        return false;
    return answer.PayloadLen >= 2 && answer.RawPayload.Bytes[1] == 0;
}
bool THook_ZigBee::ZDO_Unbind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                                  uint16_t dstGroupAddress) {
    return bindRequest(ZDO_Unbind_req, destAddr, srcEndp, clusterID, groupDestination(dstGroupAddress), 0, nullptr);
}
bool THook_ZigBee::ZDO_Unbind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                                  const T802154Address& dstAddress, uint8_t dstEndp) {
    return bindRequest(ZDO_Unbind_req, destAddr, srcEndp, clusterID, extendedDestination(dstAddress, dstEndp), 0,
                       nullptr);
}

bool THook_ZigBee::ZDO_End_Device_Bind_Rsp(const T802154Address& address, uint8_t status) {
    const uint8_t payload[] = {status};
    return zdoRequest(address, ZDO_End_Device_Bind_rsp, payload);
}
bool THook_ZigBee::ZDO_Bind_Rsp(const T802154Address& address, uint8_t status) {
    const uint8_t payload[] = {status};
    return zdoRequest(address, ZDO_Bind_rsp, payload);
}
bool THook_ZigBee::ZDO_Unbind_Rsp(const T802154Address& address, uint8_t status) {
    const uint8_t payload[] = {status};
    return zdoRequest(address, ZDO_Unbind_rsp, payload);
}
bool THook_ZigBee::ZDO_Lqi_req(const T802154Address& address, uint8_t startIndex) {
    const uint8_t payload[] = {startIndex};
    return zdoRequest(address, nc::ZDO_Lqi_req, payload);
}
bool THook_ZigBee::ZDO_Rtg_req(const T802154Address& address, uint8_t startIndex) {
    const uint8_t payload[] = {startIndex};
    return zdoRequest(address, nc::ZDO_Rtg_req, payload);
}

}  // namespace nc
