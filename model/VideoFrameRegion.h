#pragma once
// A camera's frame region: the shared memory "NCVS.<EndpointID>" in which the camera's video worker
// publishes its latest picture and learns whether somebody wants to watch. The worker (the only
// writer) creates it and removes its name; readers (the database server's snapshots) only open it.
// Both sides live here so that the layout is written down once.
//
// Layout from the start of the mapping (the region's lock word first, then the payload):
//   0  lock word        owner's process ID while held (TSharedMemoryRegion)
//   4  frame id         Int32, random 0..0x7FFFFFFE, new for every picture
//   8  viewer request   byte, a reader sets 1, the worker takes it back to 0 (no lock)
//   9  live             byte, 1 camera picture, 0 status picture drawn by the worker
//  10  writing          byte, 1 from before a picture's first byte is written until after its last
//  11  unused           1 byte
//  12  picture length   Int32, JPEG bytes that follow
//  16  picture          one JPEG file, at most VideoFrameMaxPicture bytes
// Everything but the viewer byte is read and written under the lock, which covers one copy only. A
// writer killed inside its copy leaves the lock to be taken over and the writing byte set: readers
// never take that picture.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/SharedMemory.h"

namespace nc {

// The largest camera picture a worker takes as its camera's size (a header may claim anything).
inline constexpr int VideoMaxPictureSide = 4096;
inline constexpr int64_t VideoMaxPicturePixels = 4096 * 2304;
// Room for the largest picture of that size: 4.5 bytes a pixel, which even noise at the top quality
// without colour subsampling stays under (about 4.1); camera pictures take far less. Only the pages
// a picture fills are ever used.
inline constexpr int32_t VideoFrameMaxPicture = int32_t(VideoMaxPicturePixels * 9 / 2);
static_assert(VideoFrameMaxPicture == 42467328);
// Offsets within the payload (the mapping's offset less the 4 bytes of the lock word).
inline constexpr size_t VideoFrameIDOffset = 0;
inline constexpr size_t VideoViewerRequestOffset = 4;
inline constexpr size_t VideoLiveOffset = 5;
inline constexpr size_t VideoWritingOffset = 6;
inline constexpr size_t VideoPictureLengthOffset = 8;
inline constexpr size_t VideoPictureOffset = 12;
inline constexpr int32_t VideoFramePayloadSize = VideoFrameMaxPicture + int32_t(VideoPictureOffset);
// A reader waits this long for the lock, then sees no new picture (its holder may be stopped).
inline constexpr int64_t VideoFrameReadLockMs = 500;
// The worker gives up on one picture after this; the next one tries again.
inline constexpr int64_t VideoFrameWriteLockMs = 100;

// "NCVS." and the endpoint ID in decimal.
std::string VideoFrameRegionName(int32_t EndpointID);
// True for names of that form ("NCVS." and decimal digits only); EndpointID gets the number.
bool IsVideoFrameRegionName(const std::string& name);
bool IsVideoFrameRegionName(const std::string& name, int32_t& EndpointID);

// --- the worker ---------------------------------------------------------------------------------

// Creates the region afresh, zero-filled, with a random frame id, and only then gives it its name,
// which a region an earlier worker left loses: a reader still copying from that one finishes with
// what it had, and no reader sees the new one half made.
std::unique_ptr<TServerSharedMemoryRegion> CreateVideoFrameRegion(int32_t EndpointID);
// Publishes one picture under the lock: live byte, a new frame id, the length and the bytes. Does
// nothing for an empty picture; false (nothing written) for one larger than the payload holds, or
// when the lock could not be had within VideoFrameWriteLockMs.
bool WriteVideoFrame(TSharedMemoryRegion& Region, bool Live, const void* Data, size_t Length);
// Reads the viewer-request byte and clears it in one atomic step; true when it was set.
bool TakeViewerRequest(TSharedMemoryRegion& Region);
// The same through a view of its own on the endpoint's region; false when there is no region.
bool CheckVideoViewerRequest(int32_t EndpointID);
// Removes the region's name at the worker's end, unless a newer worker already made its own.
void RemoveVideoFrameRegion(TSharedMemoryRegion& Region);

// --- the supervisor -----------------------------------------------------------------------------

// While no worker runs: removes every frame region's name, and every name a worker killed while
// making its region left. Ours limits it to some endpoints (tests share /dev/shm); empty: all.
void RemoveLeftoverVideoFrameRegions(const std::function<bool(int32_t EndpointID)>& Ours = {});

// --- readers ------------------------------------------------------------------------------------

// What a read found.
enum class TVideoFrameRead {
    Copied,     // a new picture: FrameID and Frame hold it
    Unchanged,  // no picture, the one the reader has, or a status picture when only live ones count
    Locked,     // the lock was not had in time (its holder may be stopped)
};

// The picture a payload (the region's, or any bytes laid out the same) holds when it is one to take:
// a length above 0 that fits the payload, a frame id other than FrameID, live or LiveOnly false, and
// no write begun and not finished.
// The length is the writer's word, so it is checked before anything past the header is looked at.
// PictureFrameID gets the picture's frame id.
std::optional<std::span<const uint8_t>> VideoFramePicture(std::span<const uint8_t> payload, bool LiveOnly,
                                                          int32_t FrameID, int32_t& PictureFrameID);

// Copies the current picture when there is one, it differs from FrameID, and it is live or LiveOnly
// is false: FrameID and Frame get the picture's. Frame stays empty otherwise, also when the lock is
// not had within VideoFrameReadLockMs or the stored length does not fit the payload. Raises
// "Could not create shared memory file: …" when no worker runs for the camera.
TVideoFrameRead ReadVideoFrame(int32_t EndpointID, bool LiveOnly, int32_t& FrameID, std::vector<uint8_t>& Frame);
// The same from a view the caller holds, waiting at most LockMs for the lock.
TVideoFrameRead ReadVideoFrameFrom(TSharedMemoryRegion& Region, bool LiveOnly, int32_t& FrameID,
                                   std::vector<uint8_t>& Frame, int64_t LockMs = VideoFrameReadLockMs);
// Sets the viewer-request byte: the worker streams for the next 10 s. Raises as ReadVideoFrame.
void RequestVideoFrame(int32_t EndpointID);
// The same through a view the caller holds.
void RequestVideoFrame(TSharedMemoryRegion& Region);

}  // namespace nc
