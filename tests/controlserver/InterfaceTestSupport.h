#pragma once
// What the interfaces' tests share: waiting for what another thread brings about, and the day's log.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/ServerProcs.h"

namespace nc::test {

// True once done() holds; false after about 5 s.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Today's log of the data folder in use.
inline std::string logText() {
    std::ifstream in(GetLogFileName(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace nc::test
