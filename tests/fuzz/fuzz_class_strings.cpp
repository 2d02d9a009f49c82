// What a script may hand the object model as text that names something: a class for CreateOleObject
// (a ProgID or a braced class ID) and a server for NC.Server. A GUID text read back is the same
// GUID; a name taken as a server holds nothing that could change the URL it goes into.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "objectmodel/ModelCore.h"
#include "objectmodel/NCObjects.h"
#include "platform/automation/TypeLibrary.h"

using namespace nc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    GUID g;
    if (StringToGUID(text, g)) {
        GUID again;
        if (!StringToGUID(GUIDToString(g), again) || !(again == g)) std::abort();
    }
    if (IsValidServerName(text)) {
        bool literal = text.front() == '[';
        for (char c : text)
            if (c == '/' || c == '?' || c == '#' || c == '@' || c == '%' || uint8_t(c) <= ' ' || uint8_t(c) >= 0x7F ||
                (!literal && (c == ':' || c == '[' || c == ']')))
                std::abort();
    }
    static TComServer server = [] {
        TComServer s;
        RegisterNidoraCoreClass(s);
        return s;
    }();
    WideString wide = WideString::FromUtf8(text);
    if (const TComClass* c = server.FindClass(wide.View())) {
        if (!(c->ClassID == CLSID_NidoraCoreObject)) std::abort();
    }
    return 0;
}
