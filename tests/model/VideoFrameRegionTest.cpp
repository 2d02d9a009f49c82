// The camera frame region between a writer and its readers, across processes.
#include "model/VideoFrameRegion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "model/protocol/WireFields.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "tests/support/Guarded.h"

namespace nc {
namespace {

class VideoFrameRegionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests of several programs share the machine's /dev/shm: an endpoint of our own.
        id_ = 1500000000 + int32_t(getpid() % 1000000) * 100 + counter_++;
    }
    void TearDown() override { RemoveSharedMemoryName(VideoFrameRegionName(id_)); }

    // Each test's body: a lock that never comes back or a reader that never gives up fails its
    // test, not the program. A body takes seconds at most, also under ThreadSanitizer at load.
    static void guarded(const std::function<void()>& body) { test::RunGuarded(std::chrono::minutes(4), body); }

    std::vector<uint8_t> read(bool liveOnly, int32_t& frameID) {
        std::vector<uint8_t> frame;
        ReadVideoFrame(id_, liveOnly, frameID, frame);
        return frame;
    }

    int32_t id_ = 0;
    static inline int counter_ = 0;
};

// Byte i is seed + 7i (mod 256). The bytes repeat every 256, so the first 256 are copied on: a
// largest picture, byte by byte, took seconds of the test's time under ThreadSanitizer.
std::vector<uint8_t> picture(size_t size, uint8_t seed) {
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < std::min<size_t>(size, 256); ++i) p[i] = uint8_t(seed + i * 7);
    for (size_t done = 256; done < size; done *= 2) std::memcpy(p.data() + done, p.data(), std::min(done, size - done));
    return p;
}

// An independent reader: Python maps the file and checks every field at its offset.
TEST_F(VideoFrameRegionTest, PythonReaderSeesTheLayout) {
    guarded([&] {
        auto region = CreateVideoFrameRegion(id_);
        const std::vector<uint8_t> jpeg = picture(1000, 3);
        ASSERT_TRUE(WriteVideoFrame(*region, true, jpeg.data(), jpeg.size()));
        const std::string script = R"(
import mmap, struct, sys
name = sys.argv[1]
with open("/dev/shm/" + name, "r+b") as f:
    m = mmap.mmap(f.fileno(), 0)
    assert len(m) == 4 + 12 + 42467328, len(m)
    lock, frame_id, viewer, live, length = struct.unpack_from("<iiBBxxi", m, 0)
    assert lock == 0 and 0 <= frame_id <= 0x7FFFFFFE and viewer == 0 and live == 1 and length == 1000
    assert m[16:16 + length] == bytes((3 + i * 7) & 0xFF for i in range(1000))
    m[8] = 1  # a viewer asks
    print(frame_id)
)";
        TCaptureResult r = RunCapture({"/usr/bin/python3", "-c", script, VideoFrameRegionName(id_)}, 30000);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        int32_t frameID = 0;
        EXPECT_EQ(read(true, frameID), jpeg);
        EXPECT_EQ(std::to_string(frameID) + "\n", r.output);
        EXPECT_TRUE(TakeViewerRequest(*region));
        EXPECT_FALSE(TakeViewerRequest(*region));
    });
}

TEST_F(VideoFrameRegionTest, EqualPicturesGetNewIdsAndReadersSeeOnlyNewOnes) {
    guarded([&] {
        auto region = CreateVideoFrameRegion(id_);
        int32_t frameID = 0;
        EXPECT_TRUE(read(false, frameID).empty()) << "a fresh region holds no picture";
        const std::vector<uint8_t> jpeg = picture(500, 1);
        std::vector<int32_t> ids;
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(WriteVideoFrame(*region, true, jpeg.data(), jpeg.size()));
            EXPECT_EQ(read(true, frameID), jpeg);
            ids.push_back(frameID);
            EXPECT_TRUE(read(true, frameID).empty()) << "the same picture is not new";
        }
        for (size_t i = 1; i < ids.size(); ++i) EXPECT_NE(ids[i], ids[i - 1]);
        ASSERT_TRUE(WriteVideoFrame(*region, false, jpeg.data(), jpeg.size()));
        EXPECT_TRUE(read(true, frameID).empty()) << "a status picture is not live";
        EXPECT_EQ(read(false, frameID), jpeg);
        EXPECT_TRUE(WriteVideoFrame(*region, true, jpeg.data(), 0)) << "nothing to write";
        EXPECT_TRUE(read(false, frameID).empty());
    });
}

TEST_F(VideoFrameRegionTest, LargestPictureFitsAndALargerOneIsNeverWritten) {
    guarded([&] {
        auto region = CreateVideoFrameRegion(id_);
        // One buffer holds both: the larger picture from its first byte, the largest from its
        // second, so each byte of the one differs from the same byte of the other. Each 40 MiB
        // made, copied or compared costs a second under ThreadSanitizer.
        const std::vector<uint8_t> bytes = picture(VideoFrameMaxPicture + 1, 5);
        const uint8_t* largest = bytes.data() + 1;
        ASSERT_TRUE(WriteVideoFrame(*region, true, largest, VideoFrameMaxPicture));
        EXPECT_FALSE(WriteVideoFrame(*region, true, bytes.data(), bytes.size()));
        int32_t frameID = 0;
        const std::vector<uint8_t> frame = read(true, frameID);
        ASSERT_EQ(frame.size(), size_t(VideoFrameMaxPicture));
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), largest)) << "the largest picture, byte for byte";
    });
}

TEST_F(VideoFrameRegionTest, ForgedLengthsAreNeverCopied) {
    guarded([&] {
        auto region = CreateVideoFrameRegion(id_);
        const std::vector<uint8_t> jpeg = picture(100, 2);
        for (int32_t forged : {0x7FFFFFFF, VideoFrameMaxPicture + 1, -1, int32_t(0x80000000)}) {
            ASSERT_TRUE(WriteVideoFrame(*region, true, jpeg.data(), jpeg.size()));
            auto* payload = static_cast<uint8_t*>(region->WithoutLock());
            wire::LEI32::Put(payload + VideoPictureLengthOffset, forged);
            int32_t frameID = 0;
            EXPECT_TRUE(read(false, frameID).empty()) << forged;
        }
    });
}

// A new worker makes a new object; a reader that holds the old one copies a whole picture.
TEST_F(VideoFrameRegionTest, RestartLeavesTheOldReaderItsPicture) {
    guarded([&] {
        auto first = CreateVideoFrameRegion(id_);
        const std::vector<uint8_t> old = picture(VideoFrameMaxPicture, 4);
        ASSERT_TRUE(WriteVideoFrame(*first, true, old.data(), old.size()));
        TClientSharedMemoryRegion reader(VideoFrameRegionName(id_), VideoFramePayloadSize);
        RequestVideoFrame(id_);
        first.reset();  // the worker ends
        auto second = CreateVideoFrameRegion(id_);
        EXPECT_FALSE(TakeViewerRequest(*second)) << "a request made of the old worker is lost";
        EXPECT_TRUE(TakeViewerRequest(reader));
        const std::vector<uint8_t> fresh = picture(10, 8);
        ASSERT_TRUE(WriteVideoFrame(*second, true, fresh.data(), fresh.size()));
        int32_t frameID = 0;
        std::vector<uint8_t> copied;
        ReadVideoFrameFrom(reader, true, frameID, copied);
        EXPECT_EQ(copied, old);
        EXPECT_EQ(read(true, frameID), fresh);
    });
}

TEST_F(VideoFrameRegionTest, WorkerRemovesOnlyItsOwnName) {
    guarded([&] {
        auto first = CreateVideoFrameRegion(id_);
        auto second = CreateVideoFrameRegion(id_);
        RemoveVideoFrameRegion(*first);  // the old worker's late exit
        EXPECT_NO_THROW(TClientSharedMemoryRegion(VideoFrameRegionName(id_), VideoFramePayloadSize));
        RemoveVideoFrameRegion(*second);
        EXPECT_THROW(TClientSharedMemoryRegion(VideoFrameRegionName(id_), VideoFramePayloadSize), Exception);
        int32_t frameID = 0;
        std::vector<uint8_t> frame;
        EXPECT_THROW(ReadVideoFrame(id_, false, frameID, frame), Exception);
        EXPECT_FALSE(CheckVideoViewerRequest(id_));
    });
}

// What the supervisor sweeps while no worker runs: frame regions, and the names of regions that
// workers killed while making them left (a region of their size each, were its pages touched).
TEST_F(VideoFrameRegionTest, LeftoversOfStoppedAndKilledWorkersAreSwept) {
    guarded([&] {
        const int32_t killed = id_ + 50, foreign = id_ + 60;
        const pid_t child = fork();
        if (child == 0) {
            TServerSharedMemoryRegion::CreateFresh(VideoFrameRegionName(killed), VideoFramePayloadSize,
                                                   [](TSharedMemoryRegion&) { raise(SIGKILL); });
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string left = VideoFrameRegionName(killed) + ".new." + std::to_string(child);
        auto kept = CreateVideoFrameRegion(id_);
        auto notOurs = CreateVideoFrameRegion(foreign);
        auto exists = [](const std::string& name) { return access(("/dev/shm/" + name).c_str(), F_OK) == 0; };
        ASSERT_TRUE(exists(left));

        RemoveLeftoverVideoFrameRegions([&](int32_t id) { return id == id_ || id == killed; });
        EXPECT_FALSE(exists(left));
        EXPECT_FALSE(exists(VideoFrameRegionName(id_)));
        EXPECT_TRUE(exists(VideoFrameRegionName(foreign)));
        RemoveSharedMemoryName(VideoFrameRegionName(foreign));
    });
}

// A child takes the lock and then dies or stops while holding it.
pid_t holdLockInChild(int32_t id) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        TClientSharedMemoryRegion region(VideoFrameRegionName(id), VideoFramePayloadSize);
        region.Lock();
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    close(ready[1]);  // a child that ends before it tells: the pipe's end, not a wait
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    return child;
}

TEST_F(VideoFrameRegionTest, LockOfAKilledHolderIsTakenOver) {
    guarded([&] {
        auto region = CreateVideoFrameRegion(id_);
        const std::vector<uint8_t> jpeg = picture(300, 6);
        ASSERT_TRUE(WriteVideoFrame(*region, true, jpeg.data(), jpeg.size()));
        const pid_t child = holdLockInChild(id_);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        int32_t frameID = 0;
        EXPECT_EQ(read(true, frameID), jpeg);
        EXPECT_TRUE(WriteVideoFrame(*region, true, jpeg.data(), jpeg.size()));
    });
}

// The writer dies inside its copy: its picture's second half lies on a page it may not read.
TEST_F(VideoFrameRegionTest, APictureWhoseWriterDiedInsideTheCopyIsNeverRead) {
    guarded([&] {
        auto region = CreateVideoFrameRegion(id_);
        const std::vector<uint8_t> whole = picture(300000, 3);
        ASSERT_TRUE(WriteVideoFrame(*region, true, whole.data(), whole.size()));
        int32_t frameID = 0;
        ASSERT_EQ(read(true, frameID), whole);

        const size_t page = size_t(sysconf(_SC_PAGESIZE)), half = 64 * page;
        void* area = mmap(nullptr, 2 * half, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(area, MAP_FAILED);
        std::memset(area, 0x5A, half);
        ASSERT_EQ(mprotect(static_cast<uint8_t*>(area) + half, half, PROT_NONE), 0);
        const pid_t child = fork();
        if (child == 0) {
            TClientSharedMemoryRegion writer(VideoFrameRegionName(id_), VideoFramePayloadSize);
            WriteVideoFrame(writer, true, area, 2 * half);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy was meant to fail half-way";
        munmap(area, 2 * half);

        std::vector<uint8_t> frame;
        EXPECT_EQ(ReadVideoFrameFrom(*region, false, frameID, frame), TVideoFrameRead::Unchanged);
        EXPECT_TRUE(frame.empty()) << frame.size() << " bytes of a torn picture";
        // The next picture is whole again and read.
        ASSERT_TRUE(WriteVideoFrame(*region, true, whole.data(), whole.size()));
        EXPECT_EQ(read(true, frameID), whole);
    });
}

TEST_F(VideoFrameRegionTest, StoppedHolderMakesTheReaderGiveUpInTime) {
    guarded([&] {
        auto region = CreateVideoFrameRegion(id_);
        const std::vector<uint8_t> jpeg = picture(300, 6);
        ASSERT_TRUE(WriteVideoFrame(*region, true, jpeg.data(), jpeg.size()));
        const pid_t child = holdLockInChild(id_);
        kill(child, SIGSTOP);
        const auto began = std::chrono::steady_clock::now();
        int32_t frameID = 0;
        EXPECT_TRUE(read(true, frameID).empty());
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        // The lock counts whole milliseconds of the tick counter: its 500 may be 499.x of ours.
        EXPECT_GE(waited.count(), VideoFrameReadLockMs - 1);
        EXPECT_LT(waited.count(), VideoFrameReadLockMs + 1500);
        EXPECT_FALSE(WriteVideoFrame(*region, true, jpeg.data(), jpeg.size())) << "the writer gives up too";
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(read(true, frameID), jpeg);
    });
}

// The writer's header against the bytes there are, without a region: what a reader may take.
TEST(VideoFramePictureTest, APictureIsTakenOnlyWithinItsPayload) {
    struct TCase {
        int32_t FrameID;
        uint8_t Live;
        int32_t Length;
        bool LiveOnly;
        bool Taken;
        uint8_t Writing = 0;
    } cases[] = {
        {7, 1, 100, true, true},   {7, 1, 101, true, false},  // one byte past the payload
        {7, 1, 0, false, false},   {7, 1, -1, false, false},  {7, 1, INT32_MIN, false, false},
        {7, 0, 50, true, false},   {7, 0, 50, false, true},   // a status picture counts only when asked for
        {3, 1, 50, true, false},                              // the frame the reader already has
        {7, 1, 50, false, false, 1},                          // its writer never finished it
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.FrameID) + "/" + std::to_string(c.Live) + "/" + std::to_string(c.Length));
        std::vector<uint8_t> payload(VideoPictureOffset + 100, 0xAB);
        wire::LEI32::Put(payload.data() + VideoFrameIDOffset, c.FrameID);
        payload[VideoLiveOffset] = c.Live;
        payload[VideoWritingOffset] = c.Writing;
        wire::LEI32::Put(payload.data() + VideoPictureLengthOffset, c.Length);
        int32_t frameID = 0;
        auto taken = VideoFramePicture(payload, c.LiveOnly, 3, frameID);
        ASSERT_EQ(taken.has_value(), c.Taken);
        if (c.Taken) {
            EXPECT_EQ(taken->data(), payload.data() + 12);
            EXPECT_EQ(taken->size(), size_t(c.Length));
            EXPECT_EQ(frameID, c.FrameID);
        }
    }
    int32_t frameID = 0;
    EXPECT_FALSE(VideoFramePicture(std::vector<uint8_t>(11), false, 0, frameID)) << "shorter than the header";
}

// A reader tells a picture it has, a picture it copied and a lock it could not have apart, and
// asks for pictures through the view it holds.
TEST_F(VideoFrameRegionTest, AReadSaysWhatItFound) {
    guarded([&] {
        auto region = CreateVideoFrameRegion(id_);
        TClientSharedMemoryRegion view(VideoFrameRegionName(id_), VideoFramePayloadSize);
        int32_t frameID = 0;
        std::vector<uint8_t> frame;
        EXPECT_EQ(ReadVideoFrameFrom(view, false, frameID, frame), TVideoFrameRead::Unchanged);
        RequestVideoFrame(view);
        EXPECT_TRUE(TakeViewerRequest(*region));
        const std::vector<uint8_t> jpeg = picture(200, 5);
        ASSERT_TRUE(WriteVideoFrame(*region, true, jpeg.data(), jpeg.size()));
        EXPECT_EQ(ReadVideoFrameFrom(view, true, frameID, frame), TVideoFrameRead::Copied);
        EXPECT_EQ(frame, jpeg);
        EXPECT_EQ(ReadVideoFrameFrom(view, true, frameID, frame), TVideoFrameRead::Unchanged);
        region->Lock();
        int32_t none = 0;
        EXPECT_EQ(ReadVideoFrameFrom(view, true, none, frame, 30), TVideoFrameRead::Locked);
        EXPECT_TRUE(frame.empty());
        region->Unlock();
    });
}

TEST(VideoFrameRegionNameTest, NamesOfFrameRegions) {
    EXPECT_EQ(VideoFrameRegionName(17), "NCVS.17");
    for (const char* name : {"NCVS.17", "NCVS.0", "NCVS.2147483647"}) EXPECT_TRUE(IsVideoFrameRegionName(name)) << name;
    for (const char* name : {"NCVS.", "NCVS.1a", "NCVS.-1", "NC.UpdateSerials", "xNCVS.1", "NCVS.1/x"})
        EXPECT_FALSE(IsVideoFrameRegionName(name)) << name;
}

}  // namespace
}  // namespace nc
