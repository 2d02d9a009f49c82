/*
 * Serves firmware images to devices and records each device's product, version and progress in its
 * section of AppMgr.ini. ProcessFirmwareRequest handles the maker's protocol: a version query
 * stores the product ID, and the block requests after it use that stored ID to find the image. The
 * ZigBee OTA methods build the image name from the manufacturer and image type codes instead, and
 * keep the last image open between blocks. Both paths check file names through imagePath and share
 * one mutex, which the public methods take and the private ones expect to be held. Reaching the
 * end of an image clears Force, and with it the offer.
 */
#include "controlserver/core/FirmwareUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fmt/printf.h>
#include <map>
#include <memory>
#include <mutex>

#include "controlserver/core/ServerLog.h"
#include "foundation/FileUtil.h"
#include "foundation/IniFile.h"
#include "foundation/SafePath.h"
#include "foundation/Setup.h"
#include "foundation/StringUtil.h"

namespace nc {

namespace {

// The second byte of a message holds the command; the first is copied from the request into the
// answer.
constexpr uint8_t cmdVersionQuery = 0x01;
constexpr uint8_t cmdVersionAnswer = 0x02;
constexpr uint8_t cmdBlockRequest = 0x21;
constexpr uint8_t cmdBlockAnswer = 0x25;
constexpr uint32_t OTAFileIdentifier = 0x0BEEF11E;
// Just enough of the header for the checks in QueryOTAImage: the last field used, the file
// version, takes bytes 14 to 17.
constexpr size_t OTAHeaderRead = 18;

// Progress is written (a locked, synced rewrite of AppMgr.ini) when its percentage moves, but at
// most once a second per device: over a fast link one write per percent held up the interface
// thread for a third of the download. A radio's download takes minutes and loses no step.
constexpr int64_t ProgressWriteMs = 1000;

std::string section(const std::string& deviceID) { return "Machine." + deviceID; }

// Up to count bytes of an open file from offset; fewer at its end.
void preadAt(int fd, int64_t offset, size_t count, std::vector<uint8_t>& data) {
    // The buffer starts at full size and is cut to what arrived. pread may deliver less than
    // asked, so it is repeated until the count is reached; a signal only repeats the call, while
    // the end of the file or an error stops with the bytes read so far.
    data.resize(count);
    size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, data.data() + got, count - got, off_t(offset + int64_t(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    data.resize(got);
}

// Reads up to count bytes from offset; empty past the end or when the file cannot be read.
bool readAt(const std::string& path, int64_t offset, size_t count, std::vector<uint8_t>& data) {
    // The result only says whether the file could be opened. A short or empty read still returns
    // true, so callers have to look at the size of data.
    data.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    preadAt(fd, offset, count, data);
    close(fd);
    return true;
}

// Text of a zero-padded field: up to the first zero byte or the field's end.
std::string fieldText(const std::vector<uint8_t>& r, size_t from, size_t length) {
    std::string text;
    for (size_t i = from; i < from + length && i < r.size() && r[i] != 0; ++i) text += char(r[i]);
    return text;
}

// Most significant byte first: 0x00012345 is appended as 00 01 23 45.
void putBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Below 100 the percentage is stored as it is. At 100 the update is over, so Force and Progress
// both go back to 0 in one Apply; a Progress of 100 is never written here.
void setProgress(TIniFile& ini, const std::string& sec, int64_t progress) {
    if (progress < 100)
        ini.WriteInteger(sec, "Progress", progress);
    else
        ini.Apply({{TIniFile::TChange::Write, sec, "Force", "0"}, {TIniFile::TChange::Write, sec, "Progress", "0"}});
}

// Four upper-case hex digits each: 0x10 and 0x2A give "0010-002A". The same text is the recorded
// product ID and part of the image's file name.
std::string otaProductID(uint16_t manufacturerCode, uint16_t imageType) {
    return fmt::sprintf("%04X-%04X", manufacturerCode, imageType);
}

}  // namespace

TFirmwareStore::TFirmwareStore(std::string Folder, IClock* Clock)
    : folder_(std::move(Folder)), clock_(Clock ? *Clock : MonotonicClock()) {}

TFirmwareStore::~TFirmwareStore() { image_.close(); }

// Resetting fd to -1 makes a second call harmless and tells openImage that nothing is held.
void TFirmwareStore::TOpenImage::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    name.clear();
}

// Device and inode reveal a file replaced by another; size and modification time, down to the
// nanosecond, reveal one rewritten in place.
bool TFirmwareStore::TOpenImage::same(const struct stat& now) const {
    return now.st_dev == st.st_dev && now.st_ino == st.st_ino && now.st_size == st.st_size &&
           now.st_mtim.tv_sec == st.st_mtim.tv_sec && now.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
}

std::string TFirmwareStore::folder() const { return folder_.empty() ? GetFirmwareDir() : AddPathDelimiter(folder_); }

// The ini file object is made on first use and kept. Creating it here needs no lock of its own, as
// callers already hold lock_.
TIniFile& TFirmwareStore::appMgr() {
    if (!ini_) ini_ = std::make_unique<TIniFile>(folder_.empty() ? AppMgrIniPath() : folder() + "AppMgr.ini");
    return *ini_;
}

// The path of an image, or false when the name would leave the folder (a product ID is whatever
// the device reported).
bool TFirmwareStore::imagePath(const std::string& name, std::string& path) const {
    if (IsPlainFileName(name) && ResolveUnder(folder(), name, path)) return true;
    ServerLog(fmt::sprintf("Firmware: refused image file name \"%s\"", name));
    return false;
}

// The image of that name, open, with its size; false when there is none or it cannot be read.
bool TFirmwareStore::openImage(const std::string& name, int64_t& size) {
    struct stat now {};
    // The remembered path is checked with stat for each block, so an unchanged image skips both
    // the name check and the opening.
    if (image_.fd >= 0 && image_.name == name && stat(image_.path.c_str(), &now) == 0 && image_.same(now)) {
        size = image_.st.st_size;
        return true;
    }
    image_.close();
    std::string path;
    if (!imagePath(name, path)) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // fstat describes the very file that was opened, even if the name has since been given to
    // another. Anything but a regular file is refused, since a directory can be opened for reading
    // too.
    if (fstat(fd, &image_.st) != 0 || !S_ISREG(image_.st.st_mode)) {
        ::close(fd);
        return false;
    }
    // image_.fd is set only after all checks have passed, so a failure above leaves the store with
    // no open image.
    image_.fd = fd;
    image_.name = name;
    image_.path = path;
    size = image_.st.st_size;
    return true;
}

bool TFirmwareStore::versionQuery(const std::string& deviceID, const std::vector<uint8_t>& r, std::vector<uint8_t>& answer) {
    TIniFile& ini = appMgr();
    const std::string sec = section(deviceID);
    // The product ID lies in bytes 2 to 21 and the version in bytes 23 to 42. A shorter request
    // just yields shorter or empty texts, because fieldText stops at the end of the message.
    const std::string productID = fieldText(r, 2, 20);
    const std::string version = fieldText(r, 23, 20);
    // ProductID must be recorded here, as blockRequest has only this entry to tell which image the
    // device is fetching.
    ini.Apply({{TIniFile::TChange::Write, sec, "ProductID", productID},
               {TIniFile::TChange::Write, sec, "AppVersion", version}});
    if (ini.ReadInteger(sec, "Progress", 0) != 0) ini.WriteInteger(sec, "Progress", 0);
    std::string path;
    int64_t size = imagePath(productID + ".bin", path) ? GetFileSize64(path) : -1;
    // A device that reports no version is offered an image as soon as one exists; one that reports
    // a version gets the offer only when Force is set.
    bool update = TrimAnsi(version).empty() ? size >= 0 : ini.ReadInteger(sec, "Force", 0) > 0;
    // An empty image is no update: a device would erase itself for nothing.
    if (size == 0) update = false, size = -1;
    // Seven bytes: the echoed first byte, the command, the offer flag and the size. A size of -1
    // goes out as FF FF FF FF.
    answer = {r[0], cmdVersionAnswer, uint8_t(update ? 1 : 0)};
    putBE32(answer, uint32_t(size));
    return true;
}

bool TFirmwareStore::blockRequest(const std::string& deviceID, const std::vector<uint8_t>& r, std::vector<uint8_t>& answer) {
    if (r.size() < 8) return false;
    TIniFile& ini = appMgr();
    const std::string sec = section(deviceID);
    // Bytes 2 to 5 are the offset and 6 to 7 the length, both big-endian: 00 01 00 00 04 00 asks
    // for 1024 bytes from 65536. The top byte is widened first, so that an offset of 2 GB or more
    // does not turn negative.
    const int64_t offset = (int64_t(r[2]) << 24) | (r[3] << 16) | (r[4] << 8) | r[5];
    // Two bytes of the longest message are kept for the answer's leading bytes, which leaves at
    // most 4095 for data.
    const size_t asked = std::min<size_t>((size_t(r[6]) << 8) | r[7], FirmwareMaxMessage - 2);
    std::string path;
    int64_t size = 0;
    std::vector<uint8_t> block;
    if (imagePath(ini.ReadString(sec, "ProductID", "") + ".bin", path)) {
        size = std::max<int64_t>(0, GetFileSize64(path));
        if (offset < size) readAt(path, offset, size_t(std::min<int64_t>(int64_t(asked), size - offset)), block);
    }
    if (offset + int64_t(block.size()) < size)
        ini.WriteInteger(sec, "Progress", offset * 100 / size);
    else
        setProgress(ini, sec, 100);
    answer = {r[0], cmdBlockAnswer};
    answer.insert(answer.end(), block.begin(), block.end());
    return true;
}

bool TFirmwareStore::ProcessFirmwareRequest(const std::string& DeviceID, const std::vector<uint8_t>& Request,
                                            std::vector<uint8_t>& Answer) {
    Answer.clear();
    // The handlers read bytes 0 and 1 without checking, and rely on this minimum length.
    if (Request.size() < 2 || Request.size() > FirmwareMaxMessage) return false;
    std::lock_guard lock(lock_);
    switch (Request[1]) {
        case cmdVersionQuery: return versionQuery(DeviceID, Request, Answer);
        case cmdBlockRequest: return blockRequest(DeviceID, Request, Answer);
        default: return false;
    }
}

void TFirmwareStore::StoreAppVersion(const std::string& DeviceID, const std::string& Version, bool Overwrite) {
    std::lock_guard lock(lock_);
    TIniFile& ini = appMgr();
    const std::string sec = section(DeviceID);
    // The check and the write happen under the same lock, so no other caller of this store can
    // record a version in between.
    if (!Overwrite && !ini.ReadString(sec, "AppVersion", "").empty()) return;
    ini.WriteString(sec, "AppVersion", Version);
}

bool TFirmwareStore::QueryOTAImage(const std::string& DeviceID, uint16_t ManufacturerCode, uint16_t ImageType,
                                   int32_t& ImageSize, std::array<uint8_t, 4>& FileVersion,
                                   const std::array<uint8_t, 4>& CurrentVersion) {
    std::lock_guard lock(lock_);
    TIniFile& ini = appMgr();
    const std::string sec = section(DeviceID);
    const std::string productID = otaProductID(ManufacturerCode, ImageType);
    // Recorded before the image is looked for, so the device's product and version are kept even
    // when there is nothing to offer.
    ini.Apply({{TIniFile::TChange::Write, sec, "ProductID", productID},
               {TIniFile::TChange::Write, sec, "AppVersion",
                fmt::sprintf("%d.%d.%d.%d", CurrentVersion[0], CurrentVersion[1], CurrentVersion[2],
                             CurrentVersion[3])}});
    std::string path;
    std::vector<uint8_t> h;
    if (!imagePath("Zigbee.OTA." + productID + ".bin", path) || !readAt(path, 0, OTAHeaderRead, h) ||
        h.size() < OTAHeaderRead)
        return false;
    // The header is little-endian: the bytes 1E F1 EE 0B give 0xF11E and 0x0BEE, which combine to
    // 0x0BEEF11E.
    auto le16 = [&](size_t at) { return uint16_t(h[at] | (h[at + 1] << 8)); };
    const uint32_t identifier = uint32_t(le16(0)) | (uint32_t(le16(2)) << 16);
    // The codes inside the file must agree with those in its name, so an image saved under the
    // wrong name is not offered.
    if (identifier != OTAFileIdentifier || le16(10) != ManufacturerCode || le16(12) != ImageType) return false;
    const int64_t size = GetFileSize64(path);
    if (size > INT32_MAX) return false;
    std::copy(h.begin() + 14, h.begin() + 18, FileVersion.begin());
    ImageSize = int32_t(size);
    // ImageSize and FileVersion are filled in by now even if the result is false because Force is
    // not set.
    return ini.ReadInteger(sec, "Force", 0) > 0;
}

bool TFirmwareStore::ReadOTAImageBlock(const std::string& DeviceID, uint16_t ManufacturerCode, uint16_t ImageType,
                                       std::vector<uint8_t>& Block, int32_t Size, int64_t Offset) {
    Block.clear();
    std::lock_guard lock(lock_);
    int64_t fileSize = 0;
    if (!openImage("Zigbee.OTA." + otaProductID(ManufacturerCode, ImageType) + ".bin", fileSize)) return false;
    if (fileSize <= 0 || Offset < 0) return false;
    // The smallest of the wish, the limit and what is left of the file. A Size of zero or less, or
    // an offset at or past the end, gives an empty block and still returns true.
    const int64_t count = std::min<int64_t>({std::max(Size, 0), FirmwareMaxOTABlock, std::max<int64_t>(0, fileSize - Offset)});
    // The block that reaches the file's end finishes the update too: in a small image even the last
    // block starts well before 99.5 %, and the device would be offered the image for ever.
    const bool last = count > 0 && Offset + count >= fileSize;
    TIniFile& ini = appMgr();
    const std::string sec = section(DeviceID);
    // In an image of 1000 bytes read in blocks of 64, the last block starts at 960, which alone
    // would be 96 %; as it reaches the end it counts as 100.
    const int64_t progress = last ? 100 : int64_t(std::nearbyint(double(Offset) * 100.0 / double(fileSize)));
    const int64_t now = clock_.NowMs();
    auto written = progressWritten_.find(sec);
    // Completion is written regardless of the spacing, and the device's time entry is dropped so
    // that the map does not keep finished downloads.
    if (progress >= 100) {
        setProgress(ini, sec, progress);
        if (written != progressWritten_.end()) progressWritten_.erase(written);
    } else if ((written == progressWritten_.end() || now - written->second >= ProgressWriteMs) &&
               ini.ReadInt64(sec, "Progress", -1) != progress) {
        setProgress(ini, sec, progress);
        progressWritten_[sec] = now;
    }
    // Reads from the descriptor that openImage left open; the lock is still held, so no other call
    // can close or swap it.
    if (count > 0) preadAt(image_.fd, Offset, size_t(count), Block);
    return true;
}

}  // namespace nc
