// The cloud platform's answers as the interface client reads them: pending commands and endpoint
// permissions. A command read and written again must read back to the same form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dbserver/control/PinwheelInterfaceServiceProxy.h"
#include "dbserver/control/PinwheelJson.h"
#include "foundation/JsonIO.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nc;
    TJsonNode reply;
    if (!JsonParse(std::string_view(reinterpret_cast<const char*>(data), size), reply)) return 0;
    try {
        for (const PinwheelInterfaceCommand& command : PinwheelInterfaceServiceProxy::ReadPendingCommands(reply)) {
            const std::string written = PinwheelJsonText(command);
            TJsonNode node;
            if (!JsonParse(written, node)) std::abort();
            const PinwheelInterfaceCommand again = ReadPinwheel<PinwheelInterfaceCommand>(&node);
            if (PinwheelJsonText(again) != written) std::abort();
        }
    } catch (const Exception&) {
    }
    try {
        PinwheelInterfaceServiceProxy::ReadEndpointPermissions(reply);
    } catch (const Exception&) {
    }
    return 0;
}
