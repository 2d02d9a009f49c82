#pragma once
// The channel of the control client for the maker's own IP devices: requests of the maker's IP
// protocol, three tries with one sequence number, and answers matched by the device's address,
// the endpoint and the sequence number.
#include <cstdint>
#include <string>
#include <vector>

#include "model/protocol/NidoraIP.h"

namespace nc {

class TBaseControlHook;

struct TNidoraIPOutstandingCommand {
    TMACAddress MAC{};
    uint8_t Sequence = 0;
    int EndpointID = 0;
    THACommand Response{};
    int ResponseDataLen = 0;
    bool Completed = false;
    bool Waiting = false;
};

using TLightScenes = std::vector<t_HA_SceneEntryLight>;
// The scenes a device's table holds; further entries are not sent.
inline constexpr size_t NidoraIPDeviceScenes = 16;
using TCurtainScenes = std::vector<t_HA_SceneEntryCurtain>;

// The command data a request carries at most (the command byte of CUSTOM_COMMAND included).
inline constexpr size_t NidoraIPDataCapacity = 437;

class THook_NidoraIP {
public:
    explicit THook_NidoraIP(TBaseControlHook& parent) : FParent(parent) {}

    // Called by the client for every maker IP packet with its data length.
    void Receive(const THACommand& packet, int dataLen);

    bool JoinEnumerateAll();
    bool Reboot(const TMACAddress& address);
    bool GetFirmwareVersion(const TMACAddress& address, std::string& firmwareVersion);
    // Raises for a URL longer than the data area.
    bool UpdateFirmware(const TMACAddress& address, const std::string& firmwareURL);
    bool SwitchOn(const TMACAddress& address, int endpoint);
    bool SwitchOff(const TMACAddress& address, int endpoint);
    bool Toggle(const TMACAddress& address, int endpoint);
    bool SetAutoOff(const TMACAddress& address, int endpoint, int value);
    bool Dim(const TMACAddress& address, int endpoint, int value);
    bool SetFadeRate(const TMACAddress& address, int endpoint, int value);
    bool CurtainMove(const TMACAddress& address, int endpoint, bool moveUp);
    bool CurtainMoveOrStop(const TMACAddress& address, int endpoint, bool moveUp);
    bool CurtainMoveToPosition(const TMACAddress& address, int endpoint, int position);
    bool CurtainStep(const TMACAddress& address, int endpoint, int delta);
    bool CurtainStop(const TMACAddress& address, int endpoint);
    bool ThermostatSet(const TMACAddress& address, int endpoint, int mode, int fanMode, double desiredTempC, int flags);
    bool ThermostatSetMode(const TMACAddress& address, int endpoint, int mode);
    bool ThermostatSetFanMode(const TMACAddress& address, int endpoint, int fanMode);
    bool ThermostatSetDesiredTemp(const TMACAddress& address, int endpoint, double desiredTempC);
    bool ScenesSetLight(const TMACAddress& address, int endpoint, const TLightScenes& scenes);
    bool ScenesSetCurtain(const TMACAddress& address, int endpoint, const TCurtainScenes& scenes);
    bool ScenesClearSchedules(const TMACAddress& address, int endpoint);
    bool ScenesActivate(int sceneAddress);
    // Raises for data longer than the data area.
    bool CustomCommand(const TMACAddress& address, uint8_t endpoint, uint8_t subCommand, const std::vector<uint8_t>& data);

private:
    // Three tries (3000, 3000, 4000 ms); true with the first answer, whatever its command.
    bool sendWithAnswer(TNidoraIPWrapper& request, THACommand& answer);
    bool command(const TMACAddress& address, int endpoint, uint8_t commandID, std::span<const uint8_t> data = {});

    TBaseControlHook& FParent;
    TNidoraIPOutstandingCommand FOutstandingCommand;
};

}  // namespace nc
