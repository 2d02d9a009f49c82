#pragma once
// A log line that a peer can cause as fast as it sends: the first Burst of a period are written, the
// others are counted, and the next one written says how many there were. Owned by one thread; the
// times come from the owner's clock.
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/printf.h>

namespace nc {

class TLogLimit {
public:
    explicit TLogLimit(int64_t PeriodMs = 1000, int Burst = 1) : period_(PeriodMs), burst_(Burst) {}

    // Counts one occurrence; the line to write now, or nothing while the period runs.
    std::optional<std::string> Take(int64_t NowMs, const std::string& Text) {
        return TakeWith(NowMs, [&] { return Text; });
    }
    // The same with a text made only when it is written.
    template <class F>
    std::optional<std::string> TakeWith(int64_t NowMs, F&& MakeText) {
        ++count_;
        if (NowMs >= periodEnd_) {
            periodEnd_ = NowMs + period_;
            written_ = 0;
        }
        if (written_ >= burst_) return std::nullopt;
        ++written_;
        std::string text = MakeText();
        if (count_ > 1) text = fmt::sprintf("%s (%d times since the last report)", text, count_);
        count_ = 0;
        return text;
    }

private:
    int64_t period_;
    int burst_;
    int64_t periodEnd_ = INT64_MIN;
    int written_ = 0;
    uint64_t count_ = 0;
};

// A failure that may repeat for ever (a dead camera, a peer that stays away): a new text is written
// at once, the same text again only once a period, saying how often it came meanwhile.
class TRepeatedLog {
public:
    explicit TRepeatedLog(int64_t PeriodMs) : period_(PeriodMs), limit_(PeriodMs) {}

    std::optional<std::string> Take(int64_t NowMs, const std::string& Text) {
        if (Text != last_) {
            last_ = Text;
            limit_ = TLogLimit(period_);
        }
        return limit_.Take(NowMs, Text);
    }
    // The failure is over: the next one is new, whatever it says.
    void Clear() {
        last_.clear();
        limit_ = TLogLimit(period_);
    }
    bool Repeating() const { return !last_.empty(); }

private:
    int64_t period_;
    TLogLimit limit_;
    std::string last_;
};

}  // namespace nc
