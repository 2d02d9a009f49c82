#pragma once
// Addresses that swallow every packet without a word, as a home network whose IPv6 drops SYNs
// does: 10.99.0.99 and 2001:db8:99::99, on a link whose other end is down, their neighbours known
// so nothing is asked first. A connect there neither fails nor ends until its time-out. Made in
// the calling thread's network namespace (a private one: InPrivateNetwork); it goes with it.
#include "tests/support/PrivateNetwork.h"

namespace nc::test {

inline constexpr const char* BlackHoleV4 = "10.99.0.99";
inline constexpr const char* BlackHoleV6 = "2001:db8:99::99";

inline bool MakeBlackHole() {
    const std::vector<std::vector<std::string>> steps = {
        {"link", "add", "ncbh0", "type", "veth", "peer", "name", "ncbh1"},
        {"address", "add", "10.99.0.1/24", "dev", "ncbh0"},
        {"-6", "address", "add", "2001:db8:99::1/64", "dev", "ncbh0", "nodad"},
        {"link", "set", "ncbh0", "up"},
        {"neigh", "add", BlackHoleV4, "lladdr", "02:00:00:00:00:99", "dev", "ncbh0", "nud", "permanent"},
        {"-6", "neigh", "add", BlackHoleV6, "lladdr", "02:00:00:00:00:99", "dev", "ncbh0", "nud", "permanent"},
    };
    for (const auto& step : steps)
        if (RunIp(step) != 0) return false;
    return true;
}

}  // namespace nc::test
