#pragma once
// What the interfaces' tests share: waiting for what another thread brings about (the shared
// eventually), and the day's log.
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/ServerProcs.h"
#include "tests/support/Eventually.h"

namespace nc::test {

// Today's log of the data folder in use.
inline std::string logText() {
    std::ifstream in(GetLogFileName(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace nc::test
