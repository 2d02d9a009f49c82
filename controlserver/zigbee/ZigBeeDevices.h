#pragma once
// What the ZigBee coordinator interface makes of its devices' packets: the device objects' match
// descriptor requests (OTA and Time servers), the cluster library (Time attributes, attribute
// reports into endpoint values, OTA images, door-lock events, IAS zones), the maker's own profile
// (reports, alarms, scene and macro starts, versions) and the log line of every such packet.
//
// Belongs to the interface's thread and never waits: look-ups answer from the device directory
// (or through its replies), stores, alarms and starts are queued through TDataCalls, answers leave
// through the Send of the context. A packet whose bytes do not hold what its command says raises
// out of the Process* routines after what came before the fault was acted on; the interface logs
// that through DecodeFailed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "controlserver/core/FirmwareUpdate.h"
#include "controlserver/core/InterfaceThread.h"
#include "foundation/LogLimit.h"
#include "model/protocol/ZigBee.h"
#include "platform/DateTime.h"

namespace nc {

class NCControlService_ClientProxy;

// What the ZigBee interface needs of the database server besides the base's operations; only the
// store thread (and the scene starts' thread) call them.
class TZigBeeDataAccess : public TInterfaceDataAccess {
public:
    TZigBeeDataAccess();
    explicit TZigBeeDataAccess(std::unique_ptr<TFirmwareStore> Firmware);
    ~TZigBeeDataAccess() override;
    virtual bool IsNidoraZBEnabled();  // technology 4 among the enabled interfaces
    virtual bool GetNidoraZBJoinEnabled();
    virtual std::string GetNidoraZBInterfaceComPort();
    virtual void SetNidoraZBInterfaceComPort(const std::string& Port);
    virtual std::vector<DB_SerialPort> EnumerateSerialPorts();
    virtual std::string GetNidoraZBInterfaceAddress();
    virtual void SetNidoraZBInterfaceAddress(const std::string& Address);
    virtual std::string GetNidoraZBNetwork();
    virtual void SetNidoraZBNetwork(const std::string& Network);
    virtual std::string GetNidoraZBNetwork16();
    virtual void SetNidoraZBNetwork16(const std::string& Network16);
    virtual int32_t GetNidoraZBChannel();
    virtual void SetNidoraZBChannel(int32_t Channel);
    virtual bool IsHAPCompatibilityEnabled();
    // [Nidora ZB Interface] HALinkKey of this program's settings.
    virtual std::string HALinkKey();

    // What the devices report.
    virtual bool SetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType, const DB_DateTime& Value);
    virtual void MeteringRegisterSimpleSummationDelivered(int32_t EndpointID, double ActiveSummation);
    virtual void StoreAccessControlTransaction(const DB_AccessControlTransaction& Transaction);
    // The firmware bookkeeping's version of a device; one already recorded stays.
    void StoreAppVersion(const std::string& DeviceAddress, const std::string& Version) override;
};

// A packet to send: the payload's first 145 bytes at most, options 0.
TZigBeePacket MakeZigBeePacket(const T802154Address& Address, uint8_t Source, uint8_t Destination, uint16_t Cluster,
                               uint16_t Profile, std::span<const uint8_t> Payload);

struct TZigBeeDevicesContext {
    std::function<void(const std::string&)> Log;
    // Sends a packet to the network (with its log line).
    std::function<void(const TZigBeePacket&)> Send;
    // Queues a call that may take seconds (a scene start); the store queue by default.
    std::function<void(std::string What, std::function<void(TInterfaceDataAccess&)> Call)> Start;
    // The wall clock, UTC.
    std::function<TDateTime()> NowUTC;
    // The interface's tick, for the limits of its log lines.
    std::function<int64_t()> Tick;
    // The OTA images and their bookkeeping (the data access's).
    TFirmwareStore* Firmware = nullptr;
};

class TZigBeeDevices {
public:
    static constexpr int32_t TechnologyNidoraZB = 4;
    // An IAS zone without restore reports is cleared this long after each alarm.
    static constexpr int64_t IASAlarmHoldMs = 5000;
    // A read-attributes response, header included, holds at most this many bytes.
    static constexpr size_t MaxZCLFrame = ZigBeePayloadCapacity;
    // The longest device version kept.
    static constexpr size_t MaxVersionLength = 100;
    // At most one line per device and this period about packets that cannot be decoded, and of
    // all devices together a few lines a period, then a count.
    static constexpr int64_t DecodeLogMs = 1000;
    static constexpr size_t MaxDecodeLogDevices = 4096;
    static constexpr int DecodeLogBurst = 10;

    TZigBeeDevices(TDeviceDirectory& Directory, TDataCalls& Calls, TZigBeeDevicesContext Context);

    void ProcessZDOCommand(const TZigBeePacket& P);
    // Raises "ProcessZCLCommand(): <message>" when the packet cannot be decoded.
    void ProcessZCLCommand(const TZigBeePacket& P);
    // Raises "ProcessNidoraPacket(<command>): <message>" likewise.
    void ProcessNidoraPacket(const TZigBeePacket& P);

    // The log lines of packets received (Direction 0) or sent (1).
    void DumpZCLPacket(int Direction, const TZigBeePacket& P);
    void DumpNidoraPacket(int Direction, const TZigBeePacket& P);

    // A packet of the device that could not be decoded: one line a second per device at most,
    // within the limit of all such lines.
    void DecodeFailed(const T802154Address& Address, const std::string& Message);

    // The texts of the log lines after their address part; nothing for a packet without a line.
    // Raise for a packet cut short.
    static std::optional<std::string> ZCLPacketText(int Direction, const TZigBeePacket& P);
    static std::string NidoraPacketText(int Direction, const TZigBeePacket& P);
    // A text a device sent: up to its first zero byte, control characters replaced.
    static std::string DeviceText(std::span<const uint8_t> Bytes);

private:
    void processZCL(const TZigBeePacket& P);
    void processNidora(const TZigBeePacket& P);
    void readAttributes(const TZigBeePacket& P);
    void reportAttributes(const TZigBeePacket& P);
    void reportAttribute(const TZigBeePacket& P, const DB_Endpoint& Endpoint, uint16_t Attribute, uint8_t Type,
                         const TZCLValue& Value);
    void otaCommand(const TZigBeePacket& P);
    void doorLockCommand(const TZigBeePacket& P);
    void iasZoneCommand(const TZigBeePacket& P);
    void sendZCLAnswer(const TZigBeePacket& Request, uint8_t SourceEndpoint, uint8_t FrameControl, uint8_t Command,
                       const std::vector<uint8_t>& Payload);
    void storeAppVersion(const TZigBeePacket& P, std::span<const uint8_t> Text);
    // The lines about packets a device got wrong, which a network member can cause as fast as it sends.
    void logPayloadError(const std::string& Text);

    void storeBoolean(int32_t EndpointID, EndpointValueType Type, bool Value);
    void storeInteger(int32_t EndpointID, EndpointValueType Type, int64_t Value);
    void storeDouble(int32_t EndpointID, EndpointValueType Type, double Value);
    TDateTime nowLocal() const;

    TDeviceDirectory& directory_;
    TDataCalls& calls_;
    TZigBeeDevicesContext context_;
    std::unique_ptr<TFirmwareStore> ownFirmware_;  // when the context names none
    std::unordered_map<std::string, int64_t> nextDecodeLog_;
    TLogLimit payloadErrorLog_{DecodeLogMs, DecodeLogBurst};
};

}  // namespace nc
