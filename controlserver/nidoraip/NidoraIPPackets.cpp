/*
 * Judges whether a received maker IP packet is long enough for what it states, and turns a packet
 * into one line of log text. NidoraIPLengthsHold and DescribeNidoraIPPacket both switch on the
 * command code in the header and decode the payload as the struct for that command. Neither calls
 * the other: the describer prints whatever was decoded, so a caller that wants only complete
 * packets has to ask the length check first. Both cap metering samples at the same number, which
 * keeps what is checked and what is printed in step. Nothing is stored between calls.
 */
#include "controlserver/nidoraip/NidoraIPPackets.h"

#include <algorithm>
#include <ctime>
#include <fmt/printf.h>

#include "controlserver/core/InterfaceThread.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"

namespace nc {

namespace ip = nidoraip;

namespace {

// The lengths passed in count the header too, so payload sizes are compared with this added, or
// with it taken off the length.
constexpr size_t Header = HACommandHeaderSize;
constexpr size_t MaxMeteringSamples = NidoraIPMaxMeteringSamples;
constexpr size_t MaxSceneEntries = t_HACommand_Scenes::MaxScenes;
constexpr size_t MaxCustomData = 20;

// The payload bytes a status report of each type needs.
size_t statusSize(uint8_t type) {
    // The sizes leave out the type byte in front of the report; the caller adds it. An unknown
    // type gives 0, so such a report passes on its type byte alone and describeStatus prints it as
    // unknown.
    switch (type) {
        case ip::status::LIGHT: return wire::SizeOf<t_HACommand_StatusLight>;
        case ip::status::CURTAIN: return wire::SizeOf<t_HACommand_StatusCurtain>;
        case ip::status::HVAC: return wire::SizeOf<t_HACommand_StatusHVAC>;
        case ip::status::IAS_ZONE: return wire::SizeOf<t_HACommand_StatusIAS>;
        case ip::status::LIGHT_SENSOR: return wire::SizeOf<t_HACommand_StatusLightSensor>;
        default: return 0;
    }
}

}  // namespace

bool NidoraIPLengthsHold(const THACommand& c, size_t length) {
    // With less than a full header the command code itself may not have arrived, so there is
    // nothing to judge the rest by.
    if (length < Header) return false;
    // Adding the header to what is needed, rather than taking it off the unsigned length, leaves
    // no subtraction that could wrap around.
    auto need = [&](size_t dataBytes) { return length >= Header + dataBytes; };
    constexpr size_t leader = 2;  // a metering report's format and its count
    switch (c.Header.CommandID) {
        case ip::METERING_ELECTRICITY: {
            // Format and count must have been received before they are read below; otherwise the
            // count would be the decoder's zero fill and not the sender's word.
            if (!need(leader)) return false;
            const auto m = c.RawData.As<t_HACommand_ElectricityMetering>();
            if (m.ReportFormat == ip::METERING_ELECTRICITY_FORMAT_ACCUMULATED_1) {
                const uint8_t count = m.Report.As<t_ElectricitySummationDelivered_1>().SampleEntryCount;
                // A count above 15 is checked as 15, because no more samples than that are taken.
                // A count of 3 needs the 2 leading bytes plus three samples, a count of 200 the 2
                // bytes plus fifteen.
                return need(leader + std::min<size_t>(count, MaxMeteringSamples) *
                                         wire::SizeOf<t_ElectricitySummationSample_1>);
            }
            if (m.ReportFormat == ip::METERING_ELECTRICITY_FORMAT_ACK) {
                const uint8_t count = m.Report.As<t_ElectricityMeteringACK>().RecordIDCount;
                // Record IDs take 4 bytes each, so a count of 5 needs 2 + 5 * 4 = 22 payload
                // bytes.
                return need(leader + std::min<size_t>(count, MaxMeteringSamples) * sizeof(uint32_t));
            }
            // An unknown format passes on its leading two bytes, as describeMetering prints no
            // more of it than the format number.
            return true;
        }
        case ip::TEMPERATURE_REPORT:
            // The order matters: the type byte has to be there before it is read, and only type 1
            // must then bring its whole struct. Another type passes on that single byte.
            return need(1) && (c.RawData.As<t_HACommand_TemperatureReport>().ReportType != ip::TEMPERATURE_REPORT_TYPE_1 ||
                               need(wire::SizeOf<t_HACommand_TemperatureReport>));
        case ip::ACTIVATE_SCENE: return need(wire::SizeOf<t_HACommand_ActivateScene>);
        case ip::ACTIVATE_MACRO: return need(wire::SizeOf<t_HACommand_ActivateMacro>);
        case ip::ALARM: return need(2);  // AlarmID and the endpoint byte; the text may be empty
        case ip::TIME: return need(1);
        case ip::BOOT_NOTIFICATION: return need(1);
        // The type byte is tested first because it decides how many more bytes are needed; the 1
        // in the second test is that same byte.
        case ip::STATUS: return need(1) && need(1 + statusSize(c.RawData.As<t_HACommand_Status>().StatusType));
        case ip::VALUE_PAIR_REPORT:
        case ip::KEEP_ALIVE: {
            // The pairs themselves are thrown away. What counts is the walk over them:
            // ReadValuePairs gets just the received bytes, and its answer becomes the verdict.
            std::vector<THAValuePair> pairs;
            return ReadValuePairs(NidoraIPData(c, length), pairs);
        }
        // Other commands, DIM and SET_SCENES among them, pass on a complete header without a look
        // at their payload.
        default: return true;
    }
}

namespace {

// Two upper-case digits with a leading zero: 10 gives "0A".
std::string hex2(uint8_t v) { return fmt::sprintf("%02X", v); }

// Dividing by 100.0 and not by 100 keeps the fraction: 2150 gives "21.50" and -50 gives "-0.50".
std::string hundredths(int v) { return fmt::sprintf("%.2f", v / 100.0); }

// Local seconds since 1970 as "yyyy-mm-dd hh:nn:ss".
std::string localSecondsText(uint32_t seconds) {
    time_t t = time_t(seconds);
    struct tm tm{};
    // The seconds already count local time, so they are split up as if they were UTC; localtime_r
    // would apply the zone a second time. A value of 86400 gives "1970-01-02 00:00:00".
    gmtime_r(&t, &tm);
    return fmt::sprintf("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                        tm.tm_min, tm.tm_sec);
}

std::string joinSubCommandName(uint8_t sub) {
    switch (sub) {
        case ip::join::ENUMERATE: return "ENUMERATE";
        case ip::join::ENUMERATE_RESPONSE: return "ENUMERATE_RESPONSE";
        case ip::join::JOIN: return "JOIN";
        case ip::join::ENUMERATE_ALL: return "ENUMERATE_ALL";
        case ip::join::SCAN: return "SCAN";
        case ip::join::SCAN_RESPONSE: return "SCAN_RESPONSE";
        case ip::join::NOTIFICATION_SUBSCRIBE: return "NOTIFICATION_SUBSCRIBE";
        default: return "0x" + hex2(sub);
    }
}

std::string describeMetering(const t_HACommand_ElectricityMetering& m, int node) {
    if (m.ReportFormat == ip::METERING_ELECTRICITY_FORMAT_ACCUMULATED_1) {
        const auto report = m.Report.As<t_ElectricitySummationDelivered_1>();
        const uint8_t announced = report.SampleEntryCount;
        // The count byte can go up to 255, so the loop must not run on it directly. The line still
        // shows the announced number: with 20 announced it says SampleEntryCount=20 and lists 15
        // entries.
        const size_t count = std::min<size_t>(announced, MaxMeteringSamples);
        std::string entries;
        for (size_t i = 0; i < count; ++i) {
            const auto& s = report.Entries[i];
            entries += fmt::sprintf(
                "(SampleSerialNumber=%d;DateTime=%s (%d);DurationSeconds=%d;VRMSmV=%d;IRMSmA=%d;"
                "ApparentConsumptiomVAh=%d;ActiveConsumptionmWh=%d;PowerFactor=%d),",
                s.SampleSerialNumber, localSecondsText(s.DateTime), s.DateTime, s.DurationSeconds, s.VRMSmV, s.IRMSmA,
                s.ApparentConsumptiomVAh, s.ActiveConsumptionmWh, s.PowerFactor);
        }
        // Each entry ends in a comma, so the last one is cut off. With a count of 0 there is no
        // entry, and pop_back on an empty string is undefined.
        if (!entries.empty()) entries.pop_back();
        return fmt::sprintf("METERING_ELECTRICITY: Node=%d; ReportFormat=METERING_ELECTRICITY_FORMAT_ACCUMULATED_1; "
                            "SampleEntryCount=%d, Entries=%s", node, announced, entries);
    }
    if (m.ReportFormat == ip::METERING_ELECTRICITY_FORMAT_ACK) {
        const auto ack = m.Report.As<t_ElectricityMeteringACK>();
        const uint8_t announced = ack.RecordIDCount;
        const size_t count = std::min<size_t>(announced, MaxMeteringSamples);
        std::string records;
        // Here the comma goes in front of each record but the first, so nothing is left to cut
        // off: 7, 8 and 9 give "7,8,9".
        for (size_t i = 0; i < count; ++i) records += (i ? "," : "") + std::to_string(ack.RecordID[i]);
        return fmt::sprintf("METERING_ELECTRICITY: Node=%d; ReportFormat=METERING_ELECTRICITY_FORMAT_ACK; "
                            "RecordIDCount=%d; Records=%s", node, announced, records);
    }
    return fmt::sprintf("METERING_ELECTRICITY: Node=%d; ReportFormat=%d (Unknown)", node, m.ReportFormat);
}

std::string describeStatus(const t_HACommand_Status& s, int node) {
    // StatusType selects the struct that the status bytes are read as. A type added here needs its
    // size in statusSize too, or the length check would let it through on the type byte alone.
    switch (s.StatusType) {
        case ip::status::LIGHT: {
            const auto l = s.Status.As<t_HACommand_StatusLight>();
            return fmt::sprintf("LIGHT_STATUS: Node=%d; LoadStatus=%d; DimValue=%d", node, l.LoadStatus, l.DimValue);
        }
        case ip::status::CURTAIN: {
            const auto c = s.Status.As<t_HACommand_StatusCurtain>();
            return fmt::sprintf("CURTAIN_STATUS: Node=%d; MotorStatus=%d; Position=%d", node, c.MotorStatus, c.Position);
        }
        case ip::status::HVAC: {
            const auto h = s.Status.As<t_HACommand_StatusHVAC>();
            // Both temperatures arrive as hundredths, so a DesiredTemp of 2350 prints as 23.50;
            // the other fields are printed as they came.
            return fmt::sprintf("HVAC_STATUS: Node=%d; Mode=%d; FanMode=%d; Flags=%d; MeasuredTemp=%s; "
                                "DesiredTemp=%s; TimerOnMinutes=%d; TimerOffMinutes=%d; DetailedStatus=%d",
                                node, h.Mode, h.FanMode, h.Flags, hundredths(h.MeasuredTemp), hundredths(h.DesiredTemp),
                                h.TimerOnMinutes, h.TimerOffMinutes, h.DetailedStatus);
        }
        case ip::status::IAS_ZONE:
            return fmt::sprintf("IAS_ZONE_STATUS: Node=%d; State=%d", node, s.Status.As<t_HACommand_StatusIAS>().State);
        case ip::status::LIGHT_SENSOR:
            return fmt::sprintf("LIGHT_SENSOR_STATUS: Node=%d; MeasuredValue=%d", node,
                                s.Status.As<t_HACommand_StatusLightSensor>().MeasuredValue);
        default: return fmt::sprintf("STATUS: Unknown status type %d (0x%s)", s.StatusType, hex2(s.StatusType));
    }
}

std::string describeTime(const t_HACommand_Time& t, int node) {
    // No time is read from a request: CurrentDateTime is this machine's local clock at the moment
    // the line is made.
    if (t.SubCommand == ip::TIME_REQUEST_LOCAL_FULL)
        return fmt::sprintf("TIME: Node=%d; SubCommand=TIME_REQUEST_LOCAL_FULL; CurrentDateTime=%s", node,
                            FormatDateTime("yyyy-mm-dd hh:nn:ss", NowLocal()));
    if (t.SubCommand == ip::TIME_REPORT_LOCAL_FULL) {
        const auto full = t.Time.As<t_HACommand_Time_Local_Full>();
        // The layout is fixed: characters 0 to 9 are the date, 10 is the space and the time starts
        // at 11. A 32-bit count of seconds ends in 2106, so the year keeps four digits and the
        // substr positions below hold.
        const std::string text = localSecondsText(full.UnixTime);
        return fmt::sprintf("TIME: Node=%d; SubCommand=TIME_REPORT_LOCAL_FULL; CurrentDateTime=%s; Date=%s; "
                            "DOW=%d; Time=%s", node, text, text.substr(0, 10), full.DOW, text.substr(11));
    }
    return fmt::sprintf("TIME: Node=%d; SubCommand=%d (0x%s)", node, t.SubCommand, hex2(t.SubCommand));
}

}  // namespace

std::string DescribeNidoraIPPacket(const THACommand& c, size_t length, bool inbound) {
    const THACommandHeader& h = c.Header;
    const int node = inbound ? h.SourceEndpoint : h.DestinationEndpoint;
    const auto& data = c.RawData;
    // Apart from CUSTOM_COMMAND and KEEP_ALIVE the cases do not look at the length, so a field
    // that was not received prints as the zero it was filled with.
    switch (h.CommandID) {
        case ip::TURN_ON: return fmt::sprintf("TURN_ON: Node=%d", node);
        case ip::TURN_OFF: return fmt::sprintf("TURN_OFF: Node=%d", node);
        case ip::DIM: return fmt::sprintf("DIM: Node=%d; DimValue=%d", node, data.As<t_HACommand_Dim>().DimValue);
        case ip::TOGGLE: return fmt::sprintf("TOGGLE: Node=%d", node);
        case ip::DIM_SELECT_START: return fmt::sprintf("DIM_SELECT_START: Node=%d", node);
        case ip::DIM_SELECT_END: return fmt::sprintf("DIM_SELECT_END: Node=%d", node);
        case ip::CURTAIN_STOP: return fmt::sprintf("CURTAIN_STOP: Node=%d", node);
        case ip::CURTAIN_UP: return fmt::sprintf("CURTAIN_UP: Node=%d", node);
        case ip::CURTAIN_DOWN: return fmt::sprintf("CURTAIN_DOWN: Node=%d", node);
        case ip::CURTAIN_STEP_UP:
            return fmt::sprintf("CURTAIN_STEP_UP: Node=%d; Delta=%d", node, data.As<t_HACommand_CurtainStep>().Delta);
        case ip::CURTAIN_STEP_DOWN:
            return fmt::sprintf("CURTAIN_STEP_DOWN: Node=%d; Delta=%d", node, data.As<t_HACommand_CurtainStep>().Delta);
        case ip::CURTAIN_POSITION:
            return fmt::sprintf("CURTAIN_POSITION: Node=%d; Position=%d", node,
                                data.As<t_HACommand_CurtainPosition>().Position);
        case ip::CURTAIN_UP_STOP: return fmt::sprintf("CURTAIN_UP_STOP: Node=%d", node);
        case ip::CURTAIN_DOWN_STOP: return fmt::sprintf("CURTAIN_DOWN_STOP: Node=%d", node);
        case ip::METERING_ELECTRICITY: return describeMetering(data.As<t_HACommand_ElectricityMetering>(), node);
        case ip::TEMPERATURE_REPORT: {
            const auto t = data.As<t_HACommand_TemperatureReport>().Type1;
            // The literal is split before the C because a hex escape swallows every hex digit
            // after it, and C is one. Humidity goes through int16_t, so raw 0xFF9C prints as -1.00
            // and not as 654.36.
            return fmt::sprintf("TEMPERATURE_REPORT: Node=%d; Temperature=%s\xC2\xBA" "C; Humidity=%s%%", node,
                                hundredths(t.Temperature), hundredths(int16_t(t.Humidity)));
        }
        case ip::HVAC_SET_MODE: {
            const auto m = data.As<t_HACommand_HVACSetMode>();
            return fmt::sprintf("HVAC_SET_MODE: Node=%d; Mode=%d; FanMode=%d; DesiredTemp=%s; Flags=%d", node, m.Mode,
                                m.FanMode, hundredths(m.DesiredTemp), m.Flags);
        }
        case ip::ACK: return "ACK";
        case ip::NAK: return "NAK";
        case ip::JOIN: {
            const uint8_t sub = data.As<t_HACommand_Join>().SubCommand;
            return fmt::sprintf("JOIN: SubCommand=%d (%s)", sub, joinSubCommandName(sub));
        }
        case ip::CUSTOM_COMMAND: {
            const auto custom = data.As<t_HACommand_CustomCommand>();
            // One payload byte is the command and the rest its data: a length of Header + 4 leaves
            // 3 data bytes. Testing before subtracting keeps a short packet from wrapping to a
            // huge count, and the cap of 20 below bounds what is read from Data.
            const size_t n = length > Header + 1 ? length - Header - 1 : 0;
            return fmt::sprintf("CUSTOM_COMMAND: Node=%d; Command=%d(0x%s); Data=0x%s", node, custom.Command,
                                hex2(custom.Command), BytesToHexText(custom.Data.data(), std::min(n, MaxCustomData), ""));
        }
        case ip::REBOOT: return "REBOOT";
        case ip::UPGRADE: return fmt::sprintf("UPGRADE: Data/URL=%s", wire::AnsiFieldText(data.As<t_HACommand_Upgrade>().Data));
        case ip::LEAVE: return "LEAVE";
        case ip::SET_FADE_RATE:
            // The rate is in tenths of a second: 15 prints as "1.5s".
            return fmt::sprintf("SET_FADE_RATE: Rate=%ss", fmt::sprintf("%.1f", data.As<t_HACommand_SetFadeRate>().FadeRate / 10.0));
        case ip::SET_AUTO_OFF:
            return fmt::sprintf("SET_AUTO_OFF: OffTimeout=%ds", data.As<t_HACommand_SetAutoOff>().OffTimeout);
        case ip::GET_VERSION: return "GET_VERSION";
        case ip::SET_SCENES: {
            const auto scenes = data.As<t_HACommand_Scenes>();
            // Entries are decoded as light scenes for type 1 only; of another type the line gives
            // just the type number and the count.
            if (scenes.SceneType != 1)
                return fmt::sprintf("SET_SCENES: Node=%d; SceneType=OTHER(%d); Count=%d", node, scenes.SceneType,
                                    scenes.SceneCount);
            std::string text;
            for (size_t i = 0; i < std::min<size_t>(scenes.SceneCount, MaxSceneEntries); ++i) {
                t_HA_SceneEntryLight entry;
                // Entries lie back to back, so entry i starts at i times the wire size. sizeof
                // would be the wrong step wherever the compiler pads the struct.
                wire::DecodeAt(scenes.Scenes.data() + i * wire::SizeOf<t_HA_SceneEntryLight>, entry);
                text += (i ? "; " : "") +
                        fmt::sprintf("SET_SCENES_LIGHT: Node=%d; SceneID=%d; DimLevel=%d", node, entry.SceneID, entry.DimLevel);
            }
            return text;
        }
        case ip::SET_SCENE_SCHEDULES:
            return fmt::sprintf("SET_SCENE_SCHEDULES: Node=%d; Count=%d", node,
                                data.As<t_HACommand_SceneSchedules>().ScheduleCount);
        case ip::ACTIVATE_SCENE: {
            const auto a = data.As<t_HACommand_ActivateScene>();
            return fmt::sprintf("ACTIVATE_SCENE: SceneID=%d; Radius=%d", a.SceneID, a.Radius);
        }
        case ip::ACTIVATE_MACRO:
            return fmt::sprintf("ACTIVATE_MACRO: MacroID=%d", data.As<t_HACommand_ActivateMacro>().MacroID);
        case ip::VERSION:
            return fmt::sprintf("VERSION: Version=%s", wire::AnsiFieldText(data.As<t_HACommand_AppVersion>().Version));
        case ip::ALARM: {
            const auto a = data.As<t_HACommand_Alarm>();
            return fmt::sprintf("ALARM: Node=%d; AlarmID=%d; Text=%s", node, a.AlarmID, wire::Utf8FieldText(a.Text));
        }
        case NidoraIPUnloggedCommand: return {};
        case ip::TIME: return describeTime(data.As<t_HACommand_Time>(), node);
        case ip::BOOT_NOTIFICATION: {
            const auto b = data.As<t_HACommand_RebootNotification>();
            return fmt::sprintf("BOOT_NOTIFICATION: Reason=%d; Version=%s", b.ResetReason, wire::AnsiFieldText(b.Version));
        }
        case ip::STATUS: return describeStatus(data.As<t_HACommand_Status>(), node);
        case ip::KEEP_ALIVE: {
            // The two keys are looked up in the received bytes only, the same run that
            // NidoraIPLengthsHold walks for this command.
            const auto run = NidoraIPData(c, length);
            return fmt::sprintf("KEEP_ALIVE: RSSI=%s; Version=%s", FindValuePairText(run, ip::KEEP_ALIVE_KEY_RSSI),
                                FindValuePairText(run, ip::KEEP_ALIVE_KEY_VERSION));
        }
        default: return fmt::sprintf("OTHER: Command=%d (0x%s)", h.CommandID, hex2(h.CommandID));
    }
}

}  // namespace nc
