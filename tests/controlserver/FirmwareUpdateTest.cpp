// Firmware answers of the maker's update protocol and of ZigBee OTA, and the bookkeeping in AppMgr.ini.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "controlserver/core/FirmwareUpdate.h"
#include "foundation/FileUtil.h"
#include "foundation/IniFile.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/StringUtil.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

const std::string Device = "0011223344556677";
// Section is built from Device, so Device must stay declared above it: objects of one source file
// are initialised in the order they are declared.
const std::string Section = "Machine." + Device;

// Each test gets a store over a folder of its own. The tests drive the store from both ends: image
// files and the keys of AppMgr.ini go in through image(), otaImage() and set(), and what comes
// back is checked in the answers and, through ini() and get(), in the file the store keeps. Time
// moves only when a test advances clock_.
class FirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = GetTempDir() + "fw-" + std::to_string(counter_++) + "/";
        folder_ = root_ + "Server/";
        ForceDirectoryPath(folder_);
        store_ = std::make_unique<TFirmwareStore>(folder_, &clock_);
    }
    // The store is let go first, while the clock it was given a pointer to still exists: clock_ is
    // declared after store_ and would be destroyed before it. It also has to be gone before its
    // folder is removed.
    void TearDown() override {
        store_.reset();
        std::filesystem::remove_all(root_);
    }

    // Byte i is i * 7 modulo 256, so the first byte of a block shows where it was read from. The
    // pattern repeats every 256 bytes: offsets 100 and 356 look the same.
    void image(const std::string& name, size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7);
        WriteBytesToFile(folder_ + name, bytes);
    }
    // The file's name takes manufacturer and its header takes headerManufacturer, so a test can
    // make the two disagree. Header fields are little-endian: the manufacturer at byte 10, the
    // type at 12, the file version at 14 to 17. The rest stays zero. The size must be at least 18,
    // as the header is copied in whole.
    void otaImage(uint16_t manufacturer, uint16_t type, size_t size, uint16_t headerManufacturer) {
        std::vector<uint8_t> bytes(size);
        const uint8_t header[18] = {0x1E, 0xF1, 0xEE, 0x0B, 0x00, 0x01, 0x38, 0x00, 0x00, 0x00,
                                    uint8_t(headerManufacturer), uint8_t(headerManufacturer >> 8),
                                    uint8_t(type), uint8_t(type >> 8), 0x04, 0x03, 0x02, 0x01};
        std::copy(std::begin(header), std::end(header), bytes.begin());
        char name[64];
        snprintf(name, sizeof name, "Zigbee.OTA.%04X-%04X.bin", manufacturer, type);
        WriteBytesToFile(folder_ + name, bytes);
    }
    TIniFile ini() { return TIniFile(folder_ + "AppMgr.ini"); }
    void set(const std::string& key, int64_t value) { ini().WriteInteger(Section, key, value); }
    // The default -7 is a value no test expects, so a key that was never written is told apart
    // from one written as 0.
    int64_t get(const std::string& key) { return ini().ReadInteger(Section, key, -7); }

    // Bytes 2 to 22 hold the product and bytes 23 to 42 the version, both padded with zeros. The
    // product must fit in 21 bytes and the version in 20, as nothing here cuts them.
    static std::vector<uint8_t> versionQuery(const std::string& product, const std::string& version) {
        std::vector<uint8_t> r(43);
        r[0] = 0x5A;
        r[1] = 0x01;
        std::copy(product.begin(), product.end(), r.begin() + 2);
        std::copy(version.begin(), version.end(), r.begin() + 23);
        return r;
    }
    // Offset and count go out high byte first: offset 960 with count 64 becomes 00 00 03 C0 00 40.
    // The request names no product, so a test has to send a version query before it.
    static std::vector<uint8_t> blockRequest(uint32_t offset, uint16_t count) {
        return {0x11, 0x21, uint8_t(offset >> 24), uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset),
                uint8_t(count >> 8), uint8_t(count)};
    }
    // The check is an EXPECT because a gtest ASSERT returns without a value and so cannot stand in
    // a function that returns one.
    std::vector<uint8_t> ask(const std::vector<uint8_t>& request) {
        std::vector<uint8_t> answer;
        EXPECT_TRUE(store_->ProcessFirmwareRequest(Device, request, answer));
        return answer;
    }

    test::TTempDataDir dataDir_;  // the log lines go there
    std::string root_, folder_;
    std::unique_ptr<TFirmwareStore> store_;
    TManualClock clock_;
    // It is static because gtest makes a new fixture object for each test; a plain member would
    // start at 0 again and give each of them the same folder name.
    static inline int counter_ = 0;
};

// For a blank version the flag says whether an image with bytes in it exists, whatever Force is.
// For any other version it follows Force, except that an image of 0 bytes clears it. A forced
// update whose file is missing therefore has flag 1 together with size 0xFFFFFFFF.
TEST_F(FirmwareTest, VersionAnswerOffersAnUpdateAsForceAndTheImageSay) {
    struct Case {
        const char* what;
        std::string version;
        int force;
        int imageSize;  // -1: no image
        uint8_t flags;
        uint32_t size;
    } cases[] = {
        {"empty version with an image, no force", "", 0, 1000, 1, 1000},
        {"blank version counts as empty", "  ", 0, 1000, 1, 1000},
        {"empty version, no image", "", 1, -1, 0, 0xFFFFFFFF},
        {"version without force", "1.2", 0, 1000, 0, 1000},
        {"version with force", "1.2", 1, 1000, 1, 1000},
        {"force without an image", "1.2", 1, -1, 1, 0xFFFFFFFF},
        {"an empty image is no update", "", 1, 0, 0, 0xFFFFFFFF},
        {"an empty image is no update, even forced", "1.2", 1, 0, 0, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so the image of the case before has to go, or the cases
        // without an image would find it.
        std::filesystem::remove(folder_ + "NCX-1.bin");
        if (c.imageSize >= 0) image("NCX-1.bin", size_t(c.imageSize));
        set("Force", c.force);
        set("Progress", 40);
        // Progress was set to 40 just before, so the 0 expected below shows that a version query
        // resets it.
        auto a = ask(versionQuery("NCX-1", c.version));
        ASSERT_EQ(a.size(), 7u);
        EXPECT_EQ(a[0], 0x5A);
        EXPECT_EQ(a[1], 0x02);
        EXPECT_EQ(a[2], c.flags);
        EXPECT_EQ(uint32_t(a[3] << 24 | a[4] << 16 | a[5] << 8 | a[6]), c.size);
        EXPECT_EQ(ini().ReadString(Section, "ProductID", ""), "NCX-1");
        // Both sides are trimmed, so the blank version passes whether it is kept as spaces or as
        // nothing. The default "?" makes a missing key fail even where the expected version is
        // empty.
        EXPECT_EQ(TrimAnsi(ini().ReadString(Section, "AppVersion", "?")), TrimAnsi(c.version));
        EXPECT_EQ(get("Progress"), 0);
    }
}

TEST_F(FirmwareTest, BlocksComeFromTheOffsetAndTheLastOneEndsTheUpdate) {
    image("NCX-1.bin", 1000);
    ask(versionQuery("NCX-1", "1.0"));
    set("Force", 1);

    auto a = ask(blockRequest(100, 64));
    ASSERT_EQ(a.size(), 66u);
    EXPECT_EQ(a[0], 0x11);
    EXPECT_EQ(a[1], 0x25);
    EXPECT_EQ(a[2], uint8_t(100 * 7));
    // The percentage is that of the block's offset, not of its end: 100 of 1000 bytes is 10, where
    // the end at 164 would give 16.
    EXPECT_EQ(get("Progress"), 10);
    EXPECT_EQ(get("Force"), 1);

    a = ask(blockRequest(960, 64));  // the rest of the file, 40 bytes
    EXPECT_EQ(a.size(), 42u);
    EXPECT_EQ(get("Force"), 0);
    EXPECT_EQ(get("Progress"), 0);

    set("Force", 1);
    a = ask(blockRequest(5000, 64));  // beyond the end
    // Only the two leading bytes come back. Such a request still counts as the end of the update
    // and clears Force.
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(get("Force"), 0);
    EXPECT_EQ(get("Progress"), 0);
}

// The limit covers the whole answer, its two leading bytes included. The image has to be larger
// than the limit allows, or the end of the file would cut the block first.
TEST_F(FirmwareTest, ABlockRequestIsBoundedByTheAnswer) {
    image("NCX-1.bin", 10000);
    ask(versionQuery("NCX-1", "1.0"));
    auto a = ask(blockRequest(0, 0xFFFF));
    EXPECT_EQ(a.size(), FirmwareMaxMessage);
}

TEST_F(FirmwareTest, RequestsThatAreNoneGetNoAnswer) {
    std::vector<uint8_t> answer;
    EXPECT_FALSE(store_->ProcessFirmwareRequest(Device, {}, answer));
    EXPECT_FALSE(store_->ProcessFirmwareRequest(Device, {0x01}, answer));
    EXPECT_FALSE(store_->ProcessFirmwareRequest(Device, {0x01, 0x07, 0, 0}, answer));
    EXPECT_FALSE(store_->ProcessFirmwareRequest(Device, {0x01, 0x21, 0, 0}, answer));  // block request cut short
    // The second byte is that of a version query, so that the refusal turns on the length, one
    // byte over the limit.
    std::vector<uint8_t> tooLong(FirmwareMaxMessage + 1, 0);
    tooLong[1] = 0x01;
    EXPECT_FALSE(store_->ProcessFirmwareRequest(Device, tooLong, answer));
}

TEST_F(FirmwareTest, AProductIDThatLeavesTheFolderIsNeverServed) {
    // The file lies one level above the store's folder, just where "../secret" plus ".bin" would
    // lead. If it were reached, the blank version would bring flag 1 and size 500 instead of the
    // answer for no image.
    WriteBytesToFile(root_ + "secret.bin", std::vector<uint8_t>(500, 0x33));
    auto a = ask(versionQuery("../secret", ""));
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(uint32_t(a[3] << 24 | a[4] << 16 | a[5] << 8 | a[6]), 0xFFFFFFFF);
    a = ask(blockRequest(0, 64));
    EXPECT_EQ(a.size(), 2u);
    ask(versionQuery("/etc/passwd", ""));
    EXPECT_EQ(ask(blockRequest(0, 64)).size(), 2u);
}

TEST_F(FirmwareTest, OTAOffersOnlyAMatchingImageWhenForced) {
    otaImage(0x1234, 0xABCD, 2000, 0x1234);
    otaImage(0x1234, 0x0001, 2000, 0x9999);  // another manufacturer's code inside
    int32_t size = 0;
    std::array<uint8_t, 4> fileVersion{};
    const std::array<uint8_t, 4> current = {1, 2, 3, 4};

    // The refused query still records the product and the device's current version, as the next
    // two lines check.
    EXPECT_FALSE(store_->QueryOTAImage(Device, 0x1234, 0xABCD, size, fileVersion, current));  // not forced
    EXPECT_EQ(ini().ReadString(Section, "ProductID", ""), "1234-ABCD");
    EXPECT_EQ(ini().ReadString(Section, "AppVersion", ""), "1.2.3.4");
    set("Force", 1);
    ASSERT_TRUE(store_->QueryOTAImage(Device, 0x1234, 0xABCD, size, fileVersion, current));
    EXPECT_EQ(size, 2000);
    EXPECT_EQ(fileVersion, (std::array<uint8_t, 4>{4, 3, 2, 1}));
    // An image does exist under this name, and Force is still set; what rules it out is the
    // manufacturer 0x9999 in its header.
    EXPECT_FALSE(store_->QueryOTAImage(Device, 0x1234, 0x0001, size, fileVersion, current));
    EXPECT_FALSE(store_->QueryOTAImage(Device, 0x5555, 0xABCD, size, fileVersion, current));  // no image
}

TEST_F(FirmwareTest, OTABlocksNearTheEndFinishTheUpdate) {
    otaImage(0x1234, 0xABCD, 12800, 0x1234);
    std::vector<uint8_t> block;
    set("Force", 1);
    // The count comes before the offset here, the other way round from blockRequest().
    ASSERT_TRUE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 64, 12672));  // 99.0 %
    EXPECT_EQ(block.size(), 64u);
    EXPECT_EQ(get("Progress"), 99);
    EXPECT_EQ(get("Force"), 1);
    ASSERT_TRUE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 64, 12736));  // 99.5 %: the last block
    EXPECT_EQ(block.size(), 64u);
    EXPECT_EQ(get("Force"), 0);
    EXPECT_EQ(get("Progress"), 0);

    // A count that is too large is cut to the limit and is no error.
    ASSERT_TRUE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 100000, 0));
    EXPECT_EQ(block.size(), size_t(FirmwareMaxOTABlock));
    EXPECT_FALSE(store_->ReadOTAImageBlock(Device, 0x1234, 0x0002, block, 64, 0));  // no such image
}

// A download keeps its image open between blocks; what happens to the file under its name still
// shows in the next block.
TEST_F(FirmwareTest, OTABlocksFollowTheImageFileBetweenBlocks) {
    const std::string name = folder_ + "Zigbee.OTA.1234-ABCD.bin";
    otaImage(0x1234, 0xABCD, 6400, 0x1234);
    std::vector<uint8_t> block;
    ASSERT_TRUE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 64, 64));
    EXPECT_EQ(block, std::vector<uint8_t>(64, 0));  // the fill after the header
    EXPECT_EQ(get("Progress"), 1);

    std::vector<uint8_t> replaced(3200, 0xA5);  // a new image, written and renamed into place
    WriteBytesToFile(name + ".new", replaced);
    ASSERT_EQ(rename((name + ".new").c_str(), name.c_str()), 0);
    // Without this second the new percentage would be held back and Progress would still read 1.
    clock_.Advance(1000);
    ASSERT_TRUE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 64, 64));
    EXPECT_EQ(block, std::vector<uint8_t>(64, 0xA5));
    EXPECT_EQ(get("Progress"), 2);  // of the new size
    // An offset at the very end succeeds with an empty block, whereas a missing image makes the
    // call fail.
    ASSERT_TRUE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 64, 3200));
    EXPECT_TRUE(block.empty());  // past its end

    // An open file stays readable after its name is removed, so the store has to notice that the
    // name is gone. The removal also makes room for the link, as symlink() fails on an existing
    // name.
    ASSERT_EQ(unlink(name.c_str()), 0);
    EXPECT_FALSE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 64, 64));
    ASSERT_EQ(symlink("/etc/passwd", name.c_str()), 0);  // a link out of the folder is never read
    EXPECT_FALSE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 64, 0));
}

// Progress follows the percentage at most once a second; the last block ends the update at once.
TEST_F(FirmwareTest, OTAProgressIsWrittenAtMostOnceASecond) {
    otaImage(0x1234, 0xABCD, 6400, 0x1234);
    set("Force", 1);
    std::vector<uint8_t> block;
    struct Step {
        int64_t advanceMs;
        uint32_t offset;
        int64_t progress, force;
    };
    // Offset 1280 is 20 % but comes 999 ms after the first write, so 10 stays; one millisecond
    // later 1344 is written as 21. Offset 1408, 22 %, waits for the next step that moves the
    // clock. The block at 6368 reaches the end at 6400 and clears both keys with no time passed.
    for (const Step& s : {Step{0, 640, 10, 1}, Step{999, 1280, 10, 1}, Step{1, 1344, 21, 1},
                          Step{0, 1408, 21, 1}, Step{5000, 1408, 22, 1}, Step{0, 6368, 0, 0}}) {
        clock_.Advance(s.advanceMs);
        ASSERT_TRUE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 64, s.offset));
        EXPECT_EQ(get("Progress"), s.progress) << s.offset;
        EXPECT_EQ(get("Force"), s.force) << s.offset;
    }
    // Another device's download is written at once.
    ASSERT_TRUE(store_->ReadOTAImageBlock("0011223344556688", 0x1234, 0xABCD, block, 64, 640));
    EXPECT_EQ(ini().ReadInteger("Machine.0011223344556688", "Progress", -1), 10);
}

TEST_F(FirmwareTest, TheLastBlockOfASmallImageFinishesTheUpdate) {
    otaImage(0x1234, 0xABCD, 1000, 0x1234);
    std::vector<uint8_t> block;
    set("Force", 1);
    ASSERT_TRUE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 64, 896));
    // 896 of 1000 bytes is 89.6 %, which is kept as 90 and not cut to 89.
    EXPECT_EQ(get("Progress"), 90);
    EXPECT_EQ(get("Force"), 1);
    // This block starts at only 96 %, so the update has to end because the block reaches the end
    // of the file, not because the percentage is close to 100.
    ASSERT_TRUE(store_->ReadOTAImageBlock(Device, 0x1234, 0xABCD, block, 64, 960));  // 40 bytes: the end
    EXPECT_EQ(block.size(), 40u);
    EXPECT_EQ(get("Force"), 0);
    EXPECT_EQ(get("Progress"), 0);
}

TEST_F(FirmwareTest, AVersionIsKeptUnlessOverwritten) {
    store_->StoreAppVersion(Device, "1.0", false);
    store_->StoreAppVersion(Device, "2.0", false);
    EXPECT_EQ(ini().ReadString(Section, "AppVersion", ""), "1.0");
    store_->StoreAppVersion(Device, "3.0", true);
    EXPECT_EQ(ini().ReadString(Section, "AppVersion", ""), "3.0");
}

// Two stores keep their folders apart, and a second one over the same file sees what the first wrote.
TEST_F(FirmwareTest, StoresOfTwoFoldersKeepApartAndOfOneShareTheBookkeeping) {
    const std::string other = root_ + "Other/";
    ForceDirectoryPath(other);
    TFirmwareStore second(other), same(folder_);
    store_->StoreAppVersion(Device, "1.0", true);
    second.StoreAppVersion(Device, "9.0", true);
    // With overwriting off, this call leaves "1.0" alone only if the second store sees what the
    // first one wrote.
    same.StoreAppVersion(Device, "2.0", false);
    EXPECT_EQ(ini().ReadString(Section, "AppVersion", ""), "1.0");
    EXPECT_EQ(TIniFile(other + "AppMgr.ini").ReadString(Section, "AppVersion", ""), "9.0");
    image("P1.bin", 100);
    EXPECT_EQ(ask(versionQuery("P1", "")), (std::vector<uint8_t>{0x5A, 0x02, 1, 0, 0, 0, 100}));
    std::vector<uint8_t> answer;
    ASSERT_TRUE(second.ProcessFirmwareRequest(Device, versionQuery("P1", ""), answer));
    EXPECT_EQ(answer, (std::vector<uint8_t>{0x5A, 0x02, 0, 0xFF, 0xFF, 0xFF, 0xFF}));  // no image there
}

}  // namespace
}  // namespace nc
