/*
 * Name moves the gaps to the queue's one worker, which builds the text, and Done hands it to Said
 * on the loop; walking_ is touched only on the loop and needs no lock.
 */
#include "foundation/PortHolders.h"

#include <memory>
#include <utility>

namespace nc {

TPortHolderNames::TPortHolderNames(TMainLoop& Loop)
    : queue_({.Name = "port holders", .Threads = 1, .PerKey = 1, .Total = 1, .OnDemand = true}, &Loop) {}

bool TPortHolderNames::Name(std::vector<TUdpPortGap> Gaps, std::function<void(const std::string&)> Said) {
    if (walking_) return false;
    auto text = std::make_shared<std::string>();
    // A refused post leaves walking_ false, so a later call can try again.
    walking_ = queue_.Post({.Run =
                                [Gaps = std::move(Gaps), text] {
                                    for (const TUdpPortGap& gap : Gaps)
                                        if (gap.Missing()) *text += (text->empty() ? "" : "; ") + gap.Holders();
                                },
                            .Done =
                                [this, text, Said = std::move(Said)](const TWorkResult& result) {
                                    // Cleared before Said runs, so Said may itself call Name.
                                    walking_ = false;
                                    if (result.Ran && !result.Failure) Said(*text);
                                }});
    return walking_;
}

}  // namespace nc
