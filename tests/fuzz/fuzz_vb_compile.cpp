// The VB-like language's compiler over any text: the scanner, the parser and the code generation
// (with the byte code's own checks) of a whole script, and of a statement and an expression typed
// into a debugger. Every input either compiles or fails with a compile error at a position inside
// the text or just after it; nothing runs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ScriptCompile.h"
#include "scriptengine/NSEngine.h"
#include "scriptengine/NSVbLanguage.h"
#include "scriptengine/NSVirtMachine.h"

using namespace nc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nc::TNSEngine engine;  // first made, last ended
    const WideString text = WideString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    {
        TNSVirtMachine vm(std::make_shared<TNSVbLanguage>());
        try {
            vm.Initialize(text);
        } catch (const ENSCompileBase& e) {
            fuzz::CheckCompileError(e, text);
        }
    }
    static TNSVirtMachine* snippets = [] {
        auto* vm = new TNSVirtMachine(std::make_shared<TNSVbLanguage>());
        vm->Initialize(u"Dim G\nFunction F(a)\nEnd Function");
        return vm;
    }();
    fuzz::CompileSnippets(*snippets, text);
    return 0;
}
