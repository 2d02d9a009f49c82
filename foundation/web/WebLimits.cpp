#include "foundation/web/WebLimits.h"

namespace nc {

bool TAdmission::Admit(const std::string& address, size_t maxInAll, size_t maxPerAddress) {
    std::lock_guard lock(lock_);
    size_t& fromAddress = perAddress_[address];
    if (admitted_ >= maxInAll || fromAddress >= maxPerAddress) {
        if (fromAddress == 0) perAddress_.erase(address);
        return false;
    }
    ++fromAddress;
    count_ = ++admitted_;
    return true;
}

void TAdmission::Release(const std::string& address) {
    std::lock_guard lock(lock_);
    auto it = perAddress_.find(address);
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
    count_ = --admitted_;
}

}  // namespace nc
