// ZigBee Home Automation devices: ZCL commands through the ZigBee channel.
#include "dbserver/control/ControlOperations.h"
#include "dbserver/control/DriverSupport.h"
#include "dbserver/control/ZigBeeHook.h"
#include "model/protocol/ZigbeeControlExtensions.h"

namespace nc {

using enum EndpointValueType;

namespace {

class TZigBeeHADriver final : public TTechnologyDriver {
public:
    TCommandResult Switch(TControlCall& c, bool turnOn) const override {
        const T802154Address a = c.ZigBeeAddress();
        const int n = c.Number();
        THook_ZigBee& zb = c.Hook().ZigBee();
        return TCommandResult(turnOn ? zb.HA_TurnOn(a, n) : zb.HA_TurnOff(a, n)).Stores(evtOn, turnOn);
    }
    TCommandResult Toggle(TControlCall& c) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().HA_Toggle(a, c.Number());
    }
    // The dim value itself comes back with the lamp's report.
    TCommandResult Dim(TControlCall& c, int dimValue) const override {
        const T802154Address a = c.ZigBeeAddress();
        const int n = c.Number();
        const TZigbeeDimmerControlExtension* extension = FindZigbeeDimmerControlExtension(c.Endpoint().DeviceModel);
        const int level =
            extension ? extension->DimValueToZigbee(dimValue) : int(std::nearbyint(dimValue * 254.0 / 100.0));
        return driver::TurnsOn(
            c.Hook().ZigBee().HA_Dim(a, n, uint8_t(std::clamp(level, 0, 254)), zcl::level::DefaultTransitionTime));
    }
    TCommandResult SetDimRate(TControlCall& c, double seconds) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().HA_SetOnOffTransitionTime(a, c.LenientNumber(), uint16_t(driver::Tenths(seconds)));
    }
    // Curtains of this technology are known devices without these commands: false, not invalid.
    TCommandResult MoveCurtain(TControlCall&, bool) const override { return Unserved(TUnserved::Refuse); }
    TCommandResult MoveCurtainStop(TControlCall&, bool) const override { return Unserved(TUnserved::Refuse); }
    TCommandResult MoveCurtainToPosition(TControlCall&, int) const override { return Unserved(TUnserved::Refuse); }

    // On/off switches keep their scenes in group 1; dimmers and the rest program nothing.
    TCommandResult ProgramScenes(TControlCall& c, const std::vector<DB_Scene>& scenes) const override {
        const T802154Address a = c.ZigBeeAddress();
        const int n = c.LenientNumber();
        if (c.Endpoint().EndpointType != etAppliance) return true;
        THook_ZigBee& zb = c.Hook().ZigBee();
        if (!zb.HA_AddGroup(a, n, zcl::SceneGroup) || !zb.HA_RemoveAllScenesOnOff(a, n)) return false;
        for (const auto& [scene, entry] : driver::SceneEntriesOf(c.EndpointID(), scenes))
            if (!zb.HA_AddSceneOnOff(a, n, uint8_t(scene->NidoraAddress), entry->On_)) return false;
        return true;
    }
    // The recall goes out where the maker's ZigBee network is: the coordinator that carries both.
    void StartScene(TSceneStart& s) const override {
        if (s.EnabledInterfaces.Contains(dtNidoraZB)) s.Hook.ZigBee().HA_SendRecallScene(uint8_t(s.Scene.NidoraAddress));
    }

    TCommandResult Door(TControlCall& c, bool open) const override {
        const T802154Address a = c.ZigBeeAddress();
        const int n = c.Number();
        THook_ZigBee& zb = c.Hook().ZigBee();
        return TCommandResult(open ? zb.HA_UnLock(a, n) : zb.HA_Lock(a, n)).Stores(evtDoorLockState, int64_t(open ? 2 : 1));
    }
    // The lock forgets every PIN (a second try when the first fails); the users and slots then go
    // to it again through the door-lock updates, whatever the lock answered.
    TCommandResult ReloadDoorUsers(TControlCall& c) const override {
        const T802154Address a = c.ZigBeeAddress();
        const int n = c.Number();
        int code = 0;
        THook_ZigBee& zb = c.Hook().ZigBee();
        const bool cleared = zb.HA_DoorLockClearUsers(a, n, code) || zb.HA_DoorLockClearUsers(a, n, code);
        c.Data().QueueAccessControlUpdates(c.EndpointID());
        return cleared;
    }
};

}  // namespace

std::unique_ptr<TTechnologyDriver> MakeZigBeeHADriver() { return std::make_unique<TZigBeeHADriver>(); }

}  // namespace nc
