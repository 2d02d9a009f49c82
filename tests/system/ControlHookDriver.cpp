// Drives the control client, its hooks and the control routines from a test or a benchmark: one
// JSON command a line on stdin, one JSON answer a line on stdout.
//
//   nc_controlhook [--port N] [--virtual-time]
//   {"cmd": "hook", "op": "nidoraip.SwitchOn", "args": ["0A1B2C3D4E01", 1]}
//   {"cmd": "routine", "name": "SwitchEndpoint", "args": [5, true], "endpoint": {...}, "values": {...}}
//       runs the routine on an endpoint kept in memory; answers what it stored
//   {"cmd": "service", "name": "SwitchEndpoint", "args": [5, true]}
//       runs the routine against the data service on 127.0.0.1:8001
//   {"cmd": "media"}  every media command of a bridge without data: their results
//   {"cmd": "forget"}  the clients from now on share nothing with the earlier ones
//   {"cmd": "sequence", "calls": [{"op": ..., "args": [...]}, ...]}
//       hook operations one after the other on one client: each one's answer
//   {"cmd": "parallel", "calls": [{"name": ..., "args": [...]}, ...]}
//       the same, all at once, one thread each; a call with "op" in place of "name" is a hook's
//       operation, on a client of its own
//   {"cmd": "load", "name": ..., "calls": [[args], ...], "threads": N}
//       the calls spread over N threads; answers every call's latency in microseconds
//   {"cmd": "load", "op": "ip.SwitchOn", ...}  the same with a hook's operation alone
//
// With --virtual-time the waits take no real time when nobody answers: a wait that hears nothing
// for a moment jumps its clock to the deadline, so the answers report the time the waits would
// have cost.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbserver/control/ControlOperations.h"
#include "dbserver/control/NidoraIPHook.h"
#include "dbserver/control/ShellyHooks.h"
#include "dbserver/control/ZigBeeHook.h"
#include "model/RecordHelpers.h"
#include "model/EnumInfo.h"
#include "platform/Base64.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Sockets.h"

using json = nlohmann::json;
using namespace nc;

namespace {

// Time here moves by jumps instead of running: NowMs stands still until a wait reaches its
// deadline unanswered, and then lands on that deadline. Every hook and bridge given this clock
// shares the one counter, so a jump made by one thread is seen by the others too.
class TSkippingClock final : public IClock {
public:
    int64_t NowMs() const override { return now_.load(); }
    // Listens in real time for at most QuietMs, then charges the whole wait to the clock. With the
    // clock at 1000000 and a deadline of 1005000, a silent peer costs 600 ms of real time and the
    // clock ends at 1005000. If the socket or cancelFd answers first, the clock does not move at
    // all.
    TWaitResult WaitUntil(int fd, bool forWrite, int64_t deadlineMs, int cancelFd) const override {
        if (fd < 0 && cancelFd < 0 && deadlineMs >= 0) {  // a pause: nothing can end it early
            skipTo(deadlineMs);
            return TWaitResult::Timeout;
        }
        // Long enough for a peer that is slow on a loaded machine to be heard before the jump.
        constexpr int64_t QuietMs = 600;
        // A deadline that has already passed clamps to 0 and becomes a mere poll; one 200 ms away
        // listens for 200 ms, not 600. A negative deadline has no end to measure against, so it
        // gets the full quiet time.
        const int64_t left = deadlineMs < 0 ? QuietMs : std::clamp<int64_t>(deadlineMs - now_.load(), 0, QuietMs);
        TWaitResult waited = WaitSocket(fd, forWrite, int(left), cancelFd);
        // Without a deadline there is nothing to jump to, so the Timeout goes back to the caller
        // with the clock unchanged.
        if (waited != TWaitResult::Timeout || deadlineMs < 0) return waited;
        skipTo(deadlineMs);
        return TWaitResult::Timeout;
    }

private:
    // Moves the clock forward and never back, whichever threads race here. A failed exchange
    // reloads now, and the loop ends as soon as the clock has reached ms: if one thread jumps to
    // 1005000 and another then asks for 1003000, the clock stays at 1005000.
    void skipTo(int64_t ms) const {
        int64_t now = now_.load();
        while (now < ms && !now_.compare_exchange_weak(now, ms)) {
        }
    }

    // Mutable because WaitUntil is const in the interface but has to advance the time. Atomic
    // because the threads of the parallel and load commands wait on the same clock.
    mutable std::atomic<int64_t> now_{1000000};
};

// What each hook and bridge of the driver is constructed from. main fills it in before it reads
// the first command; after that, the forget command is the one place that changes it, by replacing
// Shared.
TControlHookSettings g_settings;
TSkippingClock g_virtualClock;
bool g_virtual = false;

// Reads the same clock the waits run on, so that a difference of two readings contains the jumped
// time. Mixing it with MonotonicClock under --virtual-time would lose the jumps.
int64_t clockNow() { return g_virtual ? g_virtualClock.NowMs() : MonotonicClock().NowMs(); }

// Turns a JSON string into an address, or throws. Since the operations call it while they run
// inside timed, a bad address comes back as that call's error and the driver goes on to the next
// line.
T802154Address zigBeeAddress(const json& v) {
    T802154Address a{};
    if (!StrTo802154Address(v.get<std::string>(), a)) throw Exception("bad ZigBee address");
    return a;
}
TMACAddress macAddress(const json& v) {
    TMACAddress m{};
    if (!StrToMACAddress(v.get<std::string>(), m)) throw Exception("bad MAC address");
    return m;
}
// Reads two hex digits per byte: "0A1B" gives 10 and 27. A single digit left over at the end is
// dropped, so "0A1" gives just 10, and an empty string gives no bytes. A pair that does not begin
// with a number makes std::stoi throw.
std::vector<uint8_t> bytesOf(const json& v) {
    std::vector<uint8_t> out;
    const std::string hex = v.get<std::string>();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Gives a test one textual form for whichever alternative the variant holds: a string goes out as
// it is, anything else as a decimal integer by way of int64_t.
std::string valueText(const TZCLValue& v) {
    return std::visit([](const auto& x) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>) return x;
        else return std::to_string(int64_t(x));
    }, v);
}

// ---- hook operations ----------------------------------------------------------------------------------

using THookOp = std::function<json(TControlHook&, const json&, json&)>;

// Builds the table from operation name to call. Each entry takes the hook, the argument array and
// the answer object; its return value becomes "result", and out parameters are written into the
// answer under names of their own. Arguments go by position, and indexing a const json array does
// no range check, so a command must supply every argument its entry reads.
std::map<std::string, THookOp> hookOps() {
    std::map<std::string, THookOp> ops;
    // These accessors take the hook as a parameter and capture nothing, so the table is tied to no
    // client: one table serves every hook the commands create.
    auto zb = [](TControlHook& h) -> THook_ZigBee& { return h.ZigBee(); };
    auto ip = [](TControlHook& h) -> THook_NidoraIP& { return h.NidoraIP(); };
    auto sh = [](TControlHook& h) -> THook_Shelly& { return h.Shelly(); };
    // Maker ZigBee.
    ops["zb.Turn"] = [=](TControlHook& h, const json& a, json&) { return zb(h).Nidora_Turn(zigBeeAddress(a[0]), a[1], a[2]); };
    ops["zb.Dim"] = [=](TControlHook& h, const json& a, json&) { return zb(h).Nidora_Dim(zigBeeAddress(a[0]), a[1], uint8_t(a[2])); };
    ops["zb.DimStep"] = [=](TControlHook& h, const json& a, json&) { return zb(h).Nidora_DimStep(zigBeeAddress(a[0]), a[1], a[2]); };
    ops["zb.MoveCurtainStep"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).Nidora_MoveCurtainStep(zigBeeAddress(a[0]), a[1], a[2]);
    };
    ops["zb.HSVSet"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).Nidora_HSVSet(zigBeeAddress(a[0]), a[1], uint8_t(a[2]), uint8_t(a[3]));
    };
    ops["zb.SetAutoOff"] = [=](TControlHook& h, const json& a, json&) { return zb(h).Nidora_SetAutoOff(zigBeeAddress(a[0]), a[1], a[2]); };
    ops["zb.SetDimRate"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).Nidora_SetDimRate(zigBeeAddress(a[0]), a[1], a[2].get<double>());
    };
    ops["zb.PartitionArm"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).Nidora_PartitionArm(zigBeeAddress(a[0]), a[1], a[2], a[3].get<std::string>(), a[4]);
    };
    ops["zb.ConfigureDevice"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).Nidora_ConfigureDevice(zigBeeAddress(a[0]), a[1], bytesOf(a[2]));
    };
    // The call itself has no result, so true means just that it returned without an exception, not
    // that a device acted on the scene.
    ops["zb.SendActivateScene"] = [=](TControlHook& h, const json& a, json&) {
        zb(h).Nidora_SendActivateScene(a[0]);
        return true;
    };
    // The version is answered whatever the call returned, so a test has to look at "result" before
    // it relies on it. The same holds for the attenuation, code and device list of the entries
    // below.
    ops["zb.GetFirmwareVersion"] = [=](TControlHook& h, const json& a, json& out) {
        std::string v;
        bool r = zb(h).Nidora_GetFirmwareVersion(zigBeeAddress(a[0]), v);
        out["version"] = v;
        return r;
    };
    ops["zb.GetSignal"] = [=](TControlHook& h, const json& a, json& out) {
        int att = 0;
        bool r = zb(h).Nidora_GetSignal(zigBeeAddress(a[0]), att);
        out["attenuation"] = att;
        return r;
    };
    // ZigBee HA and ZDO.
    ops["ha.TurnOn"] = [=](TControlHook& h, const json& a, json&) { return zb(h).HA_TurnOn(zigBeeAddress(a[0]), a[1]); };
    ops["ha.Dim"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).HA_Dim(zigBeeAddress(a[0]), a[1], uint8_t(a[2]), uint16_t(a[3]));
    };
    ops["ha.AddGroup"] = [=](TControlHook& h, const json& a, json&) { return zb(h).HA_AddGroup(zigBeeAddress(a[0]), a[1], uint16_t(a[2])); };
    ops["ha.AddSceneOnOff"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).HA_AddSceneOnOff(zigBeeAddress(a[0]), a[1], uint8_t(a[2]), a[3]);
    };
    ops["ha.SendRecallScene"] = [=](TControlHook& h, const json& a, json&) { return zb(h).HA_SendRecallScene(uint8_t(a[0])); };
    ops["ha.DoorLockPinCodeSet"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).HA_DoorLockPinCodeSet(zigBeeAddress(a[0]), a[1], a[2], a[3], a[4].get<std::string>());
    };
    ops["ha.DoorLockSetWeekDaySchedule"] = [=](TControlHook& h, const json& a, json& out) {
        int code = 0;
        // The start time comes as minutes after midnight and is turned into a fraction of a day:
        // 450 minutes become 450 / 1440 = 0.3125, which is 07:30.
        const TDateTime start((a[5].get<int>()) / 1440.0);
        bool r = zb(h).HA_DoorLockSetWeekDaySchedule(zigBeeAddress(a[0]), a[1], a[2], a[3], uint8_t(a[4]), start, a[6], code);
        out["code"] = code;
        return r;
    };
    // The result is a status number and not a boolean, with 0 for success. A value is answered for
    // status 0 alone, so a missing "value" marks a failed read and cannot be mistaken for a real
    // one.
    ops["ha.ReadAttributeUInt16"] = [=](TControlHook& h, const json& a, json& out) {
        TZCLValue v;
        int status = zb(h).HA_ReadAttributeUInt16(zigBeeAddress(a[0]), a[1], uint16_t(a[2]), uint16_t(a[3]), v);
        if (status == 0) out["value"] = valueText(v);
        return status;
    };
    ops["ha.ReadAttributeString"] = [=](TControlHook& h, const json& a, json& out) {
        TZCLValue v;
        int status = zb(h).HA_ReadAttributeString(zigBeeAddress(a[0]), a[1], uint16_t(a[2]), uint16_t(a[3]), v);
        if (status == 0) out["value"] = valueText(v);
        return status;
    };
    ops["ha.SetOnOffTransitionTime"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).HA_SetOnOffTransitionTime(zigBeeAddress(a[0]), a[1], uint16_t(a[2]));
    };
    ops["ha.ConfigureLevelControlReporting"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).HA_ConfigureLevelControlReporting(zigBeeAddress(a[0]), a[1]);
    };
    ops["ha.ConfigureIAS_CIE_Address"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).HA_ConfigureIAS_CIE_Address(zigBeeAddress(a[0]), a[1], zigBeeAddress(a[2]));
    };
    ops["zdo.Bind"] = [=](TControlHook& h, const json& a, json&) {
        return zb(h).ZDO_Bind(zigBeeAddress(a[0]), uint8_t(a[1]), uint16_t(a[2]), zigBeeAddress(a[3]), uint8_t(a[4]));
    };
    // Splits the descriptor's clusters into two lists, "in" and "out", and answers them with the
    // profile whatever the status is. The status in "result" tells whether they mean anything.
    ops["zdo.GetSimpleDescriptor"] = [=](TControlHook& h, const json& a, json& out) {
        t_Simple_Desc_rsp d;
        int status = zb(h).ZDO_GetSimpleDescriptor(zigBeeAddress(a[0]), uint16_t(a[1]), uint8_t(a[2]), d);
        std::vector<uint16_t> in, outs;
        d.ClusterLists(in, outs);
        out["profile"] = d.ApplicationProfileIdentifier;
        out["in"] = in;
        out["out"] = outs;
        return status;
    };
    ops["zdo.Match_Desc_Req"] = [=](TControlHook& h, const json& a, json&) { return zb(h).ZDO_Match_Desc_Req(uint16_t(a[0])); };
    // Maker IP.
    ops["ip.SwitchOn"] = [=](TControlHook& h, const json& a, json&) { return ip(h).SwitchOn(macAddress(a[0]), a[1]); };
    ops["ip.Dim"] = [=](TControlHook& h, const json& a, json&) { return ip(h).Dim(macAddress(a[0]), a[1], a[2]); };
    ops["ip.CurtainStep"] = [=](TControlHook& h, const json& a, json&) { return ip(h).CurtainStep(macAddress(a[0]), a[1], a[2]); };
    ops["ip.SetAutoOff"] = [=](TControlHook& h, const json& a, json&) { return ip(h).SetAutoOff(macAddress(a[0]), a[1], a[2]); };
    ops["ip.ThermostatSet"] = [=](TControlHook& h, const json& a, json&) {
        return ip(h).ThermostatSet(macAddress(a[0]), a[1], a[2], a[3], a[4].get<double>(), a[5]);
    };
    // The third argument is a count, not a list: the scenes are made up here. A count of 3 gives
    // {1000, 0}, {1001, 1} and {1002, 2}. The second number is a uint8_t and starts again at 0
    // from the 257th scene on, while the first keeps counting.
    ops["ip.ScenesSetLight"] = [=](TControlHook& h, const json& a, json&) {
        TLightScenes scenes;
        for (int i = 0; i < a[2].get<int>(); ++i) scenes.push_back({uint32_t(1000 + i), uint8_t(i)});
        return ip(h).ScenesSetLight(macAddress(a[0]), a[1], scenes);
    };
    ops["ip.ScenesActivate"] = [=](TControlHook& h, const json& a, json&) { return ip(h).ScenesActivate(a[0]); };
    ops["ip.CustomCommand"] = [=](TControlHook& h, const json& a, json&) {
        return ip(h).CustomCommand(macAddress(a[0]), uint8_t(a[1]), uint8_t(a[2]), bytesOf(a[3]));
    };
    ops["ip.UpdateFirmware"] = [=](TControlHook& h, const json& a, json&) {
        return ip(h).UpdateFirmware(macAddress(a[0]), a[1].get<std::string>());
    };
    ops["ip.GetFirmwareVersion"] = [=](TControlHook& h, const json& a, json& out) {
        std::string v;
        bool r = ip(h).GetFirmwareVersion(macAddress(a[0]), v);
        out["version"] = v;
        return r;
    };
    // Shelly and generic.
    ops["shelly.Switch"] = [=](TControlHook& h, const json& a, json&) { return sh(h).Switch(macAddress(a[0]), a[1], a[2]); };
    ops["shelly.Dim"] = [=](TControlHook& h, const json& a, json&) { return sh(h).Dim(macAddress(a[0]), a[1], a[2]); };
    ops["shelly.SetDimRate"] = [=](TControlHook& h, const json& a, json&) { return sh(h).SetDimRate(macAddress(a[0]), a[1], a[2].get<double>()); };
    ops["shelly.CustomCommand"] = [=](TControlHook& h, const json& a, json&) { return sh(h).CustomCommand(macAddress(a[0]), bytesOf(a[1])); };
    ops["shelly.GetFirmwareVersion"] = [=](TControlHook& h, const json& a, json& out) {
        std::string v;
        bool r = sh(h).GetFirmwareVersion(macAddress(a[0]), v);
        out["version"] = v;
        return r;
    };
    // Each device found becomes a pair of MAC address and model. The list is set to an empty array
    // first, so finding nothing answers [] and not null.
    ops["shelly.EnumerateDevices"] = [=](TControlHook& h, const json& a, json& out) {
        std::vector<DB_IPDevice> devices;
        bool r = sh(h).EnumerateDevices(a[0], a[1], devices);
        out["devices"] = json::array();
        for (auto& d : devices) out["devices"].push_back({d.MACAddress, d.DeviceModel});
        return r;
    };
    ops["generic.ThermostatSetDesiredTemp"] = [](TControlHook& h, const json& a, json&) {
        return h.Generic().ThermostatSetDesiredTemp(a[0], a[1].get<double>());
    };
    ops["generic.ThermostatSetMode"] = [](TControlHook& h, const json& a, json&) { return h.Generic().ThermostatSetMode(a[0], a[1]); };
    return ops;
}

// ---- routines ----------------------------------------------------------------------------------------

EndpointValueType valueType(const std::string& name) {
    // Finds the name's index and casts it to the enum, which relies on the i-th name belonging to
    // the value i. An enum with gaps, or one not starting at 0, would give wrong types here
    // without any error.
    const TEnumInfo& info = EnumInfo(EndpointValueType{});
    for (size_t i = 0; i < info.Names.size(); ++i)
        if (info.Names[i] == name) return EndpointValueType(i);
    throw Exception("unknown value type " + name);
}
std::string typeName(EndpointValueType t) { return std::string(EnumName(t)); }

// A home in memory: the routine's endpoint (its values given), other endpoints, the device, the
// scenes, the enabled interfaces and the video feed. Records what the routine stores (a value of
// another endpoint carries that endpoint's ID as a third element) and what else it asks of the
// data service.
class TMemoryControlData final : public IControlData {
public:
    // Keeps references to the command and to the caller's three collections, which must therefore
    // outlive this object. Several instances made for one command share what was stored and
    // called, while each parses its own copy of the main endpoint. A command without "endpoint"
    // throws here.
    TMemoryControlData(const json& home, std::map<EndpointValueType, double>& values, json& stored, json& calls)
        : home_(home), values_(values), stored_(stored), calls_(calls) {
        endpoint_ = endpointOf(home.at("endpoint"));
    }
    // The main endpoint is looked up first, so it wins over an entry of "endpoints" with the same
    // ID. An unknown ID throws, which lets a test exercise a routine on an endpoint that does not
    // exist.
    DB_Endpoint GetEndpoint(int32_t id) override {
        if (id == endpoint_.EndpointID) return endpoint_;
        for (const json& e : home_.value("endpoints", json::array()))
            if (e.value("EndpointID", 0) == id) return endpointOf(e);
        throw Exception("Endpoint " + std::to_string(id) + " does not exist");
    }
    // The home has at most one device. If the command gives it no DeviceID, it takes the ID asked
    // for and so answers to any; with DeviceID 7, asking for 8 throws.
    DB_Device GetDevice(int32_t id) override {
        if (!home_.contains("device")) throw Exception("no devices");
        const json& d = home_.at("device");
        DB_Device device;
        device.DeviceID = d.value("DeviceID", id);
        device.Technology = d.value("Technology", 0);
        device.Address = d.value("Address", std::string());
        device.DeviceModel = d.value("DeviceModel", std::string());
        device.Managed = d.value("Managed", true);
        if (device.DeviceID != id) throw Exception("Device " + std::to_string(id) + " does not exist");
        return device;
    }
    // The three getters ignore the endpoint ID and read the values of the main endpoint. A type
    // the command did not give is created as 0 and so reads as false or 0. The integer getter cuts
    // off the fraction: 21.7 reads as 21.
    bool GetEndpointValueBoolean(int32_t, EndpointValueType t) override { return values_[t] != 0; }
    int64_t GetEndpointValueInteger(int32_t, EndpointValueType t) override { return int64_t(values_[t]); }
    double GetEndpointValueDouble(int32_t, EndpointValueType t) override { return values_[t]; }
    void SetEndpointValueBoolean(int32_t id, EndpointValueType t, bool v) override { store(id, t, v, v); }
    void SetEndpointValueInteger(int32_t id, EndpointValueType t, int64_t v) override { store(id, t, double(v), v); }
    void SetEndpointValueDouble(int32_t id, EndpointValueType t, double v) override { store(id, t, v, v); }
    void SetEndpointValueDateTime(int32_t id, EndpointValueType t, const DB_DateTime& v) override {
        // Seconds from now, which the test can check without knowing the clock.
        const double seconds = (DBDateTimeToDateTime(v).Value - NowUTC().Value) * 86400.0;
        // The difference of two day counts times 86400 gives seconds: a time five minutes ahead is
        // shown as 300. Rounding hides the moments that pass between the routine's own reading of
        // the clock and this one.
        store(id, t, seconds, std::lround(seconds));
    }
    // The main endpoint comes first, then the others in the order of the command.
    std::vector<DB_Endpoint> GetEndpoints() override {
        std::vector<DB_Endpoint> all{endpoint_};
        for (const json& e : home_.value("endpoints", json::array())) all.push_back(endpointOf(e));
        return all;
    }
    DB_Scene GetScene(int32_t id) override {
        for (const DB_Scene& s : GetScenes())
            if (s.SceneID == id) return s;
        throw Exception("Could not find a scene with the specified ID");
    }
    // Builds the scenes anew from the command at each call, so changes a routine makes to a
    // returned scene do not reach a later read. Fields left out take the defaults here, and a
    // scene or entry is enabled and on unless the command says otherwise.
    std::vector<DB_Scene> GetScenes() override {
        std::vector<DB_Scene> scenes;
        for (const json& s : home_.value("scenes", json::array())) {
            DB_Scene scene;
            scene.SceneID = s.value("SceneID", 0);
            scene.NidoraAddress = s.value("NidoraAddress", 0);
            scene.Enabled = s.value("Enabled", true);
            for (const json& e : s.value("Endpoints", json::array())) {
                DB_Scene_Endpoint entry;
                entry.EndpointID = e.value("EndpointID", 0);
                entry.EndpointType = e.value("EndpointType", 0);
                entry.On_ = e.value("On_", true);
                entry.DimOrPosition = e.value("DimOrPosition", 0);
                entry.Hue = e.value("Hue", 0);
                entry.Saturation = e.value("Saturation", 0);
                entry.HueDelay = e.value("HueDelay", 0);
                scene.Endpoints.push_back(entry);
            }
            scenes.push_back(scene);
        }
        return scenes;
    }
    TechnologySet GetEnabledInterfaces() override {
        TechnologySet set;
        for (const json& t : home_.value("enabled", json::array())) set.Include(uint8_t(t.get<int>()));
        return set;
    }
    DB_VideoFeed GetVideoFeed(int32_t id) override {
        const json f = home_.value("feed", json::object());
        DB_VideoFeed feed;
        feed.EndpointID = id;
        feed.DeviceModel = f.value("DeviceModel", std::string());
        feed.Host = f.value("Host", std::string("127.0.0.1"));
        feed.Port = uint16_t(f.value("Port", 80));
        feed.UserName = f.value("UserName", std::string());
        feed.Password = f.value("Password", std::string());
        return feed;
    }
    // These three requests do nothing but leave their name and endpoint or scene ID in "calls",
    // where a test can check that the routine asked for them and in which order.
    void UnscheduleEndpointSceneProgramming(int32_t id) override { call("UnscheduleEndpointSceneProgramming", id); }
    void ProcessMacroTriggersForScene(int32_t id) override { call("ProcessMacroTriggersForScene", id); }
    void QueueAccessControlUpdates(int32_t id) override { call("QueueAccessControlUpdates", id); }

private:
    static DB_Endpoint endpointOf(const json& e) {
        DB_Endpoint endpoint;
        endpoint.EndpointID = e.value("EndpointID", 1);
        endpoint.DeviceID = e.value("DeviceID", 1);
        endpoint.Technology = e.value("Technology", 0);
        endpoint.EndpointType = e.value("EndpointType", 1);
        endpoint.Capabilities = e.value("Capabilities", 0u);
        endpoint.DeviceAddress = e.value("DeviceAddress", std::string());
        endpoint.Address = e.value("Address", std::string("1"));
        endpoint.DeviceModel = e.value("DeviceModel", std::string());
        // Held in a variable because items() refers to the object it walks; the temporary from
        // value() would not outlive the start of the loop. Parameter values must be JSON strings:
        // a number throws in get.
        const json parameters = e.value("Parameters", json::object());
        for (auto& [name, value] : parameters.items())
            endpoint.Parameters.push_back(DB_ValuePair{name, value.get<std::string>()});
        return endpoint;
    }
    // Takes the value twice: kept is the double that later getters read back, shown keeps its JSON
    // type for the answer. Storing true keeps 1.0 but shows true, not 1. A value for another
    // endpoint is recorded but not kept, because values_ belongs to the main endpoint alone.
    template <class V>
    void store(int32_t id, EndpointValueType t, double kept, V shown) {
        if (id == endpoint_.EndpointID) {
            values_[t] = kept;
            stored_.push_back({typeName(t), shown});
        } else {
            stored_.push_back({typeName(t), shown, id});
        }
    }
    void call(const char* name, int32_t id) {
        std::lock_guard g(lock_);
        calls_.push_back({name, id});
    }

    const json& home_;
    DB_Endpoint endpoint_;
    std::map<EndpointValueType, double>& values_;
    json& stored_;
    json& calls_;
    std::mutex lock_;
};

// Lets a command pass null, or anything else that is not a string, for no bytes.
std::vector<uint8_t> bytesOfArg(const json& v) { return v.is_string() ? bytesOf(v) : std::vector<uint8_t>{}; }

// Runs a routine; out parameters go to out.
json runRoutine(IDeviceControlBridge& bridge, const std::string& name, const json& a, json& out) {
    // Compares the name with each routine in turn and passes the arguments by position, as the
    // hook table does. The routine's return value goes back as JSON, its out parameters go into
    // out, and a name that matches nothing ends in the exception at the bottom.
    if (name == "SwitchEndpoint") return bridge.ControlSwitchEndpoint(a[0], a[1]);
    if (name == "ToggleEndpoint") return bridge.ControlToggleEndpoint(a[0]);
    if (name == "DimEndpoint") return bridge.ControlDimEndpoint(a[0], a[1]);
    if (name == "DimStartEndEndpoint") return bridge.ControlDimStartEndEndpoint(a[0], a[1]);
    if (name == "DimUpDownEndpoint") return bridge.ControlDimUpDownEndpoint(a[0], a[1]);
    if (name == "SetDimRate") return bridge.ControlSetDimRate(a[0], a[1].get<double>());
    if (name == "SetAutoOff") return bridge.ControlSetAutoOff(a[0], a[1]);
    if (name == "SetEndpointColor") return bridge.ControlSetEndpointColor(a[0], a[1], a[2]);
    if (name == "SetEndpointColorDelay") return bridge.ControlSetEndpointColorDelay(a[0], a[1], a[2]);
    if (name == "MoveCurtain") return bridge.ControlMoveCurtain(a[0], a[1]);
    if (name == "MoveCurtainStop") return bridge.ControlMoveCurtainStop(a[0], a[1]);
    if (name == "MoveCurtainToPosition") return bridge.ControlMoveCurtainToPosition(a[0], a[1]);
    if (name == "StepCurtain") return bridge.ControlStepCurtain(a[0], a[1]);
    if (name == "StopCurtain") return bridge.ControlStopCurtain(a[0]);
    if (name == "ThermostatSet") return bridge.ControlThermostatSet(a[0], a[1], a[2], a[3].get<double>(), a[4]);
    if (name == "ThermostatSetMode") return bridge.ControlThermostatSetMode(a[0], a[1]);
    if (name == "ThermostatSetFanMode") return bridge.ControlThermostatSetFanMode(a[0], a[1]);
    if (name == "ThermostatSetDesiredTemp") return bridge.ControlThermostatSetDesiredTemp(a[0], a[1].get<double>());
    if (name == "ThermostatTurnOn") return bridge.ControlThermostatTurnOn(a[0]);
    if (name == "ProgramScenes") return bridge.ControlProgramScenes(a[0]);
    if (name == "StartScene") return bridge.ControlStartScene(a[0], a[1]);
    if (name == "RestartDevice") return bridge.ControlRestartDevice(a[0]);
    if (name == "UnjoinDevice") return bridge.ControlUnjoinDevice(a[0]);
    if (name == "UnjoinAllNidoraZBDevices") return bridge.ControlUnjoinAllNidoraZBDevices();
    if (name == "ConfigureDevice") return bridge.ControlConfigureDevice(a[0], a[1], a[2], bytesOfArg(a[3]));
    if (name == "NidoraIPUpdateFirmware") return bridge.ControlNidoraIPUpdateFirmware(a[0], a[1].get<std::string>());
    if (name == "NidoraIPCustomCommand") return bridge.ControlNidoraIPCustomCommand(a[0], a[1], a[2], bytesOfArg(a[3]));
    if (name == "GetDeviceFirmwareVersion") {
        std::string version;
        const bool r = bridge.ControlGetDeviceFirmwareVersion(a[0], version);
        out["version"] = version;
        return r;
    }
    if (name == "GetDeviceSignal") {
        int32_t time = 0, attenuation = 0;
        std::string version;
        const bool r = bridge.ControlGetDeviceSignal(a[0], time, attenuation, version);
        out["time"] = time;
        out["attenuation"] = attenuation;
        out["version"] = version;
        return r;
    }
    if (name == "EnumShellyDevices") {
        json list = json::array();
        for (const DB_IPDevice& d : bridge.ControlEnumShellyDevices(a[0], a[1])) list.push_back({d.MACAddress, d.DeviceModel});
        return list;
    }
    if (name == "PlayIRCode") return bridge.ControlPlayIRCode(a[0], a[1]);
    if (name == "ArmAlarmPartition" || name == "DisarmAlarmPartition") {
        // Starts at -1 so that a "code" of -1 in the answer shows that the routine set no error
        // code of its own.
        int32_t error = -1;
        const bool r = name == "ArmAlarmPartition" ? bridge.ControlArmAlarmPartition(a[0], a[1].get<std::string>(), a[2], error)
                                                   : bridge.ControlDisarmAlarmPartition(a[0], a[1].get<std::string>(), error);
        out["code"] = error;
        return r;
    }
    if (name == "DoorOpen") return bridge.ControlDoorOpen(a[0]);
    if (name == "DoorClose") return bridge.ControlDoorClose(a[0]);
    if (name == "DoorReloadUsersAndSlots") return bridge.ControlDoorReloadUsersAndSlots(a[0]);
    if (name == "PanTiltCamera") return bridge.ControlPanTiltCamera(a[0], a[1], a[2]);
    if (name == "GetVideoSnapshot") {
        std::vector<uint8_t> content;
        std::string message;
        const bool r = bridge.ControlGetVideoSnapshot(a[0], content, message);
        // The length is answered for every picture, so a large one can still be checked by its
        // size. The content stops at 65536 bytes, which are already 87384 characters in Base64.
        out["length"] = content.size();
        if (content.size() <= 65536) out["content"] = Base64Encode(content);  // small pictures whole
        out["message"] = message;
        return r;
    }
    throw Exception("unknown routine " + name);
}

// Runs work, answering its result (or its exception) and the time it took.
json timed(const std::function<json(json&)>& work) {
    // The same object is handed to work as its out parameter, so what an operation writes there
    // ends up beside "result". Whatever it wrote before an exception stays in the answer next to
    // "error".
    json answer;
    const int64_t start = clockNow();
    const auto realStart = std::chrono::steady_clock::now();
    try {
        // The right side of an assignment is evaluated first, so work that throws leaves no
        // "result" key at all.
        answer["result"] = work(answer);
    } catch (const Exception& e) {
        // This handler stands first so that the class name gets into the answer as well; a test
        // can then tell kinds of failure apart without comparing messages.
        answer["error"] = e.Message();
        answer["class"] = e.ClassName();
    } catch (const std::exception& e) {
        answer["error"] = e.what();
    }
    // "elapsed" is in milliseconds of the clock the waits use, "real_us" in microseconds of real
    // time. Under --virtual-time an unanswered wait of 5 seconds gives 5000 for the first and
    // roughly 600000 for the second. In a parallel command, the jumps of other threads count
    // towards "elapsed" too.
    answer["elapsed"] = clockNow() - start;
    answer["real_us"] =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - realStart).count();
    return answer;
}

// Turns one command into one answer. Failures inside timed become part of the answer; whatever is
// thrown outside it, such as for a missing "op" or "calls", leaves this function and is answered
// by main with the prefix "driver: ".
json handle(const json& c) {
    const std::string cmd = c.at("cmd");
    if (cmd == "hook") {
        static const auto ops = hookOps();
        auto op = ops.find(c.at("op").get<std::string>());
        if (op == ops.end()) return {{"error", "unknown op"}};
        return timed([&](json& out) {
            // Each hook command gets a client of its own that ends with the command. What carries
            // over to the next is the state in g_settings.Shared.
            TControlHook hook(g_settings);
            return op->second(hook, c.at("args"), out);
        });
    }
    if (cmd == "forget") {
        // What earlier commands left behind (devices' turns that wait for late answers) is gone.
        g_settings.Shared = std::make_shared<TControlHookShared>();
        return {{"result", true}};
    }
    if (cmd == "sequence") {
        // One client's operations one after the other, on its one connection.
        static const auto ops = hookOps();
        TControlHook hook(g_settings);
        json results = json::array();
        // Each call is timed by itself. An unknown operation throws from ops.at inside timed, so
        // it costs that one call an error and the rest of the sequence still runs.
        for (const json& call : c.at("calls"))
            results.push_back(
                timed([&](json& out) { return ops.at(call.at("op").get<std::string>())(hook, call.at("args"), out); }));
        return {{"results", results}};
    }
    if (cmd == "routine") {
        std::map<EndpointValueType, double> values;
        const json given = c.value("values", json::object());
        // The values must be JSON numbers, because get<double> refuses a boolean: an endpoint that
        // is on is given as 1. An unknown value name throws before the routine starts.
        for (auto& [name, v] : given.items()) values[valueType(name)] = v.get<double>();
        json stored = json::array();
        json calls = json::array();
        // The factory captures the command and the three collections by reference. They are
        // declared before the bridge and so are destroyed after it, and each data object the
        // bridge asks for works on the same values.
        TDeviceControlBridge bridge(
            [&] { return std::make_unique<TMemoryControlData>(c, values, stored, calls); }, g_settings);
        json answer = timed([&](json& out) -> json { return runRoutine(bridge, c.at("name"), c.at("args"), out); });
        // Added after timed has returned, so they are there even when the routine threw: a test
        // can see what had been stored before the failure.
        answer["stored"] = stored;
        answer["calls"] = calls;
        return answer;
    }
    if (cmd == "media") {
        // The factory throws, so a media command that asked for data would end the whole command
        // with the error "no data" instead of a list of results.
        TDeviceControlBridge bridge([]() -> std::unique_ptr<IControlData> { throw Exception("no data"); }, g_settings);
        std::vector<DB_MediaServerEntry> entries{DB_MediaServerEntry{}};
        int32_t serial = 5;
        DB_MediaPlayerInfo info;
        info.TrackName = "x";
        const bool results[] = {bridge.ControlMediaBrowse(1, "/", "", entries), bridge.ControlMediaPlay(1, "a"),
                                bridge.ControlMediaPause(1), bridge.ControlMediaStop(1), bridge.ControlMediaNext(1),
                                bridge.ControlMediaPrior(1), bridge.ControlMediaSeek(1, 5), bridge.ControlMediaSetMute(1, true),
                                bridge.ControlMediaSetVolume(1, 5), bridge.ControlMediaSetBalance(1, 5),
                                bridge.ControlMediaSetBass(1, 5), bridge.ControlMediaSetMid(1, 5),
                                bridge.ControlMediaSetTreble(1, 5), bridge.ControlMediaGetPlayerInfo(1, 0, 0, serial, info)};
        // Adds up the out parameters to show in one number whether they were touched: one entry,
        // the serial 5 and the one letter of the track name make 7 if the commands left everything
        // as it was.
        return {{"results", results}, {"browsed", entries.size() + size_t(serial) + info.TrackName.size()}};
    }
    // Created when the first command gets this far, by which time main has completed the settings,
    // and kept until the program ends. The service, parallel and load commands share it, the last
    // two from several threads at once.
    static TDeviceControlBridge service(DataServiceClientControlData(), g_settings);
    if (cmd == "service") {
        return timed([&](json& out) -> json { return runRoutine(service, c.at("name"), c.at("args"), out); });
    }
    if (cmd == "parallel") {
        const json& calls = c.at("calls");
        // Sized before the threads start: each one writes its own element, so no lock is needed
        // and nothing is reallocated under them. The answers keep the order of the calls,
        // whichever finishes first.
        std::vector<json> answers(calls.size());
        {
            // The threads join at the end of this block, so every answer is complete before the
            // list is read.
            std::vector<std::jthread> threads;
            for (size_t i = 0; i < calls.size(); ++i)
                threads.emplace_back([&, i] {
                    // timed runs inside the thread so that it catches what the call raises; an
                    // exception leaving a thread would end the program. The table below is static:
                    // the first thread to arrive builds it while the others wait, and after that
                    // it is just read.
                    answers[i] = timed([&](json& out) -> json {
                        static const auto ops = hookOps();
                        if (calls[i].contains("op")) {
                            TControlHook hook(g_settings);
                            return ops.at(calls[i].at("op").get<std::string>())(hook, calls[i].at("args"), out);
                        }
                        return runRoutine(service, calls[i].at("name"), calls[i].at("args"), out);
                    });
                });
        }
        return {{"results", answers}};
    }
    if (cmd == "load") {
        const json& calls = c.at("calls");
        const std::string name = c.value("name", std::string());
        const std::string opName = c.value("op", std::string());
        static const auto ops = hookOps();
        // A routine through the data service, or a hook's operation alone (the reference).
        auto run = [&](const json& args) -> bool {
            // The out parameters are thrown away; what counts is whether the call answered true.
            // get<bool> throws on any other type, so an operation that answers a status number
            // counts as failed here even when the status is 0.
            json out;
            if (opName.empty()) return runRoutine(service, name, args, out).get<bool>();
            TControlHook hook(g_settings);
            return ops.at(opName)(hook, args, out).get<bool>();
        };
        const size_t threadCount = c.value("threads", 1);
        std::atomic<size_t> next{0};
        std::atomic<size_t> failed{0};
        std::mutex lock;
        std::vector<int64_t> latencies;
        const auto start = std::chrono::steady_clock::now();
        {
            std::vector<std::jthread> threads;
            for (size_t t = 0; t < threadCount; ++t)
                threads.emplace_back([&] {
                    std::vector<int64_t> mine;
                    // Taking the next index is one atomic step, so each call goes to exactly one
                    // thread, and a thread held up by a slow call leaves the rest to the others.
                    // With 5 calls and 2 threads, the threads stop on drawing 5 and 6.
                    for (size_t i; (i = next++) < calls.size();) {
                        const auto s = std::chrono::steady_clock::now();
                        bool ok = false;
                        try {
                            ok = run(calls[i]);
                        } catch (const std::exception&) {
                        }
                        // An exception and an answer of false count alike, and the latency of a
                        // failed call is recorded with the others.
                        if (!ok) ++failed;
                        mine.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - s)
                                           .count());
                    }
                    // Each thread collects its own latencies and takes the lock once at the end,
                    // so the measured calls do not wait for one another here. The list is
                    // therefore grouped by thread and does not follow the order of the calls.
                    std::lock_guard g(lock);
                    latencies.insert(latencies.end(), mine.begin(), mine.end());
                });
        }
        // Taken after the threads have joined, so it covers the whole run including their start.
        // Calls divided by these seconds give the throughput: 1000 calls in 2 seconds are 500 a
        // second.
        const auto total = std::chrono::steady_clock::now() - start;
        return {{"latencies_us", latencies},
                {"failed", size_t(failed)},
                {"seconds", std::chrono::duration<double>(total).count()}};
    }
    return {{"error", "unknown command"}};
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments it does not know are passed over, and so is a --port with no number after it. The
    // ++i consumes the number so that it is not looked at as an argument itself.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) g_settings.Port = uint16_t(std::stoi(argv[++i]));
        else if (arg == "--virtual-time") g_virtual = true;
    }
    g_settings.Host = "127.0.0.1";
    // The hooks this driver makes one after another number their requests from one sequence.
    g_settings.Shared = std::make_shared<TControlHookShared>();
    // The settings hold a pointer to the global clock, which lives as long as the program. Without
    // the flag, Clock keeps the default of the settings.
    if (g_virtual) g_settings.Clock = &g_virtualClock;
    std::string line;
    // Commands run strictly one after the other until stdin closes, which is how a test ends the
    // driver. Empty lines get no answer.
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        json answer;
        try {
            answer = handle(json::parse(line));
        } catch (const std::exception& e) {
            // Malformed JSON or a faulty command still gets its one line, so the side that counts
            // answers stays in step and the driver is ready for the next command.
            answer = {{"error", std::string("driver: ") + e.what()}};
        }
        // dump() without an indent keeps the answer on one line, and std::endl flushes it: a test
        // that waits for the answer before it sends the next command would otherwise wait on a
        // full buffer.
        std::cout << answer.dump() << std::endl;
    }
    return 0;
}
