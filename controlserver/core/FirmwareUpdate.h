#pragma once
// Firmware images for devices that ask for them (from the firmware folder), and each device's
// firmware bookkeeping in AppMgr.ini in the data folder (section "Machine." + the device's identity: ProductID,
// AppVersion, Progress, Force). The database server lists the versions and sets Force to offer an
// update. Two protocols: the maker's own update protocol and the ZigBee OTA upgrade cluster. Each
// interface's data access owns a store (TInterfaceDataAccess::Firmware).
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace nc {

// The answer of the maker's protocol, its two leading bytes included, is at most this long.
inline constexpr size_t FirmwareMaxMessage = 4097;
// OTA blocks are bounded likewise.
inline constexpr int FirmwareMaxOTABlock = 4095;

class TIniFile;

// The images and the bookkeeping of one folder. Calls from several threads take turns.
class TFirmwareStore {
public:
    // folder: AppMgr.ini and the images in one folder ("" = the data and firmware folders); clock:
    // what spaces a download's Progress writes (nullptr = the monotonic clock).
    explicit TFirmwareStore(std::string Folder = {}, IClock* Clock = nullptr);
    ~TFirmwareStore();
    TFirmwareStore(const TFirmwareStore&) = delete;
    TFirmwareStore& operator=(const TFirmwareStore&) = delete;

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

private:
    // The OTA image a download reads, kept open between blocks: a device asks for thousands of them
    // in a row. The name is looked at again (stat) for every block, and another file under it
    // (another inode, size or time) is resolved and opened anew.
    struct TOpenImage {
        std::string name, path;
        int fd = -1;
        struct stat st {};

        void close();
        bool same(const struct stat& now) const;
    };

    std::string folder() const;
    TIniFile& appMgr();
    bool imagePath(const std::string& name, std::string& path) const;
    bool openImage(const std::string& name, int64_t& size);
    bool versionQuery(const std::string& deviceID, const std::vector<uint8_t>& r, std::vector<uint8_t>& answer);
    bool blockRequest(const std::string& deviceID, const std::vector<uint8_t>& r, std::vector<uint8_t>& answer);

    std::mutex lock_;  // every call runs under it
    const std::string folder_;
    IClock& clock_;
    std::unique_ptr<TIniFile> ini_;
    TOpenImage image_;
    std::map<std::string, int64_t> progressWritten_;  // section -> when its Progress was last written
};

}  // namespace nc
