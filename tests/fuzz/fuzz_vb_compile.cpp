// The VB-like language's compiler over any text: the scanner, the parser and the code generation
// (with the byte code's own checks) of a whole script, and of a statement and an expression typed
// into a debugger. Every input either compiles or fails with a compile error at a position inside
// the text or just after it; nothing runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scriptengine/NSVbLanguage.h"
#include "scriptengine/NSVirtMachine.h"

using namespace nc;

namespace {

void CheckPosition(const ENSCompileBase& e, const WideString& text) {
    // A compile error names a place in the text or its end; the machine's own refusals of code
    // that could not run safely (an internal error) would be a fault of the compiler.
    if (e.FSourcePos < 1 || size_t(e.FSourcePos) > text.Length() + 1) std::abort();
    if (std::string_view(e.what()).starts_with("Internal error")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WideString text = WideString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    {
        TNSVirtMachine vm(std::make_shared<TNSVbLanguage>());
        try {
            vm.Initialize(text);
        } catch (const ENSCompileBase& e) {
            CheckPosition(e, text);
        }
    }
    static TNSVirtMachine* snippets = [] {
        auto* vm = new TNSVirtMachine(std::make_shared<TNSVbLanguage>());
        vm->Initialize(u"Dim G\nFunction F(a)\nEnd Function");
        return vm;
    }();
    for (bool expr : {true, false}) {
        try {
            if (expr)
                snippets->PrepareExpr(text);
            else
                snippets->PrepareStmt(text);
        } catch (const ENSCompileBase& e) {
            CheckPosition(e, text);
        }
    }
    return 0;
}
