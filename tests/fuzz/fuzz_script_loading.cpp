// What the script host reads from files and messages: the list of external scripts in its
// encodings, a script's text (UTF-8 or Windows-1252), module names of the list's lines, and the
// source position taken off an error message (the first line of the input names a live control,
// so that the whole suffix is reached).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "scriptengine/NSEngine.h"
#include "scripthost/ScriptUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nc::TNSEngine engine;  // first made, last ended
    using namespace nc;
    static TNSScriptControl live;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : ReadExternalScriptList(bytes)) {
        ScriptNameFromFileName(line);
        try {
            ScriptLanguageFromExtension(ScriptFileExt(line));
        } catch (const Exception&) {
        }
    }
    DecodeScriptText(bytes);
    std::string message(bytes);
    if (size_t at = message.find("$$"); at != std::string::npos)
        message.replace(at, 2, fmt::format("${:x}", live.Identity()));
    std::string text;
    TNSScriptControl* source = nullptr;
    int line = 0, pos = 0;
    if (ExtractScriptErrorPosition(message, text, source, line, pos) && (source != &live || text.size() > message.size()))
        __builtin_trap();
    return 0;
}
