#pragma once
// Whether a thing that may come often (a refusal) is to be said now: the first at once, the others
// once the period has passed since the last one said. Belongs to one thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace nc {

class TOncePerPeriod {
public:
    explicit TOncePerPeriod(int64_t periodMs) : periodMs_(periodMs) {}
    // Counts one; when it is to be said, how many came since the last one said, this one among
    // them (1 for the first).
    std::optional<size_t> Due(int64_t nowMs) {
        ++unsaid_;
        if (said_ && nowMs - lastMs_ < periodMs_) return std::nullopt;
        said_ = true;
        lastMs_ = nowMs;
        return std::exchange(unsaid_, 0);
    }

private:
    int64_t periodMs_;
    int64_t lastMs_ = 0;
    bool said_ = false;
    size_t unsaid_ = 0;
};

}  // namespace nc
