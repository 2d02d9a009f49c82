/*
 * Keeps copies of the device and endpoint rows and answers look-ups from them. A look-up first
 * goes through devices() or endpoints(), which read the update serial and let sync start a load
 * when it has moved; the reply of that load swaps in the rows, rebuilds the matching index and
 * releases the Refresh callers. The two hash indexes hold positions in the row vectors, so rows
 * and index must change together. Look-ups by MAC and by endpoint number use the indexes, the
 * others scan the rows. Questions about endpoint values or scenes are put to the data access
 * through TDataCalls and answered by a callback.
 */
#include "controlserver/core/DeviceDirectory.h"

#include <fmt/printf.h>

#include "controlserver/core/DataCalls.h"
#include "controlserver/core/InterfaceDataAccess.h"
#include "foundation/NumberUtil.h"
#include "foundation/StringUtil.h"
#include "model/RecordHelpers.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// An endpoint's Address read as an integer; 0 when it is no number.
int endpointNumber(const DB_Endpoint& e) {
    try {
        return StrToIntVal(e.Address);
    } catch (const std::exception&) {
        // Such endpoints are indexed under number 0, which findEndpointOf refuses to look for, so
        // they are never found by number.
        return 0;
    }
}

// Addresses compare without regard to case.
std::string addressKey(int32_t technology, const std::string& address) {
    // The technology keeps equal addresses of two technologies apart: technology 3 with "ab:0c"
    // gives "3:AB:0C".
    return std::to_string(technology) + ":" + UpperCase(address);
}

// The device ID fills the upper half and the number the lower: device 5, number 2 gives
// 0x0000000500000002. Going through uint32_t first keeps a negative number from spreading its sign
// bits over the device ID.
uint64_t numberKey(int32_t deviceID, int number) { return uint64_t(uint32_t(deviceID)) << 32 | uint32_t(number); }

// Carries the rows together with the time their load took, which is measured inside the job and so
// leaves out any wait before it runs.
template <class T>
struct TLoaded {
    std::vector<T> Items;
    int64_t Milliseconds = 0;
};

}  // namespace

// The call queue and the clock are held by reference and must outlive the directory.
TDeviceDirectory::TDeviceDirectory(TDataCalls& Calls, IClock& Clock, std::function<void(const std::string&)> Log)
    : calls_(Calls), clock_(Clock), log_(std::move(Log)) {}

// True when the rows are current now; starts their load when they are not and none is running.
template <class T>
bool TDeviceDirectory::sync(TRows<T>& rows, const char* what, int32_t serial,
                            std::vector<T> (TInterfaceDataAccess::*load)()) {
    if (rows.LoadedAt == serial) return true;
    if (rows.Loading) return false;
    const bool background = calls_.StoreThread() != nullptr;
    // After a failure the old rows go on serving until RetryAt. Without a store thread there is no
    // such pause, and the next use tries again.
    if (background && clock_.NowMs() < rows.RetryAt) return false;
    // Set before Ask, because without a store thread the reply runs inside that call and clears
    // the flag; setting it afterwards would leave it stuck and block every later load.
    rows.Loading = true;
    // The job gets the clock by a local reference, so that it need not capture this and touch the
    // directory's state from the store thread.
    IClock& clock = clock_;
    calls_.Ask<TLoaded<T>>(
        fmt::sprintf("loading the %s cache", what),
        [load, &clock](TInterfaceDataAccess& data) {
            const int64_t start = clock.NowMs();
            TLoaded<T> loaded{(data.*load)(), 0};
            loaded.Milliseconds = clock.NowMs() - start;
            return loaded;
        },
        [this, &rows, what, serial](TAnswer<TLoaded<T>> answer) {
            rows.Loading = false;
            if (!answer) {
                rows.RetryAt = clock_.NowMs() + RetryAfterMs;
                // Refresh callers are released before the exception leaves, or they would go on
                // waiting for a load that has already ended.
                runWaiting();
                throw Exception(answer.Error);
            }
            rows.Items = std::move(answer.Value->Items);
            // This is the serial read before the load was asked for, not the one at arrival. If it
            // moves from 7 to 8 during the load, the rows are marked 7 and the next look-up that
            // sees 8 loads again, so a change made meanwhile isn't missed.
            rows.LoadedAt = serial;
            if constexpr (std::is_same_v<T, DB_Device>)
                reindexDevices();
            else
                reindexEndpoints();
            log_(fmt::sprintf("reloaded %s cache in %d milliseconds", what, answer.Value->Milliseconds));
            runWaiting();
        },
        true);
    // With a load in the background this is normally still false; when the load ran within Ask it
    // is true.
    return rows.LoadedAt == serial;
}

// Returns the held serial while it is young enough. A reading taken at 1000 ms serves until 1099
// ms and is replaced at 1100 ms. A fresh request, the first use and work without a store thread
// read it every time.
int32_t TDeviceDirectory::serialOf(TSerialReading& reading, int32_t (TInterfaceDataAccess::*read)(), bool fresh) {
    const int64_t now = clock_.NowMs();
    if (fresh || !calls_.StoreThread() || !reading.ReadAt || now - *reading.ReadAt >= SerialReadMs) {
        reading.Value = (calls_.Serials().*read)();
        reading.ReadAt = now;
    }
    return reading.Value;
}

// Brings the rows up to date as far as possible and returns them as they stand, which may be the
// old ones, or none before the first load. The reference is to the live vector, whose contents the
// next finished load replaces, so it must not be kept.
const std::vector<DB_Device>& TDeviceDirectory::devices() {
    sync(devices_, "device", serialOf(devicesSerial_, &TInterfaceDataAccess::DevicesSerial, false),
         &TInterfaceDataAccess::GetDevices);
    return devices_.Items;
}

const std::vector<DB_Endpoint>& TDeviceDirectory::endpoints() {
    sync(endpoints_, "endpoint", serialOf(endpointsSerial_, &TInterfaceDataAccess::EndpointsSerial, false),
         &TInterfaceDataAccess::GetEndpoints);
    return endpoints_.Items;
}

void TDeviceDirectory::reindexDevices() {
    byAddress_.clear();
    byAddress_.reserve(devices_.Items.size());
    // emplace leaves an existing key alone, so of two devices with the same technology and address
    // the earlier row wins.
    for (size_t i = 0; i < devices_.Items.size(); ++i)
        byAddress_.emplace(addressKey(devices_.Items[i].Technology, devices_.Items[i].Address), i);
}

void TDeviceDirectory::reindexEndpoints() {
    byNumber_.clear();
    byNumber_.reserve(endpoints_.Items.size());
    // Here too the first row wins when a device has two endpoints with the same number.
    for (size_t i = 0; i < endpoints_.Items.size(); ++i)
        byNumber_.emplace(numberKey(endpoints_.Items[i].DeviceID, endpointNumber(endpoints_.Items[i])), i);
}

// Both serials are read afresh, so that a Refresh that follows loads whichever has moved.
bool TDeviceDirectory::Current() {
    const bool devices = devices_.LoadedAt == serialOf(devicesSerial_, &TInterfaceDataAccess::DevicesSerial, true);
    // Kept in a variable of its own: joined directly by &&, this read would be skipped whenever
    // the devices are out of date.
    const bool endpoints =
        endpoints_.LoadedAt == serialOf(endpointsSerial_, &TInterfaceDataAccess::EndpointsSerial, true);
    return devices && endpoints;
}

void TDeviceDirectory::Refresh(std::function<void()> Then) {
    if (Current()) {
        Then();
        return;
    }
    // Queued before the loads start, since a load that finishes within the call runs the queue
    // itself.
    waiting_.push_back(std::move(Then));
    devices();
    endpoints();
    // A load held back after a failure is not coming: the caller goes on with what there is.
    if (!devices_.Loading && !endpoints_.Loading) runWaiting();
}

void TDeviceDirectory::runWaiting() {
    if (devices_.Loading || endpoints_.Loading) return;
    // The queue is moved to a local vector first, so a callback may call Refresh again: its new
    // entry goes into the emptied waiting_ and does not disturb this loop.
    std::vector<std::function<void()>> due;
    due.swap(waiting_);
    for (auto& then : due) then();
}

// Also raises for an existing device while the first background load is under way, as the rows are
// still empty then; Loaded() tells the two apart.
DB_Device TDeviceDirectory::GetCachedDevice(int32_t DeviceID) {
    for (const auto& d : devices())
        if (d.DeviceID == DeviceID) return d;
    throw Exception("Could not load device from device cache: invalid device ID.");
}

std::vector<DB_Endpoint> TDeviceDirectory::GetCachedDeviceEndpoints(int32_t DeviceID) {
    std::vector<DB_Endpoint> found;
    for (const auto& e : endpoints())
        if (e.DeviceID == DeviceID) found.push_back(e);
    return found;
}

std::vector<DB_Device> TDeviceDirectory::GetCachedDevicesOfTechnology(int32_t Technology) {
    std::vector<DB_Device> found;
    for (const auto& d : devices())
        if (d.Technology == Technology) found.push_back(d);
    return found;
}

// Hands out a copy, which stays valid when a later load replaces the rows.
std::vector<DB_Endpoint> TDeviceDirectory::GetCachedEndpoints() { return endpoints(); }

bool TDeviceDirectory::FindCachedEndpoint(int32_t EndpointID, DB_Endpoint& Endpoint) {
    for (const auto& e : endpoints())
        if (e.EndpointID == EndpointID) {
            Endpoint = e;
            return true;
        }
    return false;
}

bool TDeviceDirectory::findDeviceByAddress(int32_t Technology, const T802154Address& Address, DB_Device& Device) {
    for (const auto& d : devices()) {
        // Addresses are compared as parsed values, not as text, and a row whose address does not
        // parse is passed over. That is why this scans instead of using byAddress_.
        T802154Address a{};
        if (d.Technology == Technology && StrTo802154Address(d.Address, a) && a == Address) {
            Device = d;
            return true;
        }
    }
    return false;
}

bool TDeviceDirectory::findDeviceByMAC(int32_t Technology, const TMACAddress& MAC, DB_Device& Device) {
    // Called for its effect: it may replace the rows and rebuild byAddress_, so it has to come
    // before the search. The index finds a row only if its address is spelled as MACAddressToStr
    // writes it, apart from case.
    devices();
    auto it = byAddress_.find(addressKey(Technology, MACAddressToStr(MAC)));
    if (it == byAddress_.end()) return false;
    Device = devices_.Items[it->second];
    return true;
}

bool TDeviceDirectory::FindZigBeeDevice(const T802154Address& Address, DB_Device& Device) {
    return findDeviceByAddress(dtZigBee, Address, Device);
}
bool TDeviceDirectory::FindNidoraZBDevice(const T802154Address& Address, DB_Device& Device) {
    return findDeviceByAddress(dtNidoraZB, Address, Device);
}
bool TDeviceDirectory::FindNidoraIPDevice(const TMACAddress& MAC, DB_Device& Device) {
    return findDeviceByMAC(dtNidoraIP, MAC, Device);
}
bool TDeviceDirectory::FindShellyDevice(const TMACAddress& MAC, DB_Device& Device) {
    return findDeviceByMAC(dtShelly, MAC, Device);
}

// Finds the device with the finder passed in, then its endpoint by the pair of device ID and
// number. Endpoint is left untouched when either step fails.
template <class Address>
bool TDeviceDirectory::findEndpointOf(bool (TDeviceDirectory::*findDevice)(const Address&, DB_Device&),
                                      const Address& address, int Number, DB_Endpoint& Endpoint) {
    DB_Device device;
    if (Number <= 0 || !(this->*findDevice)(address, device)) return false;
    // Brings byNumber_ up to date before it is searched. The device is a copy, so nothing that
    // happens to the rows here affects it.
    endpoints();
    auto it = byNumber_.find(numberKey(device.DeviceID, Number));
    if (it == byNumber_.end()) return false;
    Endpoint = endpoints_.Items[it->second];
    return true;
}

bool TDeviceDirectory::FindZigBeeEndpoint(const T802154Address& Address, int Number, DB_Endpoint& Endpoint) {
    return findEndpointOf(&TDeviceDirectory::FindZigBeeDevice, Address, Number, Endpoint);
}
bool TDeviceDirectory::FindNidoraZBEndpoint(const T802154Address& Address, int Number, DB_Endpoint& Endpoint) {
    return findEndpointOf(&TDeviceDirectory::FindNidoraZBDevice, Address, Number, Endpoint);
}
bool TDeviceDirectory::FindNidoraIPEndpoint(const TMACAddress& MAC, int Number, DB_Endpoint& Endpoint) {
    return findEndpointOf(&TDeviceDirectory::FindNidoraIPDevice, MAC, Number, Endpoint);
}
bool TDeviceDirectory::FindShellyEndpoint(const TMACAddress& MAC, int Number, DB_Endpoint& Endpoint) {
    return findEndpointOf(&TDeviceDirectory::FindShellyDevice, MAC, Number, Endpoint);
}

// The values are read on the store thread; a failed read raises in the reply, as a failed load does.
void TDeviceDirectory::findEndpointWithValue(const T802154Address& Address, int32_t EndpointType,
                                             EndpointValueType ValueType, int64_t Value, TEndpointReply Reply) {
    DB_Device device;
    std::vector<DB_Endpoint> candidates;
    if (FindNidoraZBDevice(Address, device))
        for (const auto& e : endpoints())
            if (e.DeviceID == device.DeviceID && e.EndpointType == EndpointType) candidates.push_back(e);
    // With no candidate the reply runs before this method returns; otherwise it comes with the
    // answer to Ask. Callers have to cope with both.
    if (candidates.empty()) {
        Reply(std::nullopt);
        return;
    }
    calls_.Ask<std::optional<DB_Endpoint>>(
        fmt::sprintf("reading %s of the endpoints of device %d", EnumName(ValueType), device.DeviceID),
        [candidates, ValueType, Value](TInterfaceDataAccess& data) -> std::optional<DB_Endpoint> {
            for (const auto& e : candidates)
                if (data.GetEndpointValueInteger(e.EndpointID, ValueType) == Value) return e;
            return std::nullopt;
        },
        [Reply](TAnswer<std::optional<DB_Endpoint>> answer) {
            if (!answer) throw Exception(answer.Error);
            Reply(*answer.Value);
        },
        true);
}

void TDeviceDirectory::FindAlarmPartitionEndpoint(const T802154Address& Address, int Partition, TEndpointReply Reply) {
    findEndpointWithValue(Address, etAlarmController, EndpointValueType::evtAlarmPartitionNumber, Partition,
                          std::move(Reply));
}

void TDeviceDirectory::FindIASZoneEndpoint(const T802154Address& Address, int Zone, TEndpointReply Reply) {
    findEndpointWithValue(Address, etIASZone, EndpointValueType::evtIASZoneNumber, Zone, std::move(Reply));
}

// Does not use the cached rows at all. A failed read raises in the reply handler and Reply is not
// called, so 0 does mean that no scene matched.
void TDeviceDirectory::FindSceneByNidoraAddress(uint8_t Address, std::function<void(int32_t SceneID)> Reply) {
    calls_.Ask<int32_t>(
        "reading the scenes",
        [Address](TInterfaceDataAccess& data) {
            for (const auto& s : data.GetScenes())
                if (s.NidoraAddress == Address) return s.SceneID;
            return int32_t(0);
        },
        [Reply](TAnswer<int32_t> answer) {
            if (!answer) throw Exception(answer.Error);
            Reply(*answer.Value);
        },
        true);
}

}  // namespace nc
