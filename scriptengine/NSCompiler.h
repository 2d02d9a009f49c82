#pragma once
// What the two languages' compilers share: the bound on how deeply a script's statements and
// expressions may nest, and the scope of a node's source position while it emits code.
//
// Deeper text than the bound fails with a compile error at the token where the bound was passed, so
// no script can exhaust the stack of the compiler that parses it, emits its code or frees its tree.
#include "scriptengine/NSByteCode.h"

namespace nc {

inline constexpr int kNSMaxNesting = 1000;
inline const char* const kNSNestedTooDeeply = "Statements or expressions nested too deeply";

// Counts one level of recursion for as long as it lives; TError is the language's compile error.
template <class TError>
class TNSNest {
public:
    TNSNest(int& depth, int pos) : depth_(depth) {
        if (++depth_ > kNSMaxNesting) {
            --depth_;
            throw TError(kNSNestedTooDeeply, pos);
        }
    }
    ~TNSNest() { --depth_; }
    TNSNest(const TNSNest&) = delete;
    TNSNest& operator=(const TNSNest&) = delete;

private:
    int& depth_;
};

// The element type an array declaration names ("Integer", "string" ...: the automation types an
// array holds, Date excepted), in any case; false for any other name.
bool NSArrayElemType(std::u16string_view name, VARTYPE& type);

// Sets the code's source position for as long as it lives.
class TNSSourcePos {
public:
    TNSSourcePos(TNSByteCode& code, int pos) : code_(code) { code_.BeginSourcePos(pos, old_); }
    ~TNSSourcePos() { code_.EndSourcePos(old_); }
    TNSSourcePos(const TNSSourcePos&) = delete;
    TNSSourcePos& operator=(const TNSSourcePos&) = delete;

private:
    TNSByteCode& code_;
    int old_ = -1;
};

// The exception variable of one handler (`on E: ... do`, `Catch E As ...`) over the scope around it:
// a local slot of the frame, visible only inside the handler.
class TNSExcSubBlockNamespace : public TNSAbstractNamespace {
public:
    TNSExcSubBlockNamespace(TNSAbstractNamespace* parent, int varIndex, int varName, WideString varSName)
        : FVarName(varName), FVarSName(std::move(varSName)), FVarIndex(varIndex) {
        FParent = parent;
        ownNames_ = NameBit(varName);
    }
    TNSNameSearchRes Find(TNSThread* thread, int name, const WideString* strName) override;
    void EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) override;
    TNSNameSearchRes CompileTimeFind(int name) override;
    int FVarName;
    WideString FVarSName;
    int FVarIndex;
};

}  // namespace nc
