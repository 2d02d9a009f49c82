#pragma once
// A periodic task on the loop it is given: first run FirstIntervalMS after creation (IntervalMS when that
// is 0), then every IntervalMS counted from the end of the previous run. Belongs to the loop's thread;
// destroying it stops it.
#include "platform/MainLoop.h"

namespace nc {

class TTimedTask {
public:
    TTimedTask(int intervalMs, int firstIntervalMs, TMainLoop* loop);
    virtual ~TTimedTask();
    TTimedTask(const TTimedTask&) = delete;
    TTimedTask& operator=(const TTimedTask&) = delete;

    int Interval() const { return FInterval; }
    // The next run comes ms from now, and the ones after it every ms (until a run changes FInterval).
    void RunNextIn(int ms);

protected:
    virtual void Execute() {}
    int FInterval;

private:
    void tick();
    TMainLoop* loop_;
    TimerId timer_ = 0;
};

}  // namespace nc
