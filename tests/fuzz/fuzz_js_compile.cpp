// The JavaScript runner's preparation over any text: the engine compiles it as a program (nothing
// runs). Every input either prepares or fails with one error that names a line of the text; the
// control is inactive again after a failure and its heap is gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/automation/AutomationErrors.h"
#include "scriptengine/NSActiveXRunner.h"
#include "scriptengine/NSEngine.h"

using namespace nc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nc::TNSEngine engine;  // first made, last ended
    // The bytes as UTF-16 units (odd bytes and lone surrogates included), as a decoded file can hold.
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    TNSScriptControl c;
    c.SetLanguage(slJScript);
    c.JsHost = std::make_shared<TNSJsHost>();
    c.JsHost->HeapLimitBytes = size_t(32) << 20;
    c.SetSource(WideString(text));
    try {
        c.Prepare();
    } catch (const EOleSysError& e) {
        std::string message;
        TNSScriptControl* source = nullptr;
        int line = 0, pos = 0;
        if (!ExtractScriptErrorPosition(e.what(), message, source, line, pos) || source != &c || line < 0 || pos != 0)
            std::abort();
        if (c.State() != ssInactive) std::abort();
        return 0;
    }
    if (c.State() != ssPrepared) std::abort();
    return 0;
}
