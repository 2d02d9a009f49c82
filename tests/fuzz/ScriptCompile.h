#pragma once
// What the targets of the script languages check of a compile: an error names a place in the text
// or just after it, and is never the machine's refusal of code that could not run safely (an
// internal error would be a fault of the compiler). And the text compiled as a debugger's
// expression and statement against a machine's globals.
#include <cstdlib>
#include <string_view>

#include "scriptengine/NSByteCode.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc::fuzz {

inline void CheckCompileError(const ENSCompileBase& e, const WideString& text) {
    if (e.FSourcePos < 1 || size_t(e.FSourcePos) > text.Length() + 1) std::abort();
    if (std::string_view(e.what()).starts_with("Internal error")) std::abort();
}

inline void CompileSnippets(TNSVirtMachine& globals, const WideString& text) {
    for (bool expr : {true, false}) {
        try {
            if (expr)
                globals.PrepareExpr(text);
            else
                globals.PrepareStmt(text);
        } catch (const ENSCompileBase& e) {
            CheckCompileError(e, text);
        }
    }
}

}  // namespace nc::fuzz
