#pragma once
// Points the process-wide database server address (model/DBServerProcs.h) at a test's own server on
// loopback while it lives, and back at the default after.
#include <cstdint>

#include "model/DBServerProcs.h"

namespace nc::test {

class TDBServerAt {
public:
    explicit TDBServerAt(uint16_t port) {
        TDBServerAddress address;
        address.Port = port;
        SetDBServerAddress(address);
    }
    ~TDBServerAt() { SetDBServerAddress(TDBServerAddress()); }
    TDBServerAt(const TDBServerAt&) = delete;
    TDBServerAt& operator=(const TDBServerAt&) = delete;
};

}  // namespace nc::test
