#include "foundation/TimedTask.h"

namespace nc {

TTimedTask::TTimedTask(int intervalMs, int firstIntervalMs, TMainLoop* loop) : FInterval(intervalMs), loop_(loop) {
    if (!loop_) throw Exception("A timed task needs a main loop");
    timer_ = loop_->addTimer(intervalMs, [this] { tick(); }, firstIntervalMs == 0 ? intervalMs : firstIntervalMs);
}

TTimedTask::~TTimedTask() { loop_->stopTimer(timer_); }

void TTimedTask::RunNextIn(int ms) {
    FInterval = ms;
    loop_->setInterval(timer_, ms);
}

void TTimedTask::tick() {
    // When Execute raises, the interval of this run is kept and the loop reports the exception.
    Execute();
    loop_->setInterval(timer_, FInterval);
}

}  // namespace nc
