#pragma once
// The ZigBee channel of the control packet: the ZigBee packet with its ZCL (ZigBee Cluster Library)
// and ZDO (ZigBee Device Object) payload records, and the small ZigBee helpers that read and
// build them. Integers are little-endian, as ZigBee sends them; the packet's own Address stands
// most significant byte first, every address inside a ZCL or ZDO payload least significant first.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/protocol/ControlHookTypes.h"
#include "model/protocol/WireFields.h"
#include "model/protocol/u802154.h"

namespace nc {

inline constexpr uint16_t ZDOProfileID = 0x0000;
inline constexpr uint16_t HAProfileID = 0x0104;     // ZigBee Home Automation
inline constexpr uint16_t NidoraProfileID = 0xFACE;  // the maker's own profile ...
inline constexpr uint16_t NidoraClusterID = 0x0021;  // ... and its one cluster

// FrameControl values this system sends.
inline constexpr uint8_t ZCLFrameProfileWide = 0;
inline constexpr uint8_t ZCLFrameClusterSpecific = 1;  // client to server

// The ZCL names this system sends and reads, shared by the control hooks and the coordinator's
// interface: cluster identifiers, each cluster's command identifiers, attributes and data types.
namespace zcl {

namespace cluster {
inline constexpr uint16_t Basic = 0x0000;
inline constexpr uint16_t PowerConfiguration = 0x0001;
inline constexpr uint16_t Identify = 0x0003;
inline constexpr uint16_t Groups = 0x0004;
inline constexpr uint16_t Scenes = 0x0005;
inline constexpr uint16_t OnOff = 0x0006;
inline constexpr uint16_t LevelControl = 0x0008;
inline constexpr uint16_t OTAUpgrade = 0x0019;
inline constexpr uint16_t DoorLock = 0x0101;
inline constexpr uint16_t IlluminanceMeasurement = 0x0400;
inline constexpr uint16_t TemperatureMeasurement = 0x0402;
inline constexpr uint16_t RelativeHumidityMeasurement = 0x0405;
inline constexpr uint16_t OccupancySensing = 0x0406;
inline constexpr uint16_t IASZone = 0x0500;
inline constexpr uint16_t Metering = 0x0702;
}  // namespace cluster

// Profile-wide commands (ZCLFrameProfileWide).
namespace general {
inline constexpr uint8_t ReadAttributes = 0x00;
inline constexpr uint8_t ReadAttributesResponse = 0x01;
inline constexpr uint8_t WriteAttributes = 0x02;
inline constexpr uint8_t WriteAttributesResponse = 0x04;
inline constexpr uint8_t ConfigureReporting = 0x06;
inline constexpr uint8_t ConfigureReportingResponse = 0x07;
inline constexpr uint8_t ReportAttributes = 0x0A;
inline constexpr uint8_t DefaultResponse = 0x0B;
}  // namespace general

namespace onoff {
inline constexpr uint8_t Off = 0x00;
inline constexpr uint8_t On = 0x01;
inline constexpr uint8_t Toggle = 0x02;
inline constexpr uint16_t OnOffAttribute = 0x0000;
}  // namespace onoff

namespace level {
inline constexpr uint8_t MoveToLevel = 0x00;
inline constexpr uint8_t MoveToLevelWithOnOff = 0x04;
inline constexpr uint16_t CurrentLevel = 0x0000;
inline constexpr uint16_t OnOffTransitionTime = 0x0010;  // tenths of a second
inline constexpr uint16_t DefaultTransitionTime = 0xFFFF;  // the device's own
}  // namespace level

namespace groups {
inline constexpr uint8_t AddGroup = 0x00;
}  // namespace groups

namespace scenes {
inline constexpr uint8_t AddScene = 0x00;
inline constexpr uint8_t RemoveAllScenes = 0x03;
inline constexpr uint8_t RecallScene = 0x05;
}  // namespace scenes

namespace doorlock {
inline constexpr uint8_t LockDoor = 0x00;
inline constexpr uint8_t UnlockDoor = 0x01;
inline constexpr uint8_t SetPINCode = 0x05;
inline constexpr uint8_t ClearPINCode = 0x07;
inline constexpr uint8_t ClearAllPINCodes = 0x08;
inline constexpr uint8_t SetWeekDaySchedule = 0x0B;
inline constexpr uint8_t ClearWeekDaySchedule = 0x0D;
inline constexpr uint8_t OperationEventNotification = 0x20;
inline constexpr uint16_t LockState = 0x0000;
inline constexpr uint8_t UserTypeWeekDayScheduleUser = 2;
}  // namespace doorlock

namespace ota {
inline constexpr uint8_t ImageNotify = 0x00;
inline constexpr uint8_t QueryNextImageRequest = 0x01;
inline constexpr uint8_t QueryNextImageResponse = 0x02;
inline constexpr uint8_t ImageBlockRequest = 0x03;
inline constexpr uint8_t ImageBlockResponse = 0x05;
inline constexpr uint8_t UpgradeEndRequest = 0x06;
inline constexpr uint8_t UpgradeEndResponse = 0x07;
}  // namespace ota

namespace ias {
inline constexpr uint8_t ZoneStatusChangeNotification = 0x00;  // from the device
inline constexpr uint8_t ZoneEnrollResponse = 0x00;            // to the device
inline constexpr uint16_t ZoneStatus = 0x0002;
inline constexpr uint16_t CIEAddress = 0x0010;
}  // namespace ias

namespace occupancy {
inline constexpr uint16_t Occupancy = 0x0000;
inline constexpr uint16_t PIROccupiedToUnoccupiedDelay = 0x0010;
}  // namespace occupancy

namespace metering {
inline constexpr uint16_t CurrentSummationDelivered = 0x0000;
}  // namespace metering

// The measured value of the illuminance, temperature and humidity clusters.
inline constexpr uint16_t MeasuredValue = 0x0000;

namespace power {
inline constexpr uint16_t BatteryVoltage = 0x0020;
inline constexpr uint16_t BatteryPercentageRemaining = 0x0021;
}  // namespace power

namespace type {
inline constexpr uint8_t Data16 = 0x09;
inline constexpr uint8_t Boolean = 0x10;
inline constexpr uint8_t Bitmap8 = 0x18;
inline constexpr uint8_t Bitmap16 = 0x19;
inline constexpr uint8_t UInt8 = 0x20;
inline constexpr uint8_t UInt16 = 0x21;
inline constexpr uint8_t UInt24 = 0x22;
inline constexpr uint8_t UInt48 = 0x25;
inline constexpr uint8_t Int16 = 0x29;
inline constexpr uint8_t Enum8 = 0x30;
inline constexpr uint8_t Enum16 = 0x31;
inline constexpr uint8_t CharString = 0x42;
inline constexpr uint8_t EUI64 = 0xF0;
}  // namespace type

namespace status {
inline constexpr uint8_t Success = 0x00;
inline constexpr uint8_t DuplicateExists = 0x8A;  // Add Group: already a member
}  // namespace status

// The group every scene of this system lives in.
inline constexpr uint16_t SceneGroup = 1;

}  // namespace zcl

// Splits cluster data (a count byte n, n cluster identifiers, a count byte m, m identifiers);
// false when a count runs past the data.
bool ReadZigBeeClusterLists(std::span<const uint8_t> clusterData, std::vector<uint16_t>& inClusters,
                            std::vector<uint16_t>& outClusters);

// ==== ZCL frames ======================================================================================
// The command payloads, each at offset 0 of the frame's payload, with this system's capacities.

// 0x00 Read Attributes: up to 20 attribute identifiers.
struct TReadAttributesCommand {
    std::array<uint16_t, 20> AttributeList{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Array<wire::LE16, 20>{}, s.AttributeList);
    }
};
static_assert(wire::SizeOf<TReadAttributesCommand> == 40);

// 0x01 Read Attributes Response: records as received (identifier, status, type, value).
struct TReadAttributesResponseCommand {
    std::array<uint8_t, 69> AttributeData{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<69>{}, s.AttributeData);
    }
};
static_assert(wire::SizeOf<TReadAttributesResponseCommand> == 69);

// 0x02 Write Attributes: records of identifier, type and value.
struct TWriteAttributesCommand {
    std::array<uint8_t, 41> AttributeData{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<41>{}, s.AttributeData);
    }
};
static_assert(wire::SizeOf<TWriteAttributesCommand> == 41);

// 0x04 Write Attributes Response: status records.
struct TWriteAttributesResponseCommand {
    std::array<uint8_t, 33> AttributeData{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<33>{}, s.AttributeData);
    }
};
static_assert(wire::SizeOf<TWriteAttributesResponseCommand> == 33);

// 0x07 Configure Reporting Response: status records.
struct TConfigureReportingResponseCommand {
    std::array<uint8_t, 80> StatusRecords{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<80>{}, s.StatusRecords);
    }
};
static_assert(wire::SizeOf<TConfigureReportingResponseCommand> == 80);

// 0x0B Default Response.
struct TDefaultResponseCommand {
    uint8_t CommandIdentifier = 0;
    uint8_t Status = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.CommandIdentifier);
        f(1, wire::U8{}, s.Status);
    }
};
static_assert(wire::SizeOf<TDefaultResponseCommand> == 2);

// Identify (0x0003) Identify Query Response.
struct TIdentifyQueryResponseCommand {
    uint16_t Timeout = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.Timeout);
    }
};
static_assert(wire::SizeOf<TIdentifyQueryResponseCommand> == 2);

// Groups (0x0004) 0x00 Add Group; of the group name only its length byte is sent.
struct TAddGroupCommand {
    uint16_t GroupID = 0;
    uint8_t GroupName = 0;  // string length byte; 0 = empty name

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.GroupID);
        f(2, wire::U8{}, s.GroupName);
    }
};
static_assert(wire::SizeOf<TAddGroupCommand> == 3);

// Groups 0x00 Add Group Response.
struct TAddGroupResponseCommand {
    uint8_t Status = 0;
    uint16_t GroupID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::LE16{}, s.GroupID);
    }
};
static_assert(wire::SizeOf<TAddGroupResponseCommand> == 3);

// The extension field set of the On/Off cluster in a scene.
struct TOnOffSceneExtension {
    uint16_t ClusterID = 0;  // 0x0006
    uint8_t Length = 0;  // 1
    uint8_t OnOff = 0;  // 0 off, 1 on

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.ClusterID);
        f(2, wire::U8{}, s.Length);
        f(3, wire::U8{}, s.OnOff);
    }
};
static_assert(wire::SizeOf<TOnOffSceneExtension> == 4);

// Scenes (0x0005) 0x00 Add Scene with one on/off extension field set.
struct TAddSceneOnOffCommand {
    uint16_t GroupID = 0;
    uint8_t SceneID = 0;
    uint16_t TransitionTime = 0;  // tenths of a second
    uint8_t SceneName = 0;  // string length byte; 0 = empty
    TOnOffSceneExtension OnOffExtension{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.GroupID);
        f(2, wire::U8{}, s.SceneID);
        f(3, wire::LE16{}, s.TransitionTime);
        f(5, wire::U8{}, s.SceneName);
        f(6, wire::Record<TOnOffSceneExtension>{}, s.OnOffExtension);
    }
};
static_assert(wire::SizeOf<TAddSceneOnOffCommand> == 10);

// Scenes 0x03 Remove All Scenes.
struct TRemoveAllScenesCommand {
    uint16_t GroupID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.GroupID);
    }
};
static_assert(wire::SizeOf<TRemoveAllScenesCommand> == 2);

// Scenes 0x05 Recall Scene.
struct TRecallSceneCommand {
    uint16_t GroupID = 0;
    uint8_t SceneID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.GroupID);
        f(2, wire::U8{}, s.SceneID);
    }
};
static_assert(wire::SizeOf<TRecallSceneCommand> == 3);

// Scenes 0x00 Add Scene Response.
struct TAddSceneResponseCommand {
    uint8_t Status = 0;
    uint16_t GroupID = 0;
    uint8_t SceneID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::LE16{}, s.GroupID);
        f(3, wire::U8{}, s.SceneID);
    }
};
static_assert(wire::SizeOf<TAddSceneResponseCommand> == 4);

// Level Control (0x0008) 0x00 Move to Level and 0x04 Move to Level with On/Off.
struct TMoveToLevelCommand {
    uint8_t Level = 0;  // 0 to 254
    uint16_t TransitionTime = 0;  // tenths of a second; this system sends 0xFFFF

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Level);
        f(1, wire::LE16{}, s.TransitionTime);
    }
};
static_assert(wire::SizeOf<TMoveToLevelCommand> == 3);

// The status that opens the answer to each command this system waits on a status for (Add Group,
// Add Scene, the door lock's commands, Write Attributes and Configure Reporting, whose first record
// begins with it).
struct TZCLStatusResponse {
    uint8_t Status = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
    }
};
static_assert(wire::SizeOf<TZCLStatusResponse> == 1);

// The first record of a Read Attributes Response: the attribute and its status; when the status
// is 0 its data type and value follow.
struct TReadAttributeStatusRecord {
    uint16_t AttributeID = 0;
    uint8_t Status = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.AttributeID);
        f(2, wire::U8{}, s.Status);
    }
};
static_assert(wire::SizeOf<TReadAttributeStatusRecord> == 3);

// Door Lock (0x0101) responses that carry a status only.
struct TDoorLockSimpleResponse {
    uint8_t Status = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
    }
};
static_assert(wire::SizeOf<TDoorLockSimpleResponse> == 1);

// Door Lock 0x20 Operation Event Notification.
struct TDoorLockOperationEventNotification {
    uint8_t OperationEventSource = 0;
    uint8_t OperationEventCode = 0;
    uint16_t UserID = 0;
    uint8_t PIN = 0;  // string length byte
    uint32_t ZigBeeLocalTime = 0;
    std::array<uint8_t, 65> Data{};  // ZCL string: length byte and up to 64 characters

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.OperationEventSource);
        f(1, wire::U8{}, s.OperationEventCode);
        f(2, wire::LE16{}, s.UserID);
        f(4, wire::U8{}, s.PIN);
        f(5, wire::LE32{}, s.ZigBeeLocalTime);
        f(9, wire::ByteArray<65>{}, s.Data);
    }
};
static_assert(wire::SizeOf<TDoorLockOperationEventNotification> == 74);

// Door Lock 0x05 Set PIN Code.
struct TDoorLockPinCodeSet {
    uint16_t UserID = 0;
    uint8_t UserStatus = 0;
    uint8_t UserType = 0;
    std::array<uint8_t, 11> Code{};  // ZCL octet string: length byte and up to 10 digits

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.UserID);
        f(2, wire::U8{}, s.UserStatus);
        f(3, wire::U8{}, s.UserType);
        f(4, wire::ByteArray<11>{}, s.Code);
    }
};
static_assert(wire::SizeOf<TDoorLockPinCodeSet> == 15);

// Door Lock 0x07 Clear PIN Code.
struct TDoorLockPinCodeClear {
    uint16_t UserID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.UserID);
    }
};
static_assert(wire::SizeOf<TDoorLockPinCodeClear> == 2);

// Door Lock 0x0B Set Week Day Schedule.
struct TDoorLockSetWeekDaySchedule {
    uint8_t ScheduleID = 0;
    uint16_t UserID = 0;
    uint8_t DaysMask = 0;
    uint8_t StartHour = 0;
    uint8_t StartMinute = 0;
    uint8_t EndHour = 0;
    uint8_t EndMinute = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ScheduleID);
        f(1, wire::LE16{}, s.UserID);
        f(3, wire::U8{}, s.DaysMask);
        f(4, wire::U8{}, s.StartHour);
        f(5, wire::U8{}, s.StartMinute);
        f(6, wire::U8{}, s.EndHour);
        f(7, wire::U8{}, s.EndMinute);
    }
};
static_assert(wire::SizeOf<TDoorLockSetWeekDaySchedule> == 8);

// Door Lock 0x0D Clear Week Day Schedule.
struct TDoorLockClearWeekDaySchedule {
    uint8_t ScheduleID = 0;
    uint16_t UserID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ScheduleID);
        f(1, wire::LE16{}, s.UserID);
    }
};
static_assert(wire::SizeOf<TDoorLockClearWeekDaySchedule> == 3);

// IAS Zone (0x0500) 0x00 Zone Status Change Notification.
struct TIASZoneChangeNotification {
    uint16_t ZoneStatus = 0;
    uint8_t ExtendedStatus = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.ZoneStatus);
        f(2, wire::U8{}, s.ExtendedStatus);
    }
};
static_assert(wire::SizeOf<TIASZoneChangeNotification> == 3);

// IAS Zone 0x00 Zone Enroll Response.
struct TIASZoneEnrollResponse {
    uint8_t ResponseCode = 0;
    uint8_t ZoneID = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.ResponseCode);
        f(1, wire::U8{}, s.ZoneID);
    }
};
static_assert(wire::SizeOf<TIASZoneEnrollResponse> == 2);

// OTA Upgrade (0x0019): the 32-bit file version as its four bytes in wire order.
struct TOTAFileVersion {
    uint8_t AppRelease = 0;
    uint8_t AppBuild = 0;
    uint8_t StackRelease = 0;
    uint8_t StackBuild = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.AppRelease);
        f(1, wire::U8{}, s.AppBuild);
        f(2, wire::U8{}, s.StackRelease);
        f(3, wire::U8{}, s.StackBuild);
    }
    uint32_t Value() const { return wire::LE32::Get(wire::Encode(*this).data()); }
    static TOTAFileVersion FromValue(uint32_t version) {
        std::array<uint8_t, 4> b{};
        wire::LE32::Put(b.data(), version);
        return wire::Decode<TOTAFileVersion>(b);
    }
};
static_assert(wire::SizeOf<TOTAFileVersion> == 4);

// OTA 0x00 Image Notify.
struct TOTAImageNotify {
    uint8_t PayloadType = 0;
    uint8_t QueryJitter = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.PayloadType);
        f(1, wire::U8{}, s.QueryJitter);
    }
};
static_assert(wire::SizeOf<TOTAImageNotify> == 2);

// OTA 0x01 Query Next Image Request.
struct TOTAQueryNextImageRequest {
    uint8_t FieldControl = 0;
    uint16_t ManufacturerCode = 0;
    uint16_t ImageType = 0;
    TOTAFileVersion CurrentFileVersion{};
    uint16_t HardwareVersion = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.FieldControl);
        f(1, wire::LE16{}, s.ManufacturerCode);
        f(3, wire::LE16{}, s.ImageType);
        f(5, wire::Record<TOTAFileVersion>{}, s.CurrentFileVersion);
        f(9, wire::LE16{}, s.HardwareVersion);
    }
};
static_assert(wire::SizeOf<TOTAQueryNextImageRequest> == 11);

// OTA 0x02 Query Next Image Response.
struct TOTAQueryNextImageResponse {
    uint8_t Status = 0;
    uint16_t ManufacturerCode = 0;
    uint16_t ImageType = 0;
    TOTAFileVersion FileVersion{};
    uint32_t ImageSize = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::LE16{}, s.ManufacturerCode);
        f(3, wire::LE16{}, s.ImageType);
        f(5, wire::Record<TOTAFileVersion>{}, s.FileVersion);
        f(9, wire::LE32{}, s.ImageSize);
    }
};
static_assert(wire::SizeOf<TOTAQueryNextImageResponse> == 13);

// OTA 0x03 Image Block Request.
struct TOTAImageBlockRequest {
    uint8_t FieldControl = 0;
    uint16_t ManufacturerCode = 0;
    uint16_t ImageType = 0;
    TOTAFileVersion FileVersion{};
    uint32_t FileOffset = 0;
    uint8_t MaximumDataSize = 0;
    T802154Address RequestNodeAddress{};  // over-the-air order

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.FieldControl);
        f(1, wire::LE16{}, s.ManufacturerCode);
        f(3, wire::LE16{}, s.ImageType);
        f(5, wire::Record<TOTAFileVersion>{}, s.FileVersion);
        f(9, wire::LE32{}, s.FileOffset);
        f(13, wire::U8{}, s.MaximumDataSize);
        f(14, wire::ByteArray<8>{}, s.RequestNodeAddress);
    }
};
static_assert(wire::SizeOf<TOTAImageBlockRequest> == 22);

// OTA 0x05 Image Block Response.
struct TOTAImageBlockResponse {
    uint8_t Status = 0;
    uint16_t ManufacturerCode = 0;
    uint16_t ImageType = 0;
    TOTAFileVersion FileVersion{};
    uint32_t FileOffset = 0;
    uint8_t DataSize = 0;
    std::array<uint8_t, 128> Data{};  // at most 128 image bytes

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::LE16{}, s.ManufacturerCode);
        f(3, wire::LE16{}, s.ImageType);
        f(5, wire::Record<TOTAFileVersion>{}, s.FileVersion);
        f(9, wire::LE32{}, s.FileOffset);
        f(13, wire::U8{}, s.DataSize);
        f(14, wire::ByteArray<128>{}, s.Data);
    }
};
static_assert(wire::SizeOf<TOTAImageBlockResponse> == 142);

// OTA 0x06 Upgrade End Request.
struct TOTAUpgradeEndRequest {
    uint8_t Status = 0;
    uint16_t ManufacturerCode = 0;
    uint16_t ImageType = 0;
    TOTAFileVersion FileVersion{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::LE16{}, s.ManufacturerCode);
        f(3, wire::LE16{}, s.ImageType);
        f(5, wire::Record<TOTAFileVersion>{}, s.FileVersion);
    }
};
static_assert(wire::SizeOf<TOTAUpgradeEndRequest> == 9);

// OTA 0x07 Upgrade End Response.
struct TOTAUpgradeEndResponse {
    uint16_t ManufacturerCode = 0;
    uint16_t ImageType = 0;
    TOTAFileVersion FileVersion{};
    uint32_t CurrentTime = 0;
    uint32_t UpgradeTime = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.ManufacturerCode);
        f(2, wire::LE16{}, s.ImageType);
        f(4, wire::Record<TOTAFileVersion>{}, s.FileVersion);
        f(8, wire::LE32{}, s.CurrentTime);
        f(12, wire::LE32{}, s.UpgradeTime);
    }
};
static_assert(wire::SizeOf<TOTAUpgradeEndResponse> == 16);

// The payload arms of each cluster, overlaid on the frame's payload bytes.
using TGeneralCommands = wire::Union<TReadAttributesCommand, TReadAttributesResponseCommand, TWriteAttributesCommand,
                                     TWriteAttributesResponseCommand, TConfigureReportingResponseCommand,
                                     TDefaultResponseCommand>;
static_assert(wire::SizeOf<TGeneralCommands> == 80);
using TIdentifyCommands = wire::Union<TIdentifyQueryResponseCommand>;
static_assert(wire::SizeOf<TIdentifyCommands> == 2);
using TGroupCommands = wire::Union<TAddGroupCommand, TAddGroupResponseCommand>;
static_assert(wire::SizeOf<TGroupCommands> == 3);
using TScenesCommands =
    wire::Union<TAddSceneOnOffCommand, TRemoveAllScenesCommand, TRecallSceneCommand, TAddSceneResponseCommand>;
static_assert(wire::SizeOf<TScenesCommands> == 10);
using TLevelControlCommands = wire::Union<TMoveToLevelCommand>;
static_assert(wire::SizeOf<TLevelControlCommands> == 3);
// The seven status-only responses (lock, unlock, set and clear PIN code, set and clear week-day
// schedule, clear all PIN codes) are each a TDoorLockSimpleResponse.
using TDoorLockCommands =
    wire::Union<TDoorLockSimpleResponse, TDoorLockOperationEventNotification, TDoorLockPinCodeSet, TDoorLockPinCodeClear,
                TDoorLockSetWeekDaySchedule, TDoorLockClearWeekDaySchedule>;
static_assert(wire::SizeOf<TDoorLockCommands> == 74);
using TIASCommands = wire::Union<TIASZoneChangeNotification, TIASZoneEnrollResponse>;
static_assert(wire::SizeOf<TIASCommands> == 3);
using TOTACommands = wire::Union<TOTAImageNotify, TOTAQueryNextImageRequest, TOTAQueryNextImageResponse,
                                 TOTAImageBlockRequest, TOTAImageBlockResponse, TOTAUpgradeEndRequest,
                                 TOTAUpgradeEndResponse>;
static_assert(wire::SizeOf<TOTACommands> == 142);
using TZCLCommandPayload = wire::Union<TGeneralCommands, TIdentifyCommands, TGroupCommands, TScenesCommands,
                                      TLevelControlCommands, TDoorLockCommands, TOTACommands, TIASCommands>;
static_assert(wire::SizeOf<TZCLCommandPayload> == 142);

// The ZCL general frame without a manufacturer code.
struct TZCLPacket {
    uint8_t FrameControl = 0;       // ZCLFrameProfileWide or ZCLFrameClusterSpecific
    uint8_t TrxSequenceNumber = 0;  // a reply matches its request by address and this number
    uint8_t CommandIdentifier = 0;
    TZCLCommandPayload RawPayload{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.FrameControl);
        f(1, wire::U8{}, s.TrxSequenceNumber);
        f(2, wire::U8{}, s.CommandIdentifier);
        f(3, wire::Record<TZCLCommandPayload>{}, s.RawPayload);
    }
};
static_assert(wire::SizeOf<TZCLPacket> == 145);
inline constexpr size_t ZCLHeaderSize = 3;

// One attribute's reporting configuration as Configure Reporting (0x06) carries it.
struct TZCLReportingConfiguration {
    uint16_t AttributeID = 0;
    uint8_t DataType = 0;
    uint16_t MinimumInterval = 0;  // seconds
    uint16_t MaximumInterval = 0;  // seconds
    uint64_t ReportableChange = 0;  // sent, in as many bytes as the data type has, for analog types only
};
// Direction 0, attribute, data type, minimum and maximum interval, and the reportable change.
std::vector<uint8_t> EncodeConfigureReportingRecord(const TZCLReportingConfiguration& configuration);
// One Write Attributes (0x02) record: attribute, data type, value.
std::vector<uint8_t> EncodeWriteAttributeRecord(uint16_t attributeID, uint8_t dataType, std::span<const uint8_t> value);

// ==== ZDO frames ======================================================================================
// Every address inside these records is in over-the-air order (Reverse802154Address of the stored one).

// ZDO 0x0000
struct t_Nwk_Addr_req {
    T802154Address IEEEAddress{};
    uint8_t RequestType = 0;
    uint8_t StartIndex = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<8>{}, s.IEEEAddress);
        f(8, wire::U8{}, s.RequestType);
        f(9, wire::U8{}, s.StartIndex);
    }
};
static_assert(wire::SizeOf<t_Nwk_Addr_req> == 10);

// ZDO 0x0004
struct t_Simple_Desc_req {
    uint16_t NWKAddrOfInterest = 0;
    uint8_t Endpoint = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.NWKAddrOfInterest);
        f(2, wire::U8{}, s.Endpoint);
    }
};
static_assert(wire::SizeOf<t_Simple_Desc_req> == 3);

// ZDO 0x8004
struct t_Simple_Desc_rsp {
    uint8_t Status = 0;
    uint16_t NWKAddrOfInterest = 0;
    uint8_t Length = 0;
    uint8_t Endpoint = 0;
    uint16_t ApplicationProfileIdentifier = 0;
    uint16_t ApplicationDeviceIdentifier = 0;
    uint8_t ApplicationDeviceVersion = 0;
    std::array<uint8_t, 40> ClusterData{};  // input count, input clusters, output count, output clusters

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::LE16{}, s.NWKAddrOfInterest);
        f(3, wire::U8{}, s.Length);
        f(4, wire::U8{}, s.Endpoint);
        f(5, wire::LE16{}, s.ApplicationProfileIdentifier);
        f(7, wire::LE16{}, s.ApplicationDeviceIdentifier);
        f(9, wire::U8{}, s.ApplicationDeviceVersion);
        f(10, wire::ByteArray<40>{}, s.ClusterData);
    }

    // The input and output cluster lists of ClusterData; false when a count runs past the field.
    bool ClusterLists(std::vector<uint16_t>& inClusters, std::vector<uint16_t>& outClusters) const {
        return ReadZigBeeClusterLists(ClusterData, inClusters, outClusters);
    }
};
static_assert(wire::SizeOf<t_Simple_Desc_rsp> == 50);

// ZDO 0x0005
struct t_Active_EP_req {
    uint16_t NWKAddrOfInterest = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.NWKAddrOfInterest);
    }
};
static_assert(wire::SizeOf<t_Active_EP_req> == 2);

// ZDO 0x8005
struct t_Active_EP_rsp {
    uint8_t Status = 0;
    uint16_t NWKAddrOfInterest = 0;
    uint8_t ActiveEPCount = 0;
    std::array<uint8_t, 65> ActiveEPList{};  // one byte per endpoint

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::LE16{}, s.NWKAddrOfInterest);
        f(3, wire::U8{}, s.ActiveEPCount);
        f(4, wire::ByteArray<65>{}, s.ActiveEPList);
    }

    // The endpoints listed; nothing when ActiveEPCount claims more than the list holds.
    std::optional<std::span<const uint8_t>> Endpoints() const { return wire::CountedPrefix(ActiveEPList, ActiveEPCount, 1); }
};
static_assert(wire::SizeOf<t_Active_EP_rsp> == 69);

// ZDO 0x0006
struct t_Match_Desc_req {
    uint16_t NWKAddrOfInterest = 0;
    uint16_t ProfileID = 0;
    std::array<uint8_t, 60> ClusterData{};  // input count, input clusters, output count, output clusters

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.NWKAddrOfInterest);
        f(2, wire::LE16{}, s.ProfileID);
        f(4, wire::ByteArray<60>{}, s.ClusterData);
    }
};
static_assert(wire::SizeOf<t_Match_Desc_req> == 64);

// ZDO 0x8006
struct t_Match_Desc_rsp {
    uint8_t Status = 0;
    uint16_t NWKAddrOfInterest = 0;
    uint8_t MatchLength = 0;
    std::array<uint8_t, 20> MatchList{};  // one byte per endpoint

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::LE16{}, s.NWKAddrOfInterest);
        f(3, wire::U8{}, s.MatchLength);
        f(4, wire::ByteArray<20>{}, s.MatchList);
    }

    // The matching endpoints; nothing when MatchLength claims more than the list holds.
    std::optional<std::span<const uint8_t>> Endpoints() const { return wire::CountedPrefix(MatchList, MatchLength, 1); }
};
static_assert(wire::SizeOf<t_Match_Desc_rsp> == 24);

// ZDO 0x0013
struct t_Device_annce {
    uint16_t NWKAddr = 0;
    T802154Address IEEEAddr{};
    uint8_t Capability = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.NWKAddr);
        f(2, wire::ByteArray<8>{}, s.IEEEAddr);
        f(10, wire::U8{}, s.Capability);
    }
};
static_assert(wire::SizeOf<t_Device_annce> == 11);

// ZDO 0x0020
struct t_End_Device_Bind_req {
    uint16_t BindingTarget = 0;
    T802154Address SrcIEEEAddress{};
    uint8_t SrcEndpoint = 0;
    uint16_t ProfileID = 0;
    std::array<uint8_t, 41> ClusterList{};  // input count, input clusters, output count, output clusters

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::LE16{}, s.BindingTarget);
        f(2, wire::ByteArray<8>{}, s.SrcIEEEAddress);
        f(10, wire::U8{}, s.SrcEndpoint);
        f(11, wire::LE16{}, s.ProfileID);
        f(13, wire::ByteArray<41>{}, s.ClusterList);
    }
};
static_assert(wire::SizeOf<t_End_Device_Bind_req> == 54);

// ZDO 0x8020
struct t_End_Device_Bind_rsp {
    uint8_t Status = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
    }
};
static_assert(wire::SizeOf<t_End_Device_Bind_rsp> == 1);

// The 64-bit destination of a binding.
struct T_BindReqExtendedAddress {
    T802154Address Address{};
    uint8_t DstEndpoint = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<8>{}, s.Address);
        f(8, wire::U8{}, s.DstEndpoint);
    }
};
static_assert(wire::SizeOf<T_BindReqExtendedAddress> == 9);

// The destination of a binding: a group (DstAddrMode 1) or a device's endpoint (DstAddrMode 3).
struct t_BindReqAddress {
    uint8_t DstAddrMode = 0;
    wire::Union<T_BindReqExtendedAddress> Address{};  // GroupAddress or ExtendedAddress

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.DstAddrMode);
        f(1, wire::Record<wire::Union<T_BindReqExtendedAddress>>{}, s.Address);
    }
    uint16_t GroupAddress() const { return wire::LE16::Get(Address.Bytes.data()); }
    void SetGroupAddress(uint16_t group) { wire::LE16::Put(Address.Bytes.data(), group); }
    T_BindReqExtendedAddress ExtendedAddress() const { return Address.As<T_BindReqExtendedAddress>(); }
    void SetExtendedAddress(const T_BindReqExtendedAddress& a) { Address.Set(a); }
};
static_assert(wire::SizeOf<t_BindReqAddress> == 10);
inline constexpr uint8_t BindAddrModeGroup = 1;
inline constexpr uint8_t BindAddrModeExtended = 3;

// ZDO 0x0021 Bind and 0x0022 Unbind.
struct t_Bind_req {
    T802154Address SrcAddress{};
    uint8_t SrcEndp = 0;
    uint16_t ClusterID = 0;
    t_BindReqAddress DstAddress{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<8>{}, s.SrcAddress);
        f(8, wire::U8{}, s.SrcEndp);
        f(9, wire::LE16{}, s.ClusterID);
        f(11, wire::Record<t_BindReqAddress>{}, s.DstAddress);
    }
};
static_assert(wire::SizeOf<t_Bind_req> == 21);

// ZDO 0x8021 and 0x8022
struct t_Bind_rsp {
    uint8_t Status = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
    }
};
static_assert(wire::SizeOf<t_Bind_rsp> == 1);

// ZDO 0x0031
struct t_Lqi_req {
    uint8_t StartIndex = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.StartIndex);
    }
};
static_assert(wire::SizeOf<t_Lqi_req> == 1);

// ZDO 0x0032
struct t_Rtg_req {
    uint8_t StartIndex = 0;

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.StartIndex);
    }
};
static_assert(wire::SizeOf<t_Rtg_req> == 1);

// ZDO 0x8031: neighbour table records of 22 bytes, at most 3.
struct t_Lqi_rsp {
    uint8_t Status = 0;
    uint8_t NeighborTableEntries = 0;
    uint8_t StartIndex = 0;
    uint8_t NeighborTableListCount = 0;
    std::array<uint8_t, 66> NeighborTableList{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::U8{}, s.NeighborTableEntries);
        f(2, wire::U8{}, s.StartIndex);
        f(3, wire::U8{}, s.NeighborTableListCount);
        f(4, wire::ByteArray<66>{}, s.NeighborTableList);
    }
    static constexpr size_t NeighborRecordSize = 22;
    // The records listed; nothing when the count claims more than the list holds.
    std::optional<std::span<const uint8_t>> NeighborRecords() const {
        return wire::CountedPrefix(NeighborTableList, NeighborTableListCount, NeighborRecordSize);
    }
};
static_assert(wire::SizeOf<t_Lqi_rsp> == 70);

// ZDO 0x8032: routing table records of 5 bytes, at most 21.
struct t_Rtg_rsp {
    uint8_t Status = 0;
    uint8_t RoutingTableEntries = 0;
    uint8_t StartIndex = 0;
    uint8_t RoutingTableListCount = 0;
    std::array<uint8_t, 105> RoutingTableList{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.Status);
        f(1, wire::U8{}, s.RoutingTableEntries);
        f(2, wire::U8{}, s.StartIndex);
        f(3, wire::U8{}, s.RoutingTableListCount);
        f(4, wire::ByteArray<105>{}, s.RoutingTableList);
    }
    static constexpr size_t RoutingRecordSize = 5;
    std::optional<std::span<const uint8_t>> RoutingRecords() const {
        return wire::CountedPrefix(RoutingTableList, RoutingTableListCount, RoutingRecordSize);
    }
};
static_assert(wire::SizeOf<t_Rtg_rsp> == 109);

// Bind, Unbind and the two end-device-bind answers share their layouts.
using t_Unbind_req = t_Bind_req;
using t_Unbind_rsp = t_Bind_rsp;

using TZDOTransactionDataUnion =
    wire::Union<t_Nwk_Addr_req, t_Simple_Desc_req, t_Simple_Desc_rsp, t_Active_EP_req, t_Active_EP_rsp, t_Match_Desc_req,
                t_Match_Desc_rsp, t_Device_annce, t_End_Device_Bind_req, t_End_Device_Bind_rsp, t_Bind_req, t_Bind_rsp,
                t_Lqi_req, t_Lqi_rsp, t_Rtg_req, t_Rtg_rsp>;
static_assert(wire::SizeOf<TZDOTransactionDataUnion> == 109);

struct TZDOPacket {
    uint8_t TrxSequenceNumber = 0;  // a reply matches its request by address and this number
    TZDOTransactionDataUnion TransactionData{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::U8{}, s.TrxSequenceNumber);
        f(1, wire::Record<TZDOTransactionDataUnion>{}, s.TransactionData);
    }
};
static_assert(wire::SizeOf<TZDOPacket> == 110);

// The ZDO request and response identifiers (the packet's ClusterID).
inline constexpr uint16_t ZDO_Nwk_Addr_req = 0x0000;
inline constexpr uint16_t ZDO_Simple_Desc_req = 0x0004;
inline constexpr uint16_t ZDO_Active_EP_req = 0x0005;
inline constexpr uint16_t ZDO_Match_Desc_req = 0x0006;
inline constexpr uint16_t ZDO_Device_annce = 0x0013;
inline constexpr uint16_t ZDO_End_Device_Bind_req = 0x0020;
inline constexpr uint16_t ZDO_Bind_req = 0x0021;
inline constexpr uint16_t ZDO_Unbind_req = 0x0022;
inline constexpr uint16_t ZDO_Lqi_req = 0x0031;
inline constexpr uint16_t ZDO_Rtg_req = 0x0032;
inline constexpr uint16_t ZDO_Simple_Desc_rsp = 0x8004;
inline constexpr uint16_t ZDO_Active_EP_rsp = 0x8005;
inline constexpr uint16_t ZDO_Match_Desc_rsp = 0x8006;
inline constexpr uint16_t ZDO_End_Device_Bind_rsp = 0x8020;
inline constexpr uint16_t ZDO_Bind_rsp = 0x8021;
inline constexpr uint16_t ZDO_Unbind_rsp = 0x8022;
inline constexpr uint16_t ZDO_Lqi_rsp = 0x8031;
inline constexpr uint16_t ZDO_Rtg_rsp = 0x8032;

// ==== the ZigBee packet ===============================================================================

// The payload area: a ZCL frame, a ZDO frame, a maker-profile frame (TNidoraZBPacket) or raw bytes.
using TZigBeePayload = wire::Union<TZCLPacket, TZDOPacket, wire::Raw<145>>;
inline constexpr size_t ZigBeePayloadCapacity = 145;

struct TZigBeePacket {
    static constexpr TControlPacketType Channel = cptZigBee;

    T802154Address Address{};      // the remote device, most significant byte first
    uint16_t Address16 = 0;        // inbound: the sender's network address; outbound: ignored
    uint8_t SourceEndpoint = 0;    // outbound ZCL 1, maker profile and ZDO 0
    uint8_t DestinationEndpoint = 0;
    uint16_t ClusterID = 0;
    uint16_t ProfileID = 0;
    uint8_t Options = 0;           // outbound: the radio's transmit options
    uint8_t PayloadLen = 0;        // valid bytes of RawPayload, at most 145
    TZigBeePayload RawPayload{};

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::ByteArray<8>{}, s.Address);
        f(8, wire::LE16{}, s.Address16);
        f(10, wire::U8{}, s.SourceEndpoint);
        f(11, wire::U8{}, s.DestinationEndpoint);
        f(12, wire::LE16{}, s.ClusterID);
        f(14, wire::LE16{}, s.ProfileID);
        f(16, wire::U8{}, s.Options);
        f(17, wire::U8{}, s.PayloadLen);
        f(18, wire::Record<TZigBeePayload>{}, s.RawPayload);
    }

    // The payload bytes in use (a view into this packet); nothing when PayloadLen claims more
    // than the payload area holds.
    std::optional<std::span<const uint8_t>> Payload() const {
        return wire::CountedPrefix(RawPayload.Bytes, PayloadLen, 1);
    }
};
static_assert(wire::SizeOf<TZigBeePacket> == 163);

// The device control server's word on a client's ZigBee packet it did not send: its coordinator
// has not answered the server itself (neither the transmit statuses it asks for nor a local
// command) for SilentMs, or its port is not open. Every client hears it; a client that sent Packet
// knows its try went nowhere.
enum TZigBeeCoordinatorState : uint8_t {
    zcsSilent = 1,    // the coordinator does not answer
    zcsNotReady = 2,  // no port to a coordinator is open and set up
};
struct TZigBeeCoordinatorNotice {
    static constexpr TControlPacketType Channel = cptZigBeeCoordinator;

    TZigBeeCoordinatorState State = zcsSilent;
    uint32_t SilentMs = 0;  // since the coordinator was last heard (zcsSilent)
    TZigBeePacket Packet{};  // as the client sent it

    template <class S, class V>
    static constexpr void Layout(S& s, V&& f) {
        f(0, wire::Enum8<TZigBeeCoordinatorState>{}, s.State);
        f(1, wire::LE32{}, s.SilentMs);
        f(5, wire::Record<TZigBeePacket>{}, s.Packet);
    }
};
static_assert(wire::SizeOf<TZigBeeCoordinatorNotice> == 168);

// The ZCL frame of a received packet and the length of its command payload; nothing when
// PayloadLen does not hold the frame's header within the payload area.
std::optional<TZCLPacket> ZCLFrameOf(const TZigBeePacket& packet, size_t& commandLength);
// The ZDO frame of a received packet and the length of its record after the sequence number;
// nothing when PayloadLen does not hold the sequence number within the payload area.
std::optional<TZDOPacket> ZDOFrameOf(const TZigBeePacket& packet, size_t& recordLength);

// Which arm the payload is, by profile and cluster.
enum class TZigBeePayloadArm { ZDO, Nidora, ZCL, Raw };
TZigBeePayloadArm ZigBeePayloadArmOf(const TZigBeePacket& packet);

// A ZCL frame to a device's endpoint in the Home Automation profile (source endpoint 1), built from
// an all-zero packet; PayloadLen = 3 + the command payload's length, which is the record's size
// unless a shorter length is given (a record whose last field is a list or a string in use only in
// part). The sequence number is the sender's to set.
TZigBeePacket MakeZCLPacket(const T802154Address& address, uint8_t endpoint, uint16_t clusterID, uint8_t frameControl,
                            uint8_t commandID);
template <class Cmd>
TZigBeePacket MakeZCLPacket(const T802154Address& address, uint8_t endpoint, uint16_t clusterID, uint8_t frameControl,
                            uint8_t commandID, const Cmd& payload, size_t length = wire::SizeOf<Cmd>) {
    TZigBeePacket p = MakeZCLPacket(address, endpoint, clusterID, frameControl, commandID);
    TZCLPacket zcl = p.RawPayload.As<TZCLPacket>();
    zcl.RawPayload.Set(payload);
    p.RawPayload.Set(zcl);
    p.PayloadLen = static_cast<uint8_t>(ZCLHeaderSize + std::min(length, wire::SizeOf<Cmd>));
    return p;
}
// The same with a payload of any length; nothing when it does not fit the frame's 142 bytes.
std::optional<TZigBeePacket> MakeZCLPacketBytes(const T802154Address& address, uint8_t endpoint, uint16_t clusterID,
                                                uint8_t frameControl, uint8_t commandID, std::span<const uint8_t> payload);

// A ZDO frame (profile 0, endpoints 0) whose ClusterID is the request's identifier;
// PayloadLen = 1 (the sequence number) + the request's length, its size unless a shorter length
// is given. The sequence number is the sender's to set.
template <class Req>
TZigBeePacket MakeZDOPacket(const T802154Address& address, uint16_t clusterID, const Req& request,
                            size_t length = wire::SizeOf<Req>) {
    TZigBeePacket p{};
    p.Address = address;
    p.ClusterID = clusterID;
    p.ProfileID = ZDOProfileID;
    TZDOPacket zdo{};
    zdo.TransactionData.Set(request);
    p.RawPayload.Set(zdo);
    p.PayloadLen = static_cast<uint8_t>(1 + std::min(length, wire::SizeOf<Req>));
    return p;
}

// ==== helpers =========================================================================================

bool ZigBeeStrToAddress(std::string_view text, T802154Address& address);
bool ZigBeeSameAddress(const T802154Address& a, const T802154Address& b);
// The packet's Address in over-the-air order, for addresses inside ZDO requests and ZCL values.
T802154Address ZigBeeReverseAddress(const TZigBeePacket& packet);

// The size in bytes of a ZCL value of the data type that starts value: 1 to 8 for the fixed-size
// types, the length byte + 1 for octet and character strings (0x41, 0x42), 0 for a type this
// system does not know or a string whose length byte is missing. The caller compares it with the
// bytes it has.
int ZCLDataTypeSize(uint8_t dataType, std::span<const uint8_t> value);
// Integers, floats, time of day, date and UTC time: the types whose reports carry a change.
bool IsZCLAnalogDataType(uint8_t dataType);
uint32_t ZCLUInt24(uint32_t value);
int32_t ZCLInt24(uint32_t value);
// A ZCL character string (length byte, then that many Windows-1252 bytes, at most 64 taken) as
// UTF-8; empty when the length byte claims more bytes than data holds.
std::string ZCLCharStringToStr(std::span<const uint8_t> data);

// A decoded ZCL attribute value.
using TZCLValue = std::variant<bool, uint8_t, uint16_t, int16_t, int32_t, int64_t, std::string>;
// Decodes the value of data type dataType at the start of data, and its size in bytes. Raises for
// a type it does not decode ("Cannot get attribute value for data type "0x2B"") and for a value cut
// short by the end of data.
void ZCLAttributeToVariant(uint8_t dataType, std::span<const uint8_t> data, uint32_t& size, TZCLValue& value);
// An integer value as a 64-bit integer, a Boolean as 0 or 1; nothing for a text.
std::optional<int64_t> ZCLValueToInt64(const TZCLValue& value);

}  // namespace nc
