#pragma once
// Firmware images for devices that ask for them (from the firmware folder), and each device's
// firmware bookkeeping in AppMgr.ini in the data folder (section "Machine." + the device's identity: ProductID,
// AppVersion, Progress, Force). The database server lists the versions and sets Force to offer an
// update. Two protocols: the maker's own update protocol and the ZigBee OTA upgrade cluster.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace nc {

// The answer of the maker's protocol, its two leading bytes included, is at most this long.
inline constexpr size_t FirmwareMaxMessage = 4097;
// OTA blocks are bounded likewise.
inline constexpr int FirmwareMaxOTABlock = 4095;

// Tests keep AppMgr.ini and the images in one folder of their own ("" = the data and firmware folders).
void SetFirmwareFolder(const std::string& folder);
// The clock that spaces a download's Progress writes (nullptr = the monotonic clock); for tests.
void SetFirmwareClock(IClock* clock);

// The maker's update protocol: true with an answer to send back.
bool ProcessFirmwareRequest(const std::string& DeviceID, const std::vector<uint8_t>& Request,
                            std::vector<uint8_t>& Answer);
// Writes AppVersion; without Overwrite, a version already recorded stays.
void StoreAppVersion(const std::string& DeviceID, const std::string& Version, bool Overwrite);

// ZigBee OTA "query next image": true when an image is to be offered.
bool QueryOTAImage(const std::string& DeviceID, uint16_t ManufacturerCode, uint16_t ImageType, int32_t& ImageSize,
                   std::array<uint8_t, 4>& FileVersion, const std::array<uint8_t, 4>& CurrentVersion);
// One block of the OTA image; false when the image cannot be read. Progress moves at most once a
// second; the last block clears Force and Progress.
bool ReadOTAImageBlock(const std::string& DeviceID, uint16_t ManufacturerCode, uint16_t ImageType,
                       std::vector<uint8_t>& Block, int32_t Size, int64_t Offset);

}  // namespace nc
