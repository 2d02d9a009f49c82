// The maker's IP devices: the maker's IP protocol through its channel.
#include <fmt/printf.h>

#include "dbserver/Common.h"
#include "dbserver/control/ControlOperations.h"
#include "dbserver/control/DriverSupport.h"
#include "dbserver/control/NidoraIPHook.h"

namespace nc {

using enum EndpointValueType;

namespace {

// Where a command needs both the MAC address and the endpoint number, it reads the address into a
// local first. C++ leaves the order of a call's arguments open, so this makes whatever the address
// lookup raises come before the number is read. The class holds no state: the hook's yes or no
// becomes the result, and only switching and dimming attach a value to store.
class TNidoraIPDriver final : public TTechnologyDriver {
public:
    TCommandResult Switch(TControlCall& c, bool turnOn) const override {
        const TMACAddress m = c.MACAddress();
        const int n = c.Number();
        THook_NidoraIP& ip = c.Hook().NidoraIP();
        // The hook reports only whether the device acknowledged, so the state attached for storing
        // is the one that was asked for.
        return TCommandResult(turnOn ? ip.SwitchOn(m, n) : ip.SwitchOff(m, n)).Stores(evtOn, turnOn);
    }
    // Attaches nothing to store, unlike Switch: an acknowledgement does not tell which way the
    // endpoint toggled.
    TCommandResult Toggle(TControlCall& c) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().Toggle(m, c.Number());
    }
    TCommandResult Dim(TControlCall& c, int dimValue) const override {
        const TMACAddress m = c.MACAddress();
        // The value goes on as it came because the hook limits it to 0 to 100. What is attached to
        // the result is the on state, not the level.
        return driver::TurnsOn(c.Hook().NidoraIP().Dim(m, c.Number(), dimValue));
    }
    TCommandResult SetDimRate(TControlCall& c, double seconds) const override {
        const TMACAddress m = c.MACAddress();
        // Limited twice: Tenths rounds and keeps 0 to 65535, then the hook keeps what fits one
        // byte. 1.25 seconds gives 12.5 and is sent as 12; 30 seconds gives 300 and is sent as
        // 255, which is 25.5 seconds.
        return c.Hook().NidoraIP().SetFadeRate(m, c.LenientNumber(), driver::Tenths(seconds));
    }
    TCommandResult SetAutoOff(TControlCall& c, int seconds) const override {
        const TMACAddress m = c.MACAddress();
        // The hook limits the seconds to 0 to 65535, a little over 18 hours.
        return c.Hook().NidoraIP().SetAutoOff(m, c.Number(), seconds);
    }
    // The curtain and thermostat commands read the endpoint number leniently.
    TCommandResult MoveCurtain(TControlCall& c, bool moveUp) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().CurtainMove(m, c.LenientNumber(), moveUp);
    }
    TCommandResult MoveCurtainStop(TControlCall& c, bool moveUp) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().CurtainMoveOrStop(m, c.LenientNumber(), moveUp);
    }
    TCommandResult MoveCurtainToPosition(TControlCall& c, int position) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().CurtainMoveToPosition(m, c.LenientNumber(), driver::Percent(position));
    }
    TCommandResult StepCurtain(TControlCall& c, int delta) const override {
        const TMACAddress m = c.MACAddress();
        // The sign of delta is the direction and its size the step; the hook splits the two, so
        // delta must arrive here with its sign.
        return c.Hook().NidoraIP().CurtainStep(m, c.LenientNumber(), delta);
    }
    TCommandResult StopCurtain(TControlCall& c) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().CurtainStop(m, c.LenientNumber());
    }

    // A real thermostat's new state comes back with its report: nothing is stored here.
    TCommandResult ThermostatSetMode(TControlCall& c, int mode) const override {
        const TMACAddress m = c.MACAddress();
        // The hook marks the fan mode, the set point and the flags as unchanged, so only the mode
        // is altered.
        return c.Hook().NidoraIP().ThermostatSetMode(m, c.LenientNumber(), mode);
    }
    TCommandResult ThermostatSetFanMode(TControlCall& c, int fanMode) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().ThermostatSetFanMode(m, c.LenientNumber(), fanMode);
    }
    TCommandResult ThermostatSetDesiredTemp(TControlCall& c, double desiredTempC) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().ThermostatSetDesiredTemp(m, c.LenientNumber(), desiredTempC);
    }
    // The thermostat takes the four settings in one command, unchanged ones marked as such.
    TCommandResult ThermostatSet(TControlCall& c, int mode, int fanMode, double desiredTempC, int flags) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().ThermostatSet(m, c.LenientNumber(), mode, fanMode, desiredTempC, flags);
    }

    // Only devices this server manages keep the server's scenes; the table replaces the device's,
    // then its scene schedules are cleared.
    TCommandResult ProgramScenes(TControlCall& c, const std::vector<DB_Scene>& scenes) const override {
        const DB_Device device = c.Data().GetDevice(c.Endpoint().DeviceID);
        // An unmanaged device counts as done with nothing sent. The test comes before the address
        // is parsed, so an unmanaged device whose address is no MAC address raises nothing.
        if (!device.Managed) return true;
        const auto mac = ParseMACAddress(device.Address);
        if (!mac) throw TNotADeviceAddress{};
        const int n = c.LenientNumber();
        // The pairs point into scenes, so they are good only while that list lives and stays
        // unchanged.
        const auto entries = driver::SceneEntriesOf(c.EndpointID(), scenes);
        THook_NidoraIP& ip = c.Hook().NidoraIP();
        bool accepted = true;
        switch (c.Endpoint().EndpointType) {
            case etAppliance:
            case etDimmer: {
                TLightScenes lights;
                // A light that the scene switches off is sent as level 0, whatever level its entry
                // keeps: On_ with 60 gives 60, not On_ with 60 gives 0. NidoraAddress is the
                // number StartScene later broadcasts, so the two must agree.
                for (const auto& [scene, entry] : entries)
                    lights.push_back({uint32_t(scene->NidoraAddress), entry->On_ ? uint8_t(entry->DimOrPosition) : uint8_t(0)});
                // Sent even when no scene names the endpoint: a table with count 0 then takes the
                // place of the old one.
                accepted = ip.ScenesSetLight(*mac, n, lights);
                break;
            }
            case etCurtainController: {
                TCurtainScenes curtains;
                // Only the position counts for a curtain; On_ is not looked at.
                for (const auto& [scene, entry] : entries)
                    curtains.push_back({uint32_t(scene->NidoraAddress), uint8_t(entry->DimOrPosition)});
                accepted = ip.ScenesSetCurtain(*mac, n, curtains);
                break;
            }
            // Other endpoint types get no table, and their schedules are not touched either.
            default: return true;
        }
        // The hook sends only the first NidoraIPDeviceScenes entries, in scene order. The cut is
        // logged and does not make the command fail.
        if (entries.size() > NidoraIPDeviceScenes)
            DBServerLog(fmt::sprintf("Control: endpoint %d takes part in %d scenes; its device holds %d, the "
                                     "scenes after the first %d are not programmed",
                                     c.EndpointID(), int(entries.size()), int(NidoraIPDeviceScenes),
                                     int(NidoraIPDeviceScenes)));
        // The schedules are cleared only after the table was accepted; a refused or unanswered
        // table ends the command as false.
        return accepted && ip.ScenesClearSchedules(*mac, n);
    }
    // One broadcast serves all devices, so no endpoint is addressed, no acknowledgement is awaited
    // and the hook's result is dropped.
    void StartScene(TSceneStart& s) const override { s.Hook.NidoraIP().ScenesActivate(s.Scene.NidoraAddress); }

    TCommandResult Restart(TControlCall& c) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().Reboot(m);
    }
    TCommandResult ConfigureDevice(TControlCall& c, int endpointNumber, int command,
                                   const std::vector<uint8_t>& data) const override {
        // For these devices configuring is a custom command: command becomes the sub-command byte
        // in front of data.
        return CustomCommand(c, endpointNumber, command, data);
    }
    TCommandResult GetFirmwareVersion(TControlCall& c, std::string& version) const override {
        const TMACAddress m = c.MACAddress();
        return c.Hook().NidoraIP().GetFirmwareVersion(m, version);
    }
    TCommandResult UpdateFirmware(TControlCall& c, const std::string& url) const override {
        const TMACAddress m = c.MACAddress();
        // True means that the device acknowledged the request, not that the new firmware is
        // running. The hook raises if the URL does not fit one packet.
        return c.Hook().NidoraIP().UpdateFirmware(m, url);
    }
    TCommandResult CustomCommand(TControlCall& c, int endpointNumber, int command,
                                 const std::vector<uint8_t>& data) const override {
        const TMACAddress m = c.MACAddress();
        // The endpoint number is the caller's, not the one of the call's own endpoint, so a
        // command can address another part of the same device.
        return c.Hook().NidoraIP().CustomCommand(m, uint8_t(endpointNumber), uint8_t(command), data);
    }
};

}  // namespace

std::unique_ptr<TTechnologyDriver> MakeNidoraIPDriver() { return std::make_unique<TNidoraIPDriver>(); }

}  // namespace nc
