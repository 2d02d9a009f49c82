/*
 * Passes the latest video picture of an endpoint between processes through a named shared memory
 * region. The writer stores the live flag, a new frame id, the length and the picture under the
 * region's lock; a reader takes the same lock and copies the picture if its id differs from the
 * one it already has. Viewers ask for pictures through a single request byte, which is set and
 * taken atomically without the lock. The endpoint id is part of the region's name, so leftover
 * regions can be recognised by name and removed.
 */
#include "model/VideoFrameRegion.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>

#include "model/protocol/WireFields.h"
#include "platform/Exception.h"
#include "platform/Random.h"

namespace nc {

namespace {

uint8_t* payloadOf(TSharedMemoryRegion& region) { return static_cast<uint8_t*>(region.WithoutLock()); }

// Releases the lock however the copy under it ends.
struct TRegionLock {
    TSharedMemoryRegion& region;
    uint8_t* payload;
    // A failed TryLock leaves payload null instead of raising, so a user of this type must be
    // ready for null before touching the region.
    TRegionLock(TSharedMemoryRegion& r, int64_t timeoutMs)
        : region(r), payload(static_cast<uint8_t*>(r.TryLock(timeoutMs))) {}
    ~TRegionLock() {
        if (payload) region.Unlock();
    }
    // A copy would unlock the same region a second time.
    TRegionLock(const TRegionLock&) = delete;
    TRegionLock& operator=(const TRegionLock&) = delete;
};

// A frame id that differs from the one the region holds, so equal pictures still read as new.
void storeNewFrameID(uint8_t* payload) {
    // Reads and then replaces the id, so it belongs under the region's lock. Ids are random and
    // not ascending: readers can compare them for equality but not tell which is newer.
    const int32_t previous = wire::LEI32::Get(payload + VideoFrameIDOffset);
    int32_t id;
    do id = int32_t(Random(0x7FFFFFFF));
    while (id == previous);
    wire::LEI32::Put(payload + VideoFrameIDOffset, id);
}

}  // namespace

std::string VideoFrameRegionName(int32_t EndpointID) { return "NCVS." + std::to_string(EndpointID); }

bool IsVideoFrameRegionName(const std::string& name) {
    int32_t id;
    return IsVideoFrameRegionName(name, id);
}

bool IsVideoFrameRegionName(const std::string& name, int32_t& EndpointID) {
    constexpr std::string_view prefix = "NCVS.";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    // from_chars alone would take a minus sign, so the digits are tested first and "NCVS.-5" is
    // refused.
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    const auto [end, ec] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), EndpointID);
    // A number too large for int32_t, as in "NCVS.2147483648", makes from_chars report an error,
    // and the name is refused.
    return ec == std::errc() && end == name.data() + name.size();
}

std::unique_ptr<TServerSharedMemoryRegion> CreateVideoFrameRegion(int32_t EndpointID) {
    // A fresh object rather than the old one zero-filled under a reader's copy.
    return TServerSharedMemoryRegion::CreateFresh(VideoFrameRegionName(EndpointID), VideoFramePayloadSize,
                                                  [](TSharedMemoryRegion& region) {
                                                      TRegionLock lock(region, -1);
                                                      storeNewFrameID(lock.payload);
                                                  });
}

bool WriteVideoFrame(TSharedMemoryRegion& Region, bool Live, const void* Data, size_t Length) {
    // No data counts as success and leaves the previous picture and its id in place.
    if (Length == 0) return true;
    // A picture that is too large is refused whole, before the lock is taken, so the previous one
    // stays readable.
    if (Length > size_t(VideoFrameMaxPicture)) return false;
    TRegionLock lock(Region, VideoFrameWriteLockMs);
    if (!lock.payload) return false;
    std::atomic_ref<uint8_t> writing(lock.payload[VideoWritingOffset]);
    // Set before the first change and cleared after the last. If the writer dies in between, the
    // mark stays at 1 and VideoFramePicture refuses the half-written picture until a later write
    // completes.
    writing.store(1, std::memory_order_release);
    lock.payload[VideoLiveOffset] = Live ? 1 : 0;
    storeNewFrameID(lock.payload);
    wire::LEI32::Put(lock.payload + VideoPictureLengthOffset, int32_t(Length));
    std::memcpy(lock.payload + VideoPictureOffset, Data, Length);
    writing.store(0, std::memory_order_release);
    return true;
}

bool TakeViewerRequest(TSharedMemoryRegion& Region) {
    // exchange reads and clears in one step; with a separate read and clear, a request arriving
    // between the two would be lost. Several requests since the last call count as one.
    return std::atomic_ref<uint8_t>(payloadOf(Region)[VideoViewerRequestOffset]).exchange(0) != 0;
}

bool CheckVideoViewerRequest(int32_t EndpointID) {
    try {
        TClientSharedMemoryRegion region(VideoFrameRegionName(EndpointID), VideoFramePayloadSize);
        return TakeViewerRequest(region);
    } catch (const Exception&) {
        // A region that cannot be opened counts as having no request, so callers can ask without
        // knowing whether it exists.
        return false;
    }
}

void RemoveVideoFrameRegion(TSharedMemoryRegion& Region) { Region.RemoveOwnName(); }

void RemoveLeftoverVideoFrameRegions(const std::function<bool(int32_t EndpointID)>& Ours) {
    for (const std::string& name : ListSharedMemoryNames()) {
        std::string region = name;
        int32_t id = 0;
        // Takes names of regions and names that AbandonedFreshName accepts and whose region name
        // then fits. Either way id is parsed before Ours is asked. With an empty Ours the regions
        // of all endpoints are removed.
        if ((IsVideoFrameRegionName(name, id) || (AbandonedFreshName(name, region) && IsVideoFrameRegionName(region, id))) &&
            (!Ours || Ours(id)))
            RemoveSharedMemoryName(name);
    }
}

// Takes no lock itself, and the span returned points into payload: the caller must keep the lock
// until the bytes are copied. PictureFrameID is set only when there is a picture.
std::optional<std::span<const uint8_t>> VideoFramePicture(std::span<const uint8_t> payload, bool LiveOnly,
                                                          int32_t FrameID, int32_t& PictureFrameID) {
    if (payload.size() < VideoPictureOffset) return std::nullopt;
    const int32_t length = wire::LEI32::Get(payload.data() + VideoPictureLengthOffset);
    const int32_t id = wire::LEI32::Get(payload.data() + VideoFrameIDOffset);
    const bool live = payload[VideoLiveOffset] != 0;
    if (payload[VideoWritingOffset] != 0) return std::nullopt;  // its writer died inside the copy
    // The stored length is held against both the bytes really present and the largest picture, so
    // the span returned cannot run past the payload.
    const size_t room = std::min(payload.size() - VideoPictureOffset, size_t(VideoFrameMaxPicture));
    if (length <= 0 || size_t(length) > room || id == FrameID || (LiveOnly && !live)) return std::nullopt;
    PictureFrameID = id;
    return payload.subspan(VideoPictureOffset, size_t(length));
}

TVideoFrameRead ReadVideoFrame(int32_t EndpointID, bool LiveOnly, int32_t& FrameID, std::vector<uint8_t>& Frame) {
    Frame.clear();
    // Opens the region anew on each call. Unlike CheckVideoViewerRequest, it lets an exception
    // from opening reach the caller.
    TClientSharedMemoryRegion region(VideoFrameRegionName(EndpointID), VideoFramePayloadSize);
    return ReadVideoFrameFrom(region, LiveOnly, FrameID, Frame);
}

TVideoFrameRead ReadVideoFrameFrom(TSharedMemoryRegion& Region, bool LiveOnly, int32_t& FrameID,
                                   std::vector<uint8_t>& Frame, int64_t LockMs) {
    // Cleared before the lock is tried, so after Locked or Unchanged the caller finds Frame empty
    // and not an old picture.
    Frame.clear();
    TRegionLock lock(Region, LockMs);
    if (!lock.payload) return TVideoFrameRead::Locked;
    int32_t id = 0;
    const auto picture =
        VideoFramePicture(std::span<const uint8_t>(lock.payload, size_t(VideoFramePayloadSize)), LiveOnly, FrameID, id);
    if (!picture) return TVideoFrameRead::Unchanged;
    // The copy has to happen here, while lock is alive, as picture points into the region. FrameID
    // follows after it: should the copy throw, the caller keeps the old id and the next call
    // offers the picture again.
    Frame.assign(picture->begin(), picture->end());
    FrameID = id;
    return TVideoFrameRead::Copied;
}

void RequestVideoFrame(int32_t EndpointID) {
    TClientSharedMemoryRegion region(VideoFrameRegionName(EndpointID), VideoFramePayloadSize);
    RequestVideoFrame(region);
}

void RequestVideoFrame(TSharedMemoryRegion& Region) {
    // Needs no lock, so a viewer does not wait for a writer's copy. Storing 1 again changes
    // nothing until TakeViewerRequest clears it.
    std::atomic_ref<uint8_t>(payloadOf(Region)[VideoViewerRequestOffset]).store(1);
}

}  // namespace nc
