// Renews update serials of the shared table as another program of the suite would:
// nc_renewserial endpoints|values|macros|scenes ...
#include <cstdio>
#include <cstring>
#include <exception>

#include "foundation/UpdateSerials.h"

int main(int argc, char** argv) {
    using namespace nc;
    try {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "endpoints")) RenewEndpointsUpdateSerial();
        else if (!std::strcmp(argv[i], "values")) RenewEndpointValuesUpdateSerial();
        else if (!std::strcmp(argv[i], "macros")) RenewMacrosUpdateSerial();
        else if (!std::strcmp(argv[i], "scenes")) RenewScenesUpdateSerial();
        else {
            std::fprintf(stderr, "unknown serial %s\n", argv[i]);
            return 2;
        }
    }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
