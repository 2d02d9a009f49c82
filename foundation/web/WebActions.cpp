/*
 * Chooses the action for a path, runs work in turn on the main loop or under a lock, and publishes
 * each added action in a new copy of the table.
 */
#include "foundation/web/WebActions.h"

#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

namespace nc {

const TActionStruct* FindAction(const TActionArray& actions, const std::string& path) {
    for (const auto& a : actions)
        if (SameText(a.PathInfo, path)) return &a;
    for (const auto& a : actions) {
        if (a.PathInfo.empty() || a.PathInfo.back() != '*') continue;
        std::string_view prefix(a.PathInfo.data(), a.PathInfo.size() - 1);
        if (path.size() >= prefix.size() && SameText(prefix, std::string_view(path).substr(0, prefix.size())))
            return &a;
    }
    return nullptr;
}

void TWebSettings::RunOnMain(const std::function<void()>& work) {
    if (mainLoop) return mainLoop->invoke(work);
    // Not recursive: work must not call RunOnMain again.
    std::lock_guard lock(mainLock);
    work();
}

std::shared_ptr<const TActionArray> TWebSettings::Actions() {
    std::lock_guard lock(actionsLock_);
    return actions_;
}

void TWebSettings::AddAction(TActionStruct action) {
    std::lock_guard lock(actionsLock_);
    // Tables already handed out by Actions stay unchanged. The lock spans copy and swap, so
    // concurrent additions are not lost.
    auto next = std::make_shared<TActionArray>(*actions_);
    next->push_back(std::move(action));
    actions_ = std::move(next);
}

}  // namespace nc
