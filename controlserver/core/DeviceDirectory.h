#pragma once
// The home's devices and endpoints as one device interface sees them, and its look-ups by
// technology, address, MAC and endpoint number. The rows are copies, loaded again through the
// store thread whenever their update serial moves, so a look-up never waits on the data service:
// it answers from the rows it has, and when their serial has moved it starts a load (one at a
// time) whose rows replace them once they arrive on the interface's loop. Without a store thread
// (tests of the parts) a load runs at once and a failed one raises out of the look-up. A failed
// load is reported as an error of the interface's pass and tried again on a later use.
//
// Look-ups whose answer needs more than the rows (endpoint values, the scenes) answer through a
// reply on the interface's loop.
//
// Belongs to the interface's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/generated/Enums.h"
#include "model/generated/Records.h"
#include "model/protocol/WiFiTypes.h"
#include "model/protocol/u802154.h"
#include "platform/Clock.h"

namespace nc {

class TDataCalls;
class TInterfaceDataAccess;

class TDeviceDirectory {
public:
    // After a failed load in the background, the next is tried no sooner than this.
    static constexpr int64_t RetryAfterMs = 1000;
    // In the background, look-ups read the update serials at most this often: a read takes the
    // serial table's lock, which the database server takes for every value it stores. Current()
    // always reads them.
    static constexpr int64_t SerialReadMs = 100;

    TDeviceDirectory(TDataCalls& Calls, IClock& Clock, std::function<void(const std::string&)> Log);
    TDeviceDirectory(const TDeviceDirectory&) = delete;
    TDeviceDirectory& operator=(const TDeviceDirectory&) = delete;

    // True when the rows are those of the current update serials.
    bool Current();
    // True once both kinds of rows have loaded, whatever has changed since.
    bool Loaded() const { return devices_.LoadedAt.has_value() && endpoints_.LoadedAt.has_value(); }
    // Then runs once the rows are current, or their load has failed; at once when they are current.
    void Refresh(std::function<void()> Then);

    DB_Device GetCachedDevice(int32_t DeviceID);  // raises for an unknown device
    std::vector<DB_Endpoint> GetCachedDeviceEndpoints(int32_t DeviceID);
    std::vector<DB_Device> GetCachedDevicesOfTechnology(int32_t Technology);
    std::vector<DB_Endpoint> GetCachedEndpoints();
    bool FindCachedEndpoint(int32_t EndpointID, DB_Endpoint& Endpoint);

    bool FindZigBeeDevice(const T802154Address& Address, DB_Device& Device);
    bool FindNidoraZBDevice(const T802154Address& Address, DB_Device& Device);
    bool FindNidoraIPDevice(const TMACAddress& MAC, DB_Device& Device);
    bool FindShellyDevice(const TMACAddress& MAC, DB_Device& Device);
    bool FindZigBeeEndpoint(const T802154Address& Address, int Number, DB_Endpoint& Endpoint);
    bool FindNidoraZBEndpoint(const T802154Address& Address, int Number, DB_Endpoint& Endpoint);
    bool FindNidoraIPEndpoint(const TMACAddress& MAC, int Number, DB_Endpoint& Endpoint);
    bool FindShellyEndpoint(const TMACAddress& MAC, int Number, DB_Endpoint& Endpoint);

    using TEndpointReply = std::function<void(std::optional<DB_Endpoint>)>;
    // The maker-ZigBee device's alarm-controller (IAS zone) endpoint whose partition (zone) number
    // value is the one given; nothing when none is.
    void FindAlarmPartitionEndpoint(const T802154Address& Address, int Partition, TEndpointReply Reply);
    void FindIASZoneEndpoint(const T802154Address& Address, int Zone, TEndpointReply Reply);
    // The SceneID of the first scene whose maker address is the one given, 0 when none; the scenes
    // are read afresh each time.
    void FindSceneByNidoraAddress(uint8_t Address, std::function<void(int32_t SceneID)> Reply);

private:
    struct TSerialReading {
        int32_t Value = 0;
        std::optional<int64_t> ReadAt;
    };
    int32_t serialOf(TSerialReading& reading, int32_t (TInterfaceDataAccess::*read)(), bool fresh);

    template <class T>
    struct TRows {
        std::vector<T> Items;
        std::optional<int32_t> LoadedAt;  // the serial of Items; none before the first load
        bool Loading = false;
        int64_t RetryAt = 0;
    };

    template <class T>
    bool sync(TRows<T>& rows, const char* what, int32_t serial, std::vector<T> (TInterfaceDataAccess::*load)());
    const std::vector<DB_Device>& devices();
    const std::vector<DB_Endpoint>& endpoints();
    bool findDeviceByAddress(int32_t Technology, const T802154Address& Address, DB_Device& Device);
    bool findDeviceByMAC(int32_t Technology, const TMACAddress& MAC, DB_Device& Device);
    template <class Address>
    bool findEndpointOf(bool (TDeviceDirectory::*findDevice)(const Address&, DB_Device&), const Address& address,
                        int Number, DB_Endpoint& Endpoint);
    void findEndpointWithValue(const T802154Address& Address, int32_t EndpointType, EndpointValueType ValueType,
                               int64_t Value, TEndpointReply Reply);
    void runWaiting();
    void reindexDevices();
    void reindexEndpoints();

    TDataCalls& calls_;
    IClock& clock_;
    std::function<void(const std::string&)> log_;
    TSerialReading devicesSerial_, endpointsSerial_;
    TRows<DB_Device> devices_;
    TRows<DB_Endpoint> endpoints_;
    std::vector<std::function<void()>> waiting_;  // Refresh callers
    // Technology and upper-case address -> the first device with them.
    std::unordered_map<std::string, size_t> byAddress_;
    // Device ID and endpoint number -> the first endpoint with them.
    std::unordered_map<uint64_t, size_t> byNumber_;
};

}  // namespace nc
