#pragma once
// The Shelly and generic IP channels of the control client. Shelly requests are addressed by the
// device's MAC, generic ones (outside devices behind the device control server's extensions) by
// the database's endpoint ID; answers are matched by that address and the request's sequence number.
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "model/protocol/ShellyControlTypes.h"

namespace nc {

class TBaseControlHook;

struct TShellyOutstandingCommand {
    TMACAddress MAC{};
    int32_t Sequence = 0;
    TShellyResponse Response{};
    bool Completed = false;
};

// A request sent without waiting, whose answer is picked up later with the others'.
struct TShellyPending {
    TMACAddress MAC{};
    int32_t Sequence = 0;
    bool Answered = false;
    TShellyResponseType Type = srpNAK;
};

class THook_Shelly {
public:
    explicit THook_Shelly(TBaseControlHook& parent) : FParent(parent) {}

    void Receive(const TShellyPacket& packet);

    bool Switch(const TMACAddress& mac, int endpointNumber, bool turnOn);
    // Sends without waiting for the answer.
    bool StartSwitch(const TMACAddress& mac, int endpointNumber, bool turnOn);
    bool Toggle(const TMACAddress& mac, int endpointNumber);
    bool Dim(const TMACAddress& mac, int endpointNumber, int dimValue);
    bool SetAutoOff(const TMACAddress& mac, int endpointNumber, int valueSeconds);
    bool SetDimRate(const TMACAddress& mac, int endpointNumber, double valueSeconds);
    bool CurtainMove(const TMACAddress& mac, int endpointNumber, bool moveUp);
    bool CurtainStop(const TMACAddress& mac, int endpointNumber);
    bool CurtainMoveToPosition(const TMACAddress& mac, int endpointNumber, int position);
    bool CurtainCalibrate(const TMACAddress& mac, int endpointNumber);
    bool Reboot(const TMACAddress& mac);
    bool GetFirmwareVersion(const TMACAddress& mac, std::string& firmwareVersion);
    // Raises for a query longer than the request holds (501 bytes).
    bool CustomCommand(const TMACAddress& mac, const std::vector<uint8_t>& data);
    bool EnumerateDevices(bool includeInstalled, int lastSeenSeconds, std::vector<DB_IPDevice>& devices);

    // Several curtains at once: each move is sent at once and added to pending; AwaitPending then
    // collects the answers under one deadline and answers how many acknowledged.
    bool StartCurtainMove(const TMACAddress& mac, int endpointNumber, bool moveUp, std::vector<TShellyPending>& pending);
    bool StartCurtainMoveToPosition(const TMACAddress& mac, int endpointNumber, int position,
                                    std::vector<TShellyPending>& pending);
    int AwaitPending(std::vector<TShellyPending>& pending, int timeoutMs);

private:
    bool request(TShellyRequest request, int timeoutMs, TShellyResponse& response);
    bool acknowledged(TShellyRequest request);
    bool start(TShellyRequest request, std::vector<TShellyPending>& pending);

    TBaseControlHook& FParent;
    TShellyOutstandingCommand FOutstandingCommand;
    bool waiting_ = false;
    std::vector<TShellyPending>* pending_ = nullptr;  // while AwaitPending runs
};

struct TGenericOutstandingCommand {
    uint8_t Sequence = 0;
    int32_t EndpointID = 0;
    TGenericResponse Response{};
    bool Completed = false;
};

class THook_Generic {
public:
    explicit THook_Generic(TBaseControlHook& parent) : FParent(parent) {}

    void Receive(const TGenericResponse& response);

    bool ThermostatSetMode(int32_t endpointID, int mode);
    bool ThermostatSetFanMode(int32_t endpointID, int fanMode);
    bool ThermostatSetDesiredTemp(int32_t endpointID, double desiredTemp);

private:
    bool request(const TGenericRequest& request);

    TBaseControlHook& FParent;
    TGenericOutstandingCommand FOutstandingCommand;
    bool waiting_ = false;
};

}  // namespace nc
