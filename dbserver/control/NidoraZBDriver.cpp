// The maker's ZigBee devices: the maker's profile through the ZigBee channel, every command
// delivered with its acknowledgement rounds.
#include "dbserver/control/ControlOperations.h"
#include "dbserver/control/DriverSupport.h"
#include "dbserver/control/ZigBeeHook.h"
#include "model/protocol/Nidora.h"

namespace nc {

using enum EndpointValueType;
using driver::TurnsOn;

namespace {

// How long the routines listen for a device's report after it acknowledged, and in what steps.
inline constexpr int ReportWaitMs = 5000;
// At 100 ms a step, a silent device is polled about 50 times before the 5000 ms are up.
inline constexpr int ReportStepMs = 100;

// Listens for the device's reports of one command until accept takes one or the time is up.
template <class F>
bool awaitReport(TControlCall& c, const T802154Address& address, uint8_t command, F&& accept) {
    // The deadline is fixed once, before the first wait, so reports that accept turns down do not
    // extend it. The callers come here only after the device took their command; false means that
    // no fitting report came in time.
    IClock& clock = c.Clock();
    const int64_t deadline = clock.NowMs() + ReportWaitMs;
    for (int64_t now = clock.NowMs(); now < deadline; now = clock.NowMs()) {
        TZigBeePacket report;
        // The last wait is cut to the time left: with 30 ms to go it lasts 30 ms, not 100. A wait
        // that brings nothing goes back to the loop's time check.
        if (!c.Hook().ZigBee().Nidora_WaitForReport(address, int(std::min<int64_t>(ReportStepMs, deadline - now)),
                                                    CommandSet({command}), report))
            continue;
        size_t length = 0;
        auto packet = NidoraZBPacketOf(report, length);
        // A report that does not unpack is passed over like one that accept refuses, and the
        // listening goes on. The test of packet must come first, because accept gets it
        // dereferenced.
        if (packet && accept(report, *packet, length)) return true;
    }
    return false;
}

// Carries out the technology-neutral operations for these devices by taking the address and
// endpoint number from the call and handing them to the ZigBee hook. The class has no fields and
// its methods are const, so what belongs to one command lives in the TControlCall or in locals.
// Most methods return the hook's outcome directly; scene programming, signal measurement, infrared
// playback and alarm partitions take several steps and give up at the first that fails.
class TNidoraZBDriver final : public TTechnologyDriver {
public:
    TCommandResult Switch(TControlCall& c, bool turnOn) const override {
        const T802154Address a = c.ZigBeeAddress();
        return TCommandResult(c.Hook().ZigBee().Nidora_Turn(a, c.Number(), turnOn)).Stores(evtOn, turnOn);
    }
    TCommandResult Toggle(TControlCall& c) const override {
        const T802154Address a = c.ZigBeeAddress();
        // A toggle does not tell which state the endpoint ends in, so unlike Switch no evtOn value
        // is attached to the result.
        return c.Hook().ZigBee().Nidora_Toggle(a, c.Number());
    }
    TCommandResult Dim(TControlCall& c, int dimValue) const override {
        const T802154Address a = c.ZigBeeAddress();
        return TurnsOn(c.Hook().ZigBee().Nidora_Dim(a, c.Number(), uint8_t(dimValue)));
    }
    TCommandResult DimStartEnd(TControlCall& c, bool start) const override {
        const T802154Address a = c.ZigBeeAddress();
        return TurnsOn(c.Hook().ZigBee().Nidora_DimStartEnd(a, c.Number(), start));
    }
    TCommandResult DimStep(TControlCall& c, int delta) const override {
        const T802154Address a = c.ZigBeeAddress();
        // The step is signed and limited to a full range either way: 250 is sent as 100 and -130
        // as -100.
        return TurnsOn(c.Hook().ZigBee().Nidora_DimStep(a, c.Number(), std::clamp(delta, -100, 100)));
    }
    TCommandResult SetDimRate(TControlCall& c, double seconds) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().Nidora_SetDimRate(a, c.LenientNumber(), seconds);
    }
    TCommandResult SetAutoOff(TControlCall& c, int seconds) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().Nidora_SetAutoOff(a, c.LenientNumber(), seconds);
    }
    TCommandResult SetColor(TControlCall& c, int hue, int saturation) const override {
        const T802154Address a = c.ZigBeeAddress();
        return TurnsOn(
            c.Hook().ZigBee().Nidora_HSVSet(a, c.Number(), driver::ByteOf(hue), driver::ByteOf(saturation)));
    }
    TCommandResult SetColorDelay(TControlCall& c, int delay, int moveMode) const override {
        const T802154Address a = c.ZigBeeAddress();
        return TurnsOn(
            c.Hook().ZigBee().Nidora_HSVMoveHue(a, c.Number(), driver::ByteOf(delay), driver::ByteOf(moveMode)));
    }
    TCommandResult MoveCurtain(TControlCall& c, bool moveUp) const override {
        const T802154Address a = c.ZigBeeAddress();
        return TurnsOn(c.Hook().ZigBee().Nidora_MoveCurtain(a, c.Number(), moveUp));
    }
    // The curtain stops where its up or down stop is: no longer moving.
    TCommandResult MoveCurtainStop(TControlCall& c, bool moveUp) const override {
        const T802154Address a = c.ZigBeeAddress();
        // moveUp only selects the command; evtOn is given as false for both directions.
        return TCommandResult(c.Hook().ZigBee().Nidora_MoveCurtainStop(a, c.Number(), moveUp)).Stores(evtOn, false);
    }
    TCommandResult MoveCurtainToPosition(TControlCall& c, int position) const override {
        const T802154Address a = c.ZigBeeAddress();
        // The narrowing to a byte has to come after Percent: done first, it would turn 300 into 44
        // before Percent saw it.
        return c.Hook().ZigBee().Nidora_MoveCurtainToPosition(a, c.LenientNumber(), uint8_t(driver::Percent(position)));
    }
    TCommandResult StepCurtain(TControlCall& c, int delta) const override {
        const T802154Address a = c.ZigBeeAddress();
        return TurnsOn(c.Hook().ZigBee().Nidora_MoveCurtainStep(a, c.Number(), std::clamp(delta, -100, 100)));
    }
    TCommandResult StopCurtain(TControlCall& c) const override {
        const T802154Address a = c.ZigBeeAddress();
        return TurnsOn(c.Hook().ZigBee().Nidora_StopCurtain(a, c.Number()));
    }

    // The device's table is cleared, then filled entry by entry; an entry that is off holds 0.
    TCommandResult ProgramScenes(TControlCall& c, const std::vector<DB_Scene>& scenes) const override {
        const T802154Address a = c.ZigBeeAddress();
        const int n = c.LenientNumber();
        THook_ZigBee& zb = c.Hook().ZigBee();
        // Nothing is added unless the clearing succeeded, so new entries are not mixed with old
        // ones. A later failure leaves the table partly filled, but another run starts again with
        // the clearing.
        if (!zb.Nidora_ClearScenes(a, n)) return false;
        for (const auto& [scene, entry] : driver::SceneEntriesOf(c.EndpointID(), scenes)) {
            // Entries are stored under the scene's NidoraAddress, the same value StartScene sends
            // to activate the scene; the two must stay in step.
            const uint8_t id = uint8_t(scene->NidoraAddress);
            // An entry that is on with DimOrPosition 60 gives 60; one that is off gives 0 even if
            // 60 is still stored in it.
            const uint8_t level = entry->On_ ? uint8_t(entry->DimOrPosition) : 0;
            // Starts as true so that endpoint types without a case below count as done: they add
            // nothing and do not fail the programming.
            bool added = true;
            switch (c.Endpoint().EndpointType) {
                case etAppliance:
                case etDimmer: added = zb.Nidora_AddSceneLight(a, n, id, level); break;
                case etColorDimmer:
                    // For an entry that is off, hue, saturation and delay are sent as 0 along with
                    // the level, so leftover colour values do not reach the device.
                    added = entry->On_ ? zb.Nidora_AddSceneColorLight(a, n, id, uint8_t(entry->Hue),
                                                                      uint8_t(entry->Saturation), level,
                                                                      uint8_t(entry->HueDelay))
                                       : zb.Nidora_AddSceneColorLight(a, n, id, 0, 0, 0, 0);
                    break;
                case etCurtainController: added = zb.Nidora_AddSceneCurtain(a, n, id, level); break;
                default: break;
            }
            // The first entry that fails ends the run; the remaining scenes are not tried.
            if (!added) return false;
        }
        return true;
    }
    void StartScene(TSceneStart& s) const override {
        // Only the scene's address is passed, with no device or endpoint: the levels come from the
        // tables ProgramScenes filled beforehand. The send's outcome is not reported to the
        // caller.
        if (s.EnabledInterfaces.Contains(dtNidoraZB)) s.Hook.ZigBee().Nidora_SendActivateScene(s.Scene.NidoraAddress);
    }

    TCommandResult Restart(TControlCall& c) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().Nidora_Restart(a);
    }
    TCommandResult Unjoin(TControlCall& c) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().Nidora_Leave(a);
    }
    // A configuration page for the whole device; the endpoint number plays no part.
    TCommandResult ConfigureDevice(TControlCall& c, int, int page, const std::vector<uint8_t>& data) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().Nidora_ConfigureDevice(a, page, data);
    }
    TCommandResult GetFirmwareVersion(TControlCall& c, std::string& version) const override {
        const T802154Address a = c.ZigBeeAddress();
        return c.Hook().ZigBee().Nidora_GetFirmwareVersion(a, version);
    }
    TCommandResult GetSignal(TControlCall& c, int32_t& responseTime, int32_t& attenuation,
                             std::string& firmwareVersion) const override {
        const T802154Address a = c.ZigBeeAddress();
        IClock& clock = c.Clock();
        THook_ZigBee& zb = c.Hook().ZigBee();
        const int64_t t0 = clock.NowMs();
        int signal = 0;
        const bool heard = zb.Nidora_GetSignal(a, signal);
        // The time is stored before heard is tested, so a failed request still reports how long it
        // took, while attenuation keeps the caller's value.
        responseTime = int32_t(clock.NowMs() - t0);
        if (!heard) return false;
        attenuation = signal;
        // The second exchange gets its own start time, which keeps the two round trips separate.
        const int64_t t1 = clock.NowMs();
        if (!zb.Nidora_GetFirmwareVersion(a, firmwareVersion)) return false;
        // The result is the mean of both round trips: 80 ms for the signal and 120 ms for the
        // version give 100. If the version request fails, responseTime keeps the first trip alone
        // and attenuation is already set.
        responseTime = int32_t((responseTime + clock.NowMs() - t1) / 2);
        return true;
    }

    // The transceiver plays the code of a slot and reports IDLE when it has finished.
    TCommandResult PlayIRCode(TControlCall& c, int position) const override {
        const T802154Address a = c.ZigBeeAddress();
        const int n = c.LenientNumber();
        if (!c.Hook().ZigBee().Nidora_PlayIR(a, n, uint8_t(position))) return false;
        // True needs the IDLE report within ReportWaitMs, not just the accepted play command.
        // Reports from other endpoints or with another status are skipped and the wait continues.
        // The length is checked before the status is read, so a short report is not taken for a
        // full one.
        return awaitReport(c, a, nidorazb::IR_STATUS, [n](const TZigBeePacket& report, const TNidoraZBPacket& p, size_t length) {
            return report.SourceEndpoint == n && length >= wire::SizeOf<TNidoraIRStatusCommand> &&
                   p.RawData.As<TNidoraIRStatusCommand>().Status == nidorazb::IDLE;
        });
    }

    // The alarm controller answers on its endpoint 1 with the partition's new state, or with an
    // error about it (a wrong PIN and the like).
    TCommandResult SetPartition(TControlCall& c, const TPartitionRequest& request, int& error) const override {
        const T802154Address a = c.ZigBeeAddress();
        const int partition = int(c.Integer(evtAlarmPartitionNumber));
        constexpr int ControllerEndpoint = 1;
        THook_ZigBee& zb = c.Hook().ZigBee();
        // Stay matters only for arming; the disarm command does not carry it.
        const bool sent = request.Arm ? zb.Nidora_PartitionArm(a, ControllerEndpoint, partition, request.PIN, request.Stay)
                                      : zb.Nidora_PartitionDisarm(a, ControllerEndpoint, partition, request.PIN);
        if (!sent) return false;
        // A true result means that the controller answered, which includes a refusal, so the
        // caller has to look at error as well. error is written only on a refusal and must be
        // initialised by the caller. Capturing by reference works because the lambda is used only
        // while awaitReport runs.
        return awaitReport(c, a, nidorazb::ALARM_CONTROLLER,
                           [&](const TZigBeePacket& report, const TNidoraZBPacket& p, size_t length) {
            // The least useful message is three bytes: the sub-command, then two bytes of content
            // for the partition and its status or error.
            if (report.SourceEndpoint != ControllerEndpoint || length < 1 + 2) return false;
            const TNidoraAlarmControllerMessage m = p.RawData.As<TNidoraAlarmControllerMessage>();
            if (m.SubCommand == nidorazb::AC_COMMAND_PARTITION_STATUS) {
                const TNidoraAlarmPartitionStatus status = m.Message.As<TNidoraAlarmPartitionStatus>();
                // The controller can report on several partitions; a status of partition 2 must
                // not end the wait for partition 1.
                if (status.Partition != uint8_t(partition)) return false;
                // Arming is complete with status 1 or 2, disarming with 0. Any other status, such
                // as a 0 while arming, keeps the wait going until the deadline.
                return request.Arm ? status.Status == 1 || status.Status == 2 : status.Status == 0;
            }
            if (m.SubCommand == nidorazb::AC_COMMAND_PARTITION_ERROR) {
                const TNidoraAlarmPartitionError refusal = m.Message.As<TNidoraAlarmPartitionError>();
                if (refusal.Partition != uint8_t(partition)) return false;
                // The refusal ends the wait at once instead of letting it run into the deadline.
                error = refusal.Error;
                return true;
            }
            return false;
        });
    }
};

}  // namespace

// The class is local to this source file, so callers obtain it through this function and use it by
// its base type.
std::unique_ptr<TTechnologyDriver> MakeNidoraZBDriver() { return std::make_unique<TNidoraZBDriver>(); }

}  // namespace nc
