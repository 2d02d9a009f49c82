// Shelly devices: requests through the Shelly channel, which the device control server turns into
// calls of the devices' HTTP interface.
#include "dbserver/control/ControlOperations.h"
#include "dbserver/control/DriverSupport.h"
#include "dbserver/control/ShellyHooks.h"
#include "platform/SysUtils.h"

namespace nc {

using enum EndpointValueType;

namespace {

// How long a scene start waits for its curtains' acknowledgements, all of them together.
inline constexpr int SceneCurtainsWaitMs = 5000;

class TShellyDriver final : public TTechnologyDriver {
public:
    TCommandResult Switch(TControlCall& c, bool turnOn) const override {
        const TMACAddress m = c.MACAddress();
        return TCommandResult(c.Hook().Shelly().Switch(m, c.Number(), turnOn)).Stores(evtOn, turnOn);
    }
    TCommandResult Toggle(TControlCall& c) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().Toggle(m, c.Number());
    }
    // Whether the light went on comes back with the device's report.
    TCommandResult Dim(TControlCall& c, int dimValue) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().Dim(m, c.Number(), dimValue);
    }
    TCommandResult SetDimRate(TControlCall& c, double seconds) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().SetDimRate(m, c.Number(), seconds);
    }
    TCommandResult SetAutoOff(TControlCall& c, int seconds) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().SetAutoOff(m, c.Number(), seconds);
    }
    TCommandResult MoveCurtain(TControlCall& c, bool moveUp) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().CurtainMove(m, c.Number(), moveUp);
    }
    // A moving roller stops; a still one starts moving.
    TCommandResult MoveCurtainStop(TControlCall& c, bool moveUp) const override {
        const TMACAddress m = c.MACAddress();
        const int n = c.Number();
        if (c.Boolean(evtOn)) return c.Hook().Shelly().CurtainStop(m, n);
        return c.Hook().Shelly().CurtainMove(m, n, moveUp);
    }
    // Position 9999 asks the roller to measure its way instead of moving.
    TCommandResult MoveCurtainToPosition(TControlCall& c, int position) const override {
        const TMACAddress m = c.MACAddress();
        const int n = c.Number();
        if (position == 9999) return c.Hook().Shelly().CurtainCalibrate(m, n);
        return c.Hook().Shelly().CurtainMoveToPosition(m, n, driver::Percent(position));
    }
    TCommandResult StopCurtain(TControlCall& c) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().CurtainStop(m, c.Number());
    }

    // Switches are sent without waiting; the curtains' moves go out one after the other and their
    // acknowledgements are collected under one deadline. A device with a broken address is skipped.
    void StartScene(TSceneStart& s) const override {
        THook_Shelly& shelly = s.Hook.Shelly();
        std::vector<TShellyPending> curtains;
        for (const auto& [entry, endpoint] : s.Endpoints) {
            const auto mac = ParseMACAddress(endpoint->DeviceAddress);
            if (!mac) continue;
            const int n = StrToIntDef(endpoint->Address, 0);
            const int p = entry->DimOrPosition;
            if (endpoint->EndpointType == etAppliance) {
                shelly.StartSwitch(*mac, n, entry->On_);
            } else if (endpoint->EndpointType == etCurtainController) {
                if (p <= 0 || p >= 100) shelly.StartCurtainMove(*mac, n, p >= 100, curtains);
                else shelly.StartCurtainMoveToPosition(*mac, n, p, curtains);
            }
        }
        if (!curtains.empty()) shelly.AwaitPending(curtains, SceneCurtainsWaitMs);
    }

    TCommandResult Restart(TControlCall& c) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().Reboot(m);
    }
    // The data is the request the device control server passes on to the device.
    TCommandResult ConfigureDevice(TControlCall& c, int, int, const std::vector<uint8_t>& data) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().CustomCommand(m, data);
    }
    TCommandResult GetFirmwareVersion(TControlCall& c, std::string& version) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().Shelly().GetFirmwareVersion(m, version);
    }
};

}  // namespace

std::unique_ptr<TTechnologyDriver> MakeShellyDriver() { return std::make_unique<TShellyDriver>(); }

}  // namespace nc
