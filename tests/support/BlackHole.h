#pragma once
// Addresses that swallow every packet without a word, as a home network whose IPv6 drops SYNs
// does: 10.99.0.99 and 2001:db8:99::99, on a link whose other end is down, their neighbours known
// so nothing is asked first, and every address of 10.98.0.0/16 and 2001:db8:98::/64, routed through
// them (BlackHoleAddress). A connect there neither fails nor ends until its time-out. Made in the
// calling thread's network namespace (a private one: InPrivateNetwork); it goes with it.
#include <string>

#include "tests/support/PrivateNetwork.h"

namespace nc::test {

inline constexpr const char* BlackHoleV4 = "10.99.0.99";
inline constexpr const char* BlackHoleV6 = "2001:db8:99::99";

// The n-th address (0 to 9,998) of the black-holed ranges.
inline std::string BlackHoleAddress(unsigned n, bool v6) {
    ++n;
    return v6 ? "2001:db8:98::" + std::to_string(n)  // four decimal digits read as hexadecimal ones
              : "10.98." + std::to_string(n / 256) + "." + std::to_string(n % 256);
}

inline bool MakeBlackHole() {
    const std::vector<std::vector<std::string>> steps = {
        {"link", "add", "ncbh0", "type", "veth", "peer", "name", "ncbh1"},
        {"address", "add", "10.99.0.1/24", "dev", "ncbh0"},
        {"-6", "address", "add", "2001:db8:99::1/64", "dev", "ncbh0", "nodad"},
        {"link", "set", "ncbh0", "up"},
        {"neigh", "add", BlackHoleV4, "lladdr", "02:00:00:00:00:99", "dev", "ncbh0", "nud", "permanent"},
        {"-6", "neigh", "add", BlackHoleV6, "lladdr", "02:00:00:00:00:99", "dev", "ncbh0", "nud", "permanent"},
        {"route", "add", "10.98.0.0/16", "via", BlackHoleV4, "dev", "ncbh0"},
        {"-6", "route", "add", "2001:db8:98::/64", "via", BlackHoleV6, "dev", "ncbh0"},
    };
    for (const auto& step : steps)
        if (RunIp(step) != 0) return false;
    return true;
}

}  // namespace nc::test
