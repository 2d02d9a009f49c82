// Virtual endpoints: no device; their values are their state, and every command is confirmed at once.
#include "dbserver/control/ControlOperations.h"
#include "dbserver/control/DriverSupport.h"
#include "dbserver/data/DataFolders.h"
#include "dbserver/data/Database.h"
#include "foundation/FileUtil.h"
#include "model/RecordHelpers.h"

namespace nc {

using enum EndpointValueType;

namespace {

// Carries a command out by returning the endpoint values it changes; a successful result with
// stored values is the new state. The driver has no fields of its own, so what it must know, such
// as the present position, is read through the call.
class TVirtualDriver final : public TTechnologyDriver {
public:
    // Toggle and Dim come through here too, so an automatic switch-off is also set when a lamp is
    // turned on by either of them.
    TCommandResult Switch(TControlCall& c, bool turnOn) const override {
        TCommandResult result(true);
        if (turnOn) {
            // The auto-off thread of the device control server turns it off when this time has passed.
            const int64_t autoOff = c.Integer(evtAutoOff);
            // The time of day is counted in days, hence the division: 90 seconds add 90 / 86400,
            // about 0.00104. With zero or less no switch-off time is stored.
            if (autoOff > 0)
                result.Store(evtOffTimeout,
                             DateTimeToDBDateTime(TDateTime(DataNowUTC().Value + double(autoOff) / 86400.0)));
        }
        result.Store(evtOn, turnOn);
        return result;
    }
    TCommandResult Toggle(TControlCall& c) const override { return Switch(c, !c.Boolean(evtOn)); }
    // Turns the endpoint on whatever the dim value, 0 included, and adds the level to the values
    // Switch returned.
    TCommandResult Dim(TControlCall& c, int dimValue) const override {
        return Switch(c, true).Stores(evtDim, int64_t(dimValue));
    }
    TCommandResult SetColor(TControlCall&, int, int) const override { return TCommandResult(true).Stores(evtOn, true); }
    TCommandResult SetColorDelay(TControlCall&, int, int) const override { return true; }
    TCommandResult MoveCurtain(TControlCall&, bool moveUp) const override {
        return TCommandResult(true).Stores(evtPosition, int64_t(moveUp ? 100 : 0));
    }
    // There is no movement to interrupt, so this ends at 100 or 0 just like a full move.
    TCommandResult MoveCurtainStop(TControlCall& c, bool moveUp) const override { return MoveCurtain(c, moveUp); }
    TCommandResult MoveCurtainToPosition(TControlCall&, int position) const override {
        return TCommandResult(true).Stores(evtPosition, int64_t(driver::Percent(position)));
    }
    // The sum is held within 0 to 100: from 95 a step of 10 ends at 100, from 5 a step of -10 ends
    // at 0.
    TCommandResult StepCurtain(TControlCall& c, int delta) const override {
        return TCommandResult(true).Stores(evtPosition, std::clamp<int64_t>(c.Integer(evtPosition) + delta, 0, 100));
    }
    TCommandResult StopCurtain(TControlCall&) const override { return true; }

    // The database server runs a virtual thermostat's logic on these values itself.
    TCommandResult ThermostatSetMode(TControlCall&, int mode) const override {
        return TCommandResult(true).Stores(evtThermostatMode, int64_t(mode));
    }
    TCommandResult ThermostatSetFanMode(TControlCall&, int fanMode) const override {
        return TCommandResult(true).Stores(evtThermostatFanMode, int64_t(fanMode));
    }
    TCommandResult ThermostatSetDesiredTemp(TControlCall&, double desiredTempC) const override {
        return TCommandResult(true).Stores(evtThermostatDesiredTempC, desiredTempC);
    }

    // Each endpoint takes the scene's setting its capabilities allow, the richest first.
    void StartScene(TSceneStart& s) const override {
        // The first capability that fits decides, so an endpoint with both curtain position and
        // dimming gets a position and no on/off state.
        for (const auto& [entry, endpoint] : s.Endpoints) {
            TCommandResult values(true);
            const uint32_t caps = endpoint->Capabilities;
            if (caps & ecSetColor) {
                values.Store(evtOn, entry->On_);
            } else if (caps & ecCurtainPosition) {
                values.Store(evtPosition, int64_t(entry->DimOrPosition));
            } else if (caps & ecDim) {
                values.Store(evtOn, entry->On_);
                // When the scene turns the lamp off its stored level is left alone, so the level
                // from before is still there afterwards.
                if (entry->On_) values.Store(evtDim, int64_t(entry->DimOrPosition));
            } else if (caps & ecOnOff) {
                values.Store(evtOn, entry->On_);
            }
            // A scene has no result to return, so the values are stored here directly; an endpoint
            // without a matching capability stores an empty set.
            StoreEndpointValues(s.Data, endpoint->EndpointID, values.Values());
        }
    }

    TCommandResult Door(TControlCall&, bool open) const override {
        // The lock state is 2 for open and 1 for locked, the same numbers the ZigBee door command
        // stores.
        return TCommandResult(true).Stores(evtDoorLockState, int64_t(open ? 2 : 1));
    }
    TCommandResult ReloadDoorUsers(TControlCall&) const override { return true; }

    // A virtual camera shows the installation's stand-in picture.
    TCommandResult GetVideoSnapshot(TControlCall&, std::vector<uint8_t>& content,
                                    std::string& errorMessage) const override {
        if (ReadFileBytes(GetImagesDir() + "SnapshotVirtual.jpg", content)) return true;
        // Clearing drops whatever a failed read may have left, so a caller gets no partial picture
        // with the error.
        content.clear();
        errorMessage = "Could not load file SnapshotVirtual.jpg";
        return false;
    }
};

}  // namespace

std::unique_ptr<TTechnologyDriver> MakeVirtualDriver() { return std::make_unique<TVirtualDriver>(); }

}  // namespace nc
