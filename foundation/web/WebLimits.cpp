/*
 * Splits the process's descriptors into shares for TCP and for Unix socket clients, and counts
 * open connections against them under one lock, where each admitted key has to be released once
 * with an equal key or its place stays taken.
 */
#include "foundation/web/WebLimits.h"

#include <algorithm>

namespace nc {

TAdmissionBudget AdmissionBudget(size_t maxConnections, size_t maxPerAddress, size_t descriptors) {
    // With 1024 descriptors the reserve is 256, so TCP gets at most 768, one client 384, the
    // sockets 128 and one process 32. With only 300, the floor of 256 gives way to half, 150.
    const size_t reserve = std::min(std::clamp<size_t>(descriptors / 4, 256, 4096), descriptors / 2);
    TAdmissionBudget b;
    b.InAll = std::min(maxConnections, descriptors - reserve);
    b.PerAddress = std::min(maxPerAddress, std::max<size_t>(1, b.InAll / 2));
    b.OnSockets = reserve / 2;
    b.PerProcess = std::min(maxPerAddress, std::max<size_t>(1, b.OnSockets / 4));
    return b;
}

void TAdmission::SetBudget(const TAdmissionBudget& budget) {
    std::lock_guard lock(lock_);
    budget_ = budget;
}

TAdmission::TVerdict TAdmission::Admit(const TAdmissionKey& key) {
    std::lock_guard lock(lock_);
    TPool& pool = key.OnSocket ? sockets_ : tcp_;
    const size_t inAll = key.OnSocket ? budget_.OnSockets : budget_.InAll;
    const size_t perClient = key.OnSocket ? budget_.PerProcess : budget_.PerAddress;
    if (pool.admitted >= inAll) return FullInAll;
    const auto it = pool.perClient.find(key.Who);
    if ((it == pool.perClient.end() ? 0 : it->second) >= perClient) return FullForClient;
    ++pool.perClient[key.Who];
    ++pool.admitted;
    ++count_;
    return Admitted;
}

void TAdmission::Release(const TAdmissionKey& key) {
    std::lock_guard lock(lock_);
    TPool& pool = key.OnSocket ? sockets_ : tcp_;
    auto it = pool.perClient.find(key.Who);
    if (it == pool.perClient.end()) return;
    // Clients with nothing open leave the map, so it holds no more entries than there are
    // connections.
    if (--it->second == 0) pool.perClient.erase(it);
    --pool.admitted;
    --count_;
}

}  // namespace nc
