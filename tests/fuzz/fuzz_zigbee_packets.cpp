// What the ZigBee interface makes of a device's packet: the device-object, cluster-library and
// maker-profile handlers and both log lines, over a fake database server that knows the sender
// as a ZigBee HA device and as a maker device with endpoints 1 to 4. The first byte picks the
// profile and cluster (and the direction of the log lines), the next the source endpoint; the rest
// is the payload.
#include <cstdint>
#include <string>
#include <vector>

#include "controlserver/core/DataCalls.h"
#include "controlserver/core/DeviceDirectory.h"
#include "controlserver/core/FirmwareUpdate.h"
#include "controlserver/zigbee/ZigBeeDevices.h"
#include "model/protocol/Nidora.h"
#include "platform/Clock.h"

using namespace nc;

namespace {

// Results are added to this volatile so that the optimiser has to keep the calls that produce
// them. It is written as sink = sink + x because compound assignment to a volatile is deprecated
// in C++20.
volatile size_t sink;

// Must spell the same eight bytes as the text address in GetDevices ("0013A20040A1B2C3"). If one
// changes without the other, the packets come from a sender the fake database does not list.
const T802154Address Sender = {0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0xC3};

// Stands in for the database server: reads give fixed answers, and writes only feed the sink. It
// stores nothing, so a value written by a handler is not seen by a later read.
struct TFakeData final : TZigBeeDataAccess {
    TFakeData() : TZigBeeDataAccess(std::make_unique<TFirmwareStore>("/nonexistent-fuzz-folder")) {}  // no image
    // Both serials stay at 1, in keeping with the lists below, which are the same on each call.
    int32_t DevicesSerial() override { return 1; }
    int32_t EndpointsSerial() override { return 1; }
    std::vector<DB_Device> GetDevices() override {
        std::vector<DB_Device> devices(2);
        devices[0].DeviceID = 1;
        devices[0].Technology = dtZigBee;
        devices[1].DeviceID = 2;
        devices[1].Technology = dtNidoraZB;
        // Both devices get the one sender address and differ in DeviceID and Technology, so the
        // address alone does not tell them apart.
        for (auto& d : devices) d.Address = "0013A20040A1B2C3";
        return devices;
    }
    std::vector<DB_Endpoint> GetEndpoints() override {
        std::vector<DB_Endpoint> endpoints;
        for (int32_t device : {1, 2})
            for (int n = 1; n <= 4; ++n) {
                DB_Endpoint e{};
                // Device 1 gets endpoints 11 to 14 and device 2 gets 21 to 24, so the IDs stay
                // unique while both devices use the addresses "1" to "4".
                e.EndpointID = device * 10 + n;
                e.DeviceID = device;
                e.Address = std::to_string(n);
                // The endpoint number selects the variant: 3 is the alarm controller, 4 the IAS
                // zone, 1 alone has ecOnOff and 2 alone carries a model name. A source endpoint
                // byte outside 1 to 4 matches no address here.
                e.EndpointType = n == 3 ? etAlarmController : n == 4 ? etIASZone : 0;
                e.Capabilities = n == 1 ? ecOnOff : ecCurtainPosition;
                e.DeviceModel = n == 2 ? "ZBHA-WLCM DIM" : "";
                endpoints.push_back(e);
            }
        return endpoints;
    }
    std::vector<DB_Scene> GetScenes() override {
        std::vector<DB_Scene> scenes(1);
        scenes[0].SceneID = 5;
        scenes[0].NidoraAddress = 5;
        return scenes;
    }
    // Spreads the answers over 0, 1 and 2 without keeping state: endpoint 12 reads 0, 13 reads 1
    // and 14 reads 2.
    int64_t GetEndpointValueInteger(int32_t id, EndpointValueType) override { return id % 3; }
    static bool take(size_t v) {
        sink = sink + v;
        return true;
    }
    bool SetEndpointValueBoolean(int32_t, EndpointValueType, bool v) override { return take(v); }
    bool SetEndpointValueInteger(int32_t, EndpointValueType, int64_t v) override { return take(size_t(v)); }
    // Compares with zero instead of converting, since a double that is NaN or too large for size_t
    // makes the conversion undefined behaviour. The payload can produce such values.
    bool SetEndpointValueDouble(int32_t, EndpointValueType, double v) override { return take(v != 0); }
    bool SetEndpointValueDateTime(int32_t, EndpointValueType, const DB_DateTime&) override { return take(1); }
    void MeteringRegisterSimpleSummationDelivered(int32_t, double v) override { sink = sink + size_t(v != 0); }
    void StoreAccessControlTransaction(const DB_AccessControlTransaction& t) override { sink = sink + size_t(t.UserID); }
    void StoreAlarm(const DB_Alarm& a) override { sink = sink + size_t(a.AlarmSubType); }
    void StartMacro(int32_t id) override { sink = sink + size_t(id); }
    void StartScene(int32_t id, int32_t) override { sink = sink + size_t(id); }
    void StoreAppVersion(const std::string&, const std::string& version) override { sink = sink + version.size(); }
};

struct TRoute {
    uint16_t Profile, Cluster;
};
// The first input byte indexes this table modulo its size, so adding, removing or reordering
// entries changes what stored inputs mean.
constexpr TRoute Routes[] = {
    {ZDOProfileID, ZDO_Match_Desc_req}, {ZDOProfileID, ZDO_Device_annce}, {NidoraProfileID, NidoraClusterID},
    {HAProfileID, 0x0000}, {HAProfileID, 0x0001}, {HAProfileID, 0x0004}, {HAProfileID, 0x0005},
    {HAProfileID, 0x0006}, {HAProfileID, 0x0008}, {HAProfileID, 0x000A}, {HAProfileID, 0x0019},
    {HAProfileID, 0x0101}, {HAProfileID, 0x0400}, {HAProfileID, 0x0402}, {HAProfileID, 0x0405},
    {HAProfileID, 0x0406}, {HAProfileID, 0x0500}, {HAProfileID, 0x0702}, {0xC05E, 0x0006},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The low seven bits choose the route and the top bit the direction. With 19 routes, 0x94
    // gives 0x14 = 20, 20 % 19 = 1, the ZDO_Device_annce entry, with direction 1.
    const TRoute route = Routes[(data[0] & 0x7F) % std::size(Routes)];
    const int direction = data[0] >> 7;
    TZigBeePacket p{};
    p.Address = Sender;
    p.SourceEndpoint = data[1];
    p.DestinationEndpoint = 1;
    p.ProfileID = route.Profile;
    p.ClusterID = route.Cluster;
    // The minimum is taken before the narrowing to one byte; the other way round, 300 bytes would
    // become 44. Two input bytes give an empty payload, which is still processed.
    p.PayloadLen = uint8_t(std::min<size_t>(size - 2, ZigBeePayloadCapacity));
    std::copy_n(data + 2, p.PayloadLen, p.RawPayload.Bytes.begin());

    // Everything is built anew for each input, so a finding can be repeated from its input alone.
    // The fake comes first because the devices object is given a pointer to its firmware store,
    // and locals are destroyed in reverse order.
    TFakeData fake;
    TDataCalls calls("Nidora ZB", fake);
    TManualClock clock;
    TDeviceDirectory directory(calls, clock, [](const std::string& t) { sink = sink + t.size(); });
    // Time and tick are constants here, so the same input takes the same path on each run.
    TZigBeeDevices devices(directory, calls,
                           {.Log = [](const std::string& t) { sink = sink + t.size(); },
                            .Send = [](const TZigBeePacket& a) { sink = sink + a.PayloadLen; },
                            .Start = {},
                            .NowUTC = [] { return TDateTime(45361.5); },
                            .Tick = [] { return int64_t(0); },
                            .Firmware = &fake.Firmware()});
    try {
        if (route.Profile == ZDOProfileID) {
            devices.ProcessZDOCommand(p);
        } else if (route.Profile == NidoraProfileID) {
            devices.DumpNidoraPacket(direction, p);
            devices.ProcessNidoraPacket(p);
        } else {
            devices.DumpZCLPacket(direction, p);
            devices.ProcessZCLCommand(p);
        }
    } catch (const std::exception& e) {
        // A handler may reject a packet by throwing a std::exception; that is an expected outcome
        // and its text goes through the failure report. An exception of another type would end the
        // run.
        devices.DecodeFailed(p.Address, e.what());
    }
    return 0;
}
