#pragma once
// Names who holds what UDP sockets of ours miss of their ports (TUdpPortGap::Holders) off the loop
// that owns them: any account can make the kernel's list of sockets as long as it likes, and a loop
// that serves must not walk it. The walk runs on a worker of its own, started the first time one
// is asked for and ended with the object, and the text comes back to the loop. One walk at a time.
// Belongs to the loop's thread: made, asked and destroyed there.
#include <functional>
#include <string>
#include <vector>

#include "foundation/WorkQueue.h"
#include "platform/Sockets.h"

namespace nc {

class TPortHolderNames {
public:
    explicit TPortHolderNames(TMainLoop& Loop);
    TPortHolderNames(const TPortHolderNames&) = delete;
    TPortHolderNames& operator=(const TPortHolderNames&) = delete;

    // Whether a walk is under way: no other starts until its text is back.
    bool Walking() const { return walking_; }
    // Names the holders of each gap (their texts joined by "; ") on the worker and hands the text
    // to Said on the loop, unless this is destroyed first. False, and Said never runs, while a walk
    // is under way.
    bool Name(std::vector<TUdpPortGap> Gaps, std::function<void(const std::string& Holders)> Said);

private:
    bool walking_ = false;
    TWorkQueue queue_;  // last: its worker ends before the rest goes
};

}  // namespace nc
