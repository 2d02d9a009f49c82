#pragma once
// The ZigBee channel of the control client: the maker's own ZigBee commands (profile 0xFACE) with
// their acknowledgement rounds, and standard ZigBee HA (ZCL) and ZDO requests. A ZCL answer is the
// addressed device's Default Response to the command or the command's own response, on its cluster,
// from server to client, with the request's sequence number; a ZDO answer is the request's response
// cluster with its sequence number. The maker's devices number their answers themselves, so a maker
// answer tells only its device, its command and the device's own number: the owner's clients send
// one maker command at a time to each device; what arrived before a command was sent is no answer
// to it; a copy of an answer heard before (its number again, seconds apart at most) answers
// nothing; an answer proves a command only when no more of the device's answers came than tries
// were sent and the device then stays quiet a moment (AnswerQuietMs), and where answers cannot
// prove it (a device that sends answers nobody asked for) the light's status report that shows
// the command carried out does; and after a command whose tries went unanswered the device's turn
// stays taken until late answers had time to arrive.
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/protocol/ZigBee.h"
#include "platform/DateTime.h"

namespace nc {

class TBaseControlHook;

using TCommandSet = std::bitset<256>;
TCommandSet CommandSet(std::initializer_list<uint8_t> commands);

// A maker command's answers go their own road (nidoraExchange); a maker packet is outstanding only
// as a report the device sends after a command (ocsPendingReport).
enum TZigBeeOutstandingCommandStatus { ocsNone, ocsPendingZDO, ocsPendingZCL, ocsPendingReport, ocsDone };

struct TZigBeeOutstandingCommand {
    TZigBeeOutstandingCommandStatus Status = ocsNone;
    T802154Address Address{};
    uint8_t TrxSequenceNumber = 0;
    TCommandSet ReportCommands;  // of a report awaited
    TZigBeePacket Request{};  // a ZCL or ZDO request as sent: what its answer must match
    TZigBeePacket Response{};
};

// Whether a packet answers a ZCL request: from the addressed device's endpoint, in the request's
// profile and cluster, server to client, with its sequence number, and either a Default Response
// to its command or the command's own response.
bool IsZCLAnswerTo(const TZigBeePacket& Request, const TZigBeePacket& Packet);
// Whether a packet answers a ZDO request: the device's response to it, with its sequence number.
bool IsZDOAnswerTo(const TZigBeePacket& Request, const TZigBeePacket& Packet);

// The longest PIN a door lock's Set PIN Code carries.
inline constexpr size_t DoorLockPINLength = 10;
// The longest PIN of the maker's alarm controller.
inline constexpr size_t PartitionPINLength = 20;

// A try of a maker command: how long it waits for its answer, and whether it goes with a new
// sequence number (else with the last one again).
struct TNidoraTry {
    int WaitMs;
    bool NewSequence;
};

class THook_ZigBee {
public:
    explicit THook_ZigBee(TBaseControlHook& parent);

    // Called by the client for every ZigBee packet.
    void Receive(const TZigBeePacket& packet);
    // Called by the client for the device control server's word on a packet it did not send: when
    // it is the packet this hook sent last, the command under way ends at once with the error
    // "the ZigBee coordinator does not answer: ..." (or "... is not ready: ...").
    void CoordinatorNotice(const TZigBeeCoordinatorNotice& notice);

    // ---- the maker's protocol ----
    // Whether a maker report shows a command carried out.
    using TStateShown = std::function<bool(const TZigBeePacket&)>;
    // For the commands whose effect a light's status report tells (on, off, a level, a colour):
    // the report that shows it; empty for the others.
    static TStateShown StateShownBy(const TZigBeePacket& command);
    TZigBeePacket CreateEmptyNidoraPacket(const T802154Address& address, int destinationEndpoint) const;
    bool Nidora_SendPacket(TZigBeePacket& packet);
    bool Nidora_SendPacketNoSequenceIncrement(TZigBeePacket& packet);
    // The next report of one of these commands from the device, whatever its sequence number.
    bool Nidora_WaitForReport(const T802154Address& address, int timeoutMs, const TCommandSet& reports,
                              TZigBeePacket& packet);
    // Two rounds of three tries (a new sequence number, then the same twice), 2000 ms each, until
    // the device's ACK (true) or NAK (false), or, when the device sends more ACKs than it was
    // asked for or an ACK it may have sent before, until its status report shows the command
    // carried out (StateShownBy); false when another client's command to the device held it for
    // too long. Raises at once when the device is busy (TControlHookShared::BeginDeviceTurn), when a
    // newer command to the endpoint took its place while it waited ("superseded by a newer
    // command"), and when the device control server says its coordinator does not answer.
    bool Nidora_SendPacketACK(TZigBeePacket& packet);
    // How long a device's turn stays taken after a command with an unanswered try, so that the
    // answers that try may still get are not taken by the next command.
    static constexpr int64_t LateAnswerMs = 3000;
    // How long the device's answers must have been quiet: after the acknowledgement a command takes
    // (no other may follow it), and before a try when more answers came than tries were sent.
    static constexpr int64_t AnswerQuietMs = 200;

    bool Nidora_Turn(const T802154Address& address, int endpoint, bool turnOn);
    bool Nidora_Dim(const T802154Address& address, int endpoint, uint8_t dimValue);
    bool Nidora_Toggle(const T802154Address& address, int endpoint);
    bool Nidora_DimStartEnd(const T802154Address& address, int endpoint, bool start);
    bool Nidora_DimStep(const T802154Address& address, int endpoint, int delta);
    bool Nidora_HSVMoveHue(const T802154Address& address, int endpoint, uint8_t delay, uint8_t moveMode);
    bool Nidora_HSVSet(const T802154Address& address, int endpoint, uint8_t hue, uint8_t saturation);
    bool Nidora_StopCurtain(const T802154Address& address, int endpoint);
    bool Nidora_MoveCurtain(const T802154Address& address, int endpoint, bool moveUp);
    bool Nidora_MoveCurtainStep(const T802154Address& address, int endpoint, int delta);
    bool Nidora_MoveCurtainToPosition(const T802154Address& address, int endpoint, uint8_t position);
    bool Nidora_MoveCurtainStop(const T802154Address& address, int endpoint, bool moveUp);
    // Raises for a PIN longer than the controller takes.
    bool Nidora_PartitionArm(const T802154Address& address, int endpoint, int partition, const std::string& pin,
                             bool stay);
    bool Nidora_PartitionDisarm(const T802154Address& address, int endpoint, int partition, const std::string& pin);
    // IR_COMMAND play: the transceiver sends the code stored in that slot.
    bool Nidora_PlayIR(const T802154Address& address, int endpoint, uint8_t position);
    void Nidora_SendJoinEnumerate();
    bool Nidora_JoinJoin(const T802154Address& address);
    // Raises for data longer than the packet holds.
    bool Nidora_ConfigureDevice(const T802154Address& address, int pageNumber, const std::vector<uint8_t>& data);
    bool Nidora_Restart(const T802154Address& address);
    bool Nidora_Leave(const T802154Address& address);
    bool Nidora_SetDimRate(const T802154Address& address, int endpoint, double seconds);
    bool Nidora_SetAutoOff(const T802154Address& address, int endpoint, int seconds);
    bool Nidora_AddSceneLight(const T802154Address& address, int endpoint, uint8_t sceneID, uint8_t dimLevel);
    bool Nidora_ClearScenes(const T802154Address& address, int endpoint);
    void Nidora_SendActivateScene(int sceneID);
    bool Nidora_AddSceneCurtain(const T802154Address& address, int endpoint, uint8_t sceneID, uint8_t position);
    bool Nidora_AddSceneColorLight(const T802154Address& address, int endpoint, uint8_t sceneID, uint8_t hue,
                                   uint8_t saturation, uint8_t dimLevel, uint8_t hueDelay);
    bool Nidora_GetFirmwareVersion(const T802154Address& address, std::string& firmwareVersion);
    bool Nidora_GetSignal(const T802154Address& address, int& attenuation);

    // ---- ZigBee HA (ZCL) ----
    bool SendZCLPacket(TZigBeePacket& packet, bool newSequence);
    bool SendZDOPacket(TZigBeePacket& packet);

    bool HA_TurnOff(const T802154Address& address, int endpoint);
    bool HA_TurnOn(const T802154Address& address, int endpoint);
    bool HA_Toggle(const T802154Address& address, int endpoint);
    bool HA_Dim(const T802154Address& address, int endpoint, uint8_t level, uint16_t transitionTime);
    bool HA_Lock(const T802154Address& address, int endpoint);
    bool HA_UnLock(const T802154Address& address, int endpoint);
    bool HA_DoorLockClearUsers(const T802154Address& address, int endpoint, int& resultCode);
    // Raises for a PIN longer than DoorLockPINLength.
    bool HA_DoorLockPinCodeSet(const T802154Address& address, int endpoint, int userID, int status,
                               const std::string& pinCode);
    bool HA_DoorLockPinCodeClear(const T802154Address& address, int endpoint, int userID);
    // weekDayMask: the slot's mask, bit 6 Sunday ... bit 0 Saturday; startTime: its time of day.
    bool HA_DoorLockSetWeekDaySchedule(const T802154Address& address, int endpoint, int userID, int slotID,
                                       uint8_t weekDayMask, TDateTime startTime, int durationMinutes,
                                       int& resultCode);
    bool HA_DoorLockClearWeekDaySchedule(const T802154Address& address, int endpoint, int userID, int slotID);
    bool HA_AddGroup(const T802154Address& address, int endpoint, uint16_t groupID);
    bool HA_RemoveAllScenesOnOff(const T802154Address& address, int endpoint);
    bool HA_AddSceneOnOff(const T802154Address& address, int endpoint, uint8_t sceneID, bool onOff);
    bool HA_SendRecallScene(uint8_t sceneID);
    bool HA_OTAImageNotify(const T802154Address& address, int endpoint);

    // Reads: the answer's status, 0 on success; 255 without an answer or with one of the wrong shape.
    int HA_ReadAttributeByte(const T802154Address& address, int endpoint, uint16_t clusterID, uint16_t attributeID,
                             TZCLValue& value);
    int HA_ReadAttributeUInt16(const T802154Address& address, int endpoint, uint16_t clusterID, uint16_t attributeID,
                               TZCLValue& value);
    int HA_ReadAttributeUInt24(const T802154Address& address, int endpoint, uint16_t clusterID, uint16_t attributeID,
                               TZCLValue& value);
    int HA_ReadAttributeString(const T802154Address& address, int endpoint, uint16_t clusterID, uint16_t attributeID,
                               TZCLValue& value);
    int ZDO_ReadAttributeString(const T802154Address& address, int endpoint, uint16_t clusterID, uint16_t attributeID,
                                TZCLValue& value);
    // Writes: the answer's status; 255 without a Write Attributes Response.
    int HA_WriteAttributeUInt8(const T802154Address& address, int endpoint, uint16_t clusterID, uint16_t attributeID,
                               uint8_t value);
    int HA_WriteAttributeUInt16(const T802154Address& address, int endpoint, uint16_t clusterID, uint16_t attributeID,
                                uint16_t value);
    int HA_WriteAttributeEUI64(const T802154Address& address, int endpoint, uint16_t clusterID, uint16_t attributeID,
                               const T802154Address& value);
    // Configure Reporting: the answer's status; 255 without a Configure Reporting Response.
    int HA_ConfigureReporting(const T802154Address& address, int endpoint, uint16_t clusterID,
                              const TZCLReportingConfiguration& configuration);
    bool HA_ConfigureOnOffReporting(const T802154Address& address, int endpoint);
    bool HA_ConfigureLevelControlReporting(const T802154Address& address, int endpoint);
    bool HA_ConfigureDoorLockReporting(const T802154Address& address, int endpoint);
    bool HA_ConfigureLightSensorReporting(const T802154Address& address, int endpoint);
    bool HA_ConfigureOccupancySensorReporting(const T802154Address& address, int endpoint);
    bool HA_ConfigureIASZoneReporting(const T802154Address& address, int endpoint);
    bool HA_ConfigureTemperatureSensorReporting(const T802154Address& address, int endpoint);
    bool HA_ConfigureHumiditySensorReporting(const T802154Address& address, int endpoint);
    bool HA_ConfigurePowerMeterReporting(const T802154Address& address, int endpoint);
    bool HA_ConfigureBatteryReporting(const T802154Address& address, int endpoint);
    bool HA_SetOnOffTransitionTime(const T802154Address& address, int endpoint, uint16_t tenths);
    bool HA_ConfigureOccupancySensorDelays(const T802154Address& address, int endpoint);
    bool HA_ConfigureIAS_CIE_Address(const T802154Address& address, int endpoint, const T802154Address& serverAddress);

    // ---- ZDO ----
    bool ZDO_Nwk_Addr_Req(const T802154Address& address, uint8_t startIndex);
    bool ZDO_Simple_Desc_Req(const T802154Address& address, uint16_t address16, uint8_t endpoint);
    int ZDO_GetSimpleDescriptor(const T802154Address& address, uint16_t address16, uint8_t endpoint,
                                t_Simple_Desc_rsp& descriptor);
    bool ZDO_Active_EP_Req(const T802154Address& address, uint16_t address16);
    bool ZDO_Match_Desc_Req(uint16_t profileID);
    bool ZDO_Bind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID, uint16_t dstGroupAddress);
    bool ZDO_Bind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                      const T802154Address& dstAddress, uint8_t dstEndp);
    bool ZDO_Bind(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                  const T802154Address& dstAddress, uint8_t dstEndp);
    bool ZDO_Unbind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID, uint16_t dstGroupAddress);
    bool ZDO_Unbind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                        const T802154Address& dstAddress, uint8_t dstEndp);
    bool ZDO_End_Device_Bind_Rsp(const T802154Address& address, uint8_t status);
    bool ZDO_Bind_Rsp(const T802154Address& address, uint8_t status);
    bool ZDO_Unbind_Rsp(const T802154Address& address, uint8_t status);
    bool ZDO_Lqi_req(const T802154Address& address, uint8_t startIndex);
    bool ZDO_Rtg_req(const T802154Address& address, uint8_t startIndex);

    uint8_t NidoraSequence() const { return FNidoraSequence; }
    uint8_t ZCLSequence() const { return FZCLSequence; }

private:
    bool nidoraCommand(const T802154Address& address, int endpoint, uint8_t command);
    template <class Cmd>
    bool nidoraCommand(const T802154Address& address, int endpoint, uint8_t command, const Cmd& data);
    bool nidoraQuery(const T802154Address& address, uint8_t command, uint8_t answer, TZigBeePacket& reply);
    // The tries of a maker command in the device's turn, until an answer of one of these commands
    // proves it (see the top of this file); settleMs: how long the device must stay quiet after it.
    // Raises at once when the device is busy (Nidora_SendPacketACK).
    // When the answers cannot prove the command (more came than tries were sent), a report of the
    // device's state that stateShown takes proves it, within the try's time.
    bool nidoraExchange(TZigBeePacket& packet, std::span<const TNidoraTry> tries, const TCommandSet& answers,
                        int64_t settleMs, TZigBeePacket& reply, const TStateShown& stateShown);
    bool awaitStateShown(int64_t end, const TStateShown& shown, TZigBeePacket& reply);
    // Before the first try: what the device may still answer to the last turn's command, and what
    // has arrived already, is heard and answers none of the tries.
    void listenBeforeFirstTry(int64_t quietUntil);
    bool awaitQuietAnswers(int64_t end);
    bool awaitSettledAnswer(int64_t end, int64_t settleMs);
    // Counts an answer a maker exchange listens for; false for any other packet.
    bool heardAnswer(const TZigBeePacket& packet);
    // Reads what arrived within timeoutMs; raises when the device control server said the packet
    // sent last went nowhere.
    void sync(int64_t timeoutMs);
    void throwIfRefused() const;
    // Every packet goes out here, so that a notice of the device control server finds it.
    bool send(const TZigBeePacket& packet);
    void matchOutstanding(const TZigBeePacket& packet);
    bool awaitAnswer(TZigBeeOutstandingCommandStatus status, const TZigBeePacket& request, uint8_t sequence,
                     int timeoutMs);
    bool zclRequest(TZigBeePacket& packet);
    bool zclCommand(TZigBeePacket packet);
    int zclStatusCommand(TZigBeePacket packet);
    int profileWideStatusCommand(const T802154Address& address, int endpoint, uint16_t clusterID, uint8_t command,
                                 uint8_t response, std::span<const uint8_t> record);
    int readAttribute(const T802154Address& address, int endpoint, uint16_t profileID, uint16_t clusterID,
                      uint16_t attributeID, uint8_t decodeAs, size_t exactSize, TZCLValue& value);
    int writeAttribute(const T802154Address& address, int endpoint, uint16_t clusterID, uint16_t attributeID,
                       uint8_t dataType, std::span<const uint8_t> value);
    bool zdoRequest(TZigBeePacket packet, int waitMs = 0, TZigBeePacket* answer = nullptr);
    void keepReport(const TZigBeePacket& packet);

    TBaseControlHook& FParent;
    TZigBeePacket FLastSent{};
    std::string FRefusal;  // why the packet sent last went nowhere; empty while nothing says so
    uint8_t FZCLSequence = 0;
    uint8_t FZDOSequence = 0;
    uint8_t FNidoraSequence = 0;
    TZigBeeOutstandingCommand FOutstandingCommand;
    static constexpr size_t MaxKeptReports = 16;
    std::deque<TZigBeePacket> reports_;  // maker packets heard since the last command, not yet taken
    // The answers a maker exchange has heard from its device since it was last quiet (copies of
    // answers heard before left out), and the tries it sent since.
    struct TNidoraAnswers {
        bool Listening = false;
        T802154Address Address{};
        TCommandSet Commands;
        size_t Count = 0;
        size_t Tries = 0;
        // The command's effect shows in the device's state: an answer the device may have sent
        // before proves nothing (Doubtful once one came), and the state is waited for instead.
        bool StateProves = false;
        bool Doubtful = false;
        TZigBeePacket First{};
        int64_t LastHeardAt = 0;
    } answers_;
};

}  // namespace nc
