#pragma once
// Scripts for the machine's tests, written directly in byte code until a compiler exists: a test
// declares globals and procedures whose bodies are emitted through TAsm, one small helper per
// construct, and a language whose parser hands them to the machine.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/Variants.h"
#include "scriptengine/NSByteCode.h"
#include "scriptengine/NSVirtMachine.h"
#include "tests/support/Eventually.h"

namespace nc::test {

class TAsm;
using TBody = std::function<void(TAsm&)>;

// What a test script declares, and the text its positions refer to.
struct TScript {
    std::u16string Text;
    struct TProc {
        std::u16string Name;
        int Params;
        bool Function;
        TBody Body;
        std::vector<std::u16string> Names;  // the names of its parameters, then of its locals
    };
    std::vector<TProc> Procs;
    std::vector<std::u16string> Vars;
    std::vector<std::pair<std::u16string, Variant>> Consts;
    std::vector<TBody> Globals;
    std::vector<std::pair<std::u16string, TBody>> Snippets;  // what the parser gives for a text

    TScript& Proc(std::u16string name, int params, bool function, TBody body,
                  std::vector<std::u16string> names = {}) {
        Procs.push_back({std::move(name), params, function, std::move(body), std::move(names)});
        return *this;
    }
    TScript& Var(std::u16string name) {
        Vars.push_back(std::move(name));
        return *this;
    }
    TScript& Const(std::u16string name, Variant v) {
        Consts.emplace_back(std::move(name), std::move(v));
        return *this;
    }
    TScript& Snippet(std::u16string text, TBody body) {
        Snippets.emplace_back(std::move(text), std::move(body));
        return *this;
    }
    TScript& Global(TBody body) {
        Globals.push_back(std::move(body));
        return *this;
    }
    // The 1-based character index of a 0-based line and 1-based column of Text.
    int Pos(int line, int col) const {
        size_t at = 0;
        for (int l = 0; l < line; ++l) at = Text.find(u'\n', at) + 1;
        return int(at) + col;
    }
};

inline int Name(std::u16string_view n) { return NameTable().GetNameIndex(n, true); }

// One construct per method; each leaves the stack as its comment says.
class TAsm {
public:
    TAsm(TNSByteCode& bc, const TScript& script) : bc(bc), script_(script) {}
    TNSByteCode& bc;

    // The start of a statement at a line and column of the script text.
    TAsm& At(int line, int col) {
        int old;
        bc.BeginSourcePos(script_.Pos(line, col), old);
        bc.SetNextInstrBreakable();
        return *this;
    }
    // -> value
    void Val(Variant v) { bc.Emit(icPushLiteral, bc.AddLiteral(std::move(v))); }
    void Int(int32_t v) { Val(Variant::Int32(v)); }
    void Local(int i) { bc.EmitInt(icPushLocalVar, i); }
    void LocalRef(int i) { bc.EmitInt(icPushLocalVarRef, i); }
    void Arg(int i, TNSParamKind k = pkSimple) { bc.EmitInt(icPushArg, TNSParamInfo{uint16_t(i), k}.Pack()); }
    void ArgRef(int i, TNSParamKind k = pkSimple) { bc.EmitInt(icPushArgRef, TNSParamInfo{uint16_t(i), k}.Pack()); }
    void Result() { bc.Emit(icPushResult); }
    // value ->
    void SetLocal(int i) { bc.EmitInt(icAssignLocalVar, i); }
    void SetArg(int i, TNSParamKind k = pkSimple) { bc.EmitInt(icAssignArg, TNSParamInfo{uint16_t(i), k}.Pack()); }
    void SetResult() { bc.Emit(icAssignResult); }
    void Op(TNSInstrCode code) { bc.Emit(code); }
    void Pop() { bc.Emit(icPop); }

    // A call of a name: the result cell, the arguments, the call; the result stays when used.
    void Call(std::u16string_view name, int argCount = 0, const std::function<void()>& args = {}, bool used = true,
              TNSBracketType bracket = bkRound, TNSInstrCode code = icGlobCall) {
        bc.EmitInt(icPush, 1);
        if (args) args();
        TNSCall* c = bc.AddCall(Name(name), name, bracket, argCount, false, false, used);
        c->FExitLabel = exitLabel_;
        c->FBreakLabel = breakLabel_;
        c->FContinueLabel = continueLabel_;
        bc.Emit(code, c);
        if (!used) bc.Emit(icPop);
    }
    // A name read as a value (a global variable, a host object) -> value
    void Get(std::u16string_view name) { Call(name, 0, {}, true, bkNon); }
    // Exit, Break and Continue as the language's names.
    void Statement(std::u16string_view name) { Call(name, 0, {}, false, bkNon); }
    // -> a reference to what the name designates (a variable: the variable itself)
    void Ref(std::u16string_view name) {
        bc.EmitInt(icPush, 1);
        bc.Emit(icGlobCallRef, bc.AddCall(Name(name), name, bkNon, 0, false, false, true));
    }
    // value -> : assignment to a name
    void Set(std::u16string_view name) {
        bc.Emit(icAssignGlobCall, bc.AddCall(Name(name), name, bkNon, 0, false, true, false));
    }
    // A member call: the result cell, the object, the arguments.
    void Member(const std::function<void()>& object, std::u16string_view name, int argCount = 0,
                const std::function<void()>& args = {}, bool used = true, TNSBracketType bracket = bkRound) {
        bc.EmitInt(icPush, 1);
        object();
        if (args) args();
        bc.Emit(icMemberCall, bc.AddCall(Name(name), name, bracket, argCount, true, false, used));
        if (!used) bc.Emit(icPop);
    }
    // object.name := value
    void SetMember(const std::function<void()>& object, std::u16string_view name,
                   const std::function<void()>& value) {
        object();
        value();
        bc.Emit(icAssignMemberCall, bc.AddCall(Name(name), name, bkNon, 0, true, true, false));
    }
    // name[indices] -> element (a reference to it with ref)
    void Element(std::u16string_view name, int count, const std::function<void()>& indices, bool ref = false) {
        Call(name, count, indices, true, bkBlock, ref ? icGlobCallRef : icGlobCall);
    }
    // name[indices] := value
    void SetElement(std::u16string_view name, int count, const std::function<void()>& indices,
                    const std::function<void()>& value) {
        indices();
        value();
        bc.Emit(icAssignGlobCall, bc.AddCall(Name(name), name, bkBlock, count, false, true, false));
    }
    // bounds (lo, hi per dimension) -> array
    void NewArray(const std::vector<std::pair<int, int>>& bounds, VARTYPE elem = VT_VARIANT) {
        for (auto [lo, hi] : bounds) {
            Int(lo);
            Int(hi);
        }
        bc.Emit(icArrayCreate, bc.AddArray(int(bounds.size()), elem));
    }
    void Raise(std::u16string_view message) {
        Val(Variant(message));
        bc.Emit(icRaise);
    }

    TNSLabel* Label() { return bc.CreateLabel(); }
    void Bind(TNSLabel* l) { bc.BindLabel(l); }
    void Jump(TNSInstrCode code, TNSLabel* l) { bc.Emit(code, l); }
    void Ret() { bc.Emit(icRet); }

    // while cond do body (Break and Continue inside)
    void While(const std::function<void()>& cond, const std::function<void()>& body) {
        TNSLabel* top = Label();
        TNSLabel* done = Label();
        auto saved = std::make_pair(breakLabel_, continueLabel_);
        Bind(top);
        cond();
        Jump(icPopJmpIfFalse, done);
        breakLabel_ = done;
        continueLabel_ = top;
        body();
        std::tie(breakLabel_, continueLabel_) = saved;
        Jump(icJump, top);
        Bind(done);
    }

    // try body except handler end; the handler gets the exception pair's first local
    void TryExcept(const std::function<void()>& body, const std::function<void(int pair)>& handler) {
        TNSTry* t = bc.BeginProtectedBlock();
        t->FExceptionVar = bc.AddLocalVarArray(2);
        t->FHandlerLabel = Label();
        TNSLabel* done = Label();
        body();
        bc.EndProtectedBlock();
        Jump(icJump, done);
        Bind(t->FHandlerLabel);
        bc.BeginExcHdrCode(t);
        handler(t->FExceptionVar);
        bc.EndExcHdrCode(t);
        bc.Emit(icExceptDone);
        Bind(done);
    }

    // try body finally fin end; Exit and Break inside the body run fin on their way out
    void TryFinally(const std::function<void()>& body, const std::function<void()>& fin) {
        TNSTry* t = bc.BeginProtectedBlock();
        t->FFinallyRetVar = bc.AddLocalVar();
        t->FExceptionVar = bc.AddLocalVarArray(2);
        t->FFinallyLabel = Label();
        t->FHandlerLabel = Label();
        TNSLabel* done = Label();
        TNSLabel* outerExit = exitLabel_;
        TNSLabel* outerBreak = breakLabel_;
        TNSLabel* exitHere = Label();
        TNSLabel* breakHere = outerBreak ? Label() : nullptr;
        exitLabel_ = exitHere;
        breakLabel_ = breakHere;
        body();
        exitLabel_ = outerExit;
        breakLabel_ = outerBreak;
        bc.EndProtectedBlock();
        CallFinally(t);
        Jump(icJump, done);
        Bind(t->FHandlerLabel);  // an exception: finally, then on its way
        CallFinally(t);
        bc.EmitInt(icReraise, t->FExceptionVar);
        Bind(exitHere);  // Exit: finally, then the outer Exit
        CallFinally(t);
        if (outerExit)
            Jump(icJump, outerExit);
        else
            Ret();
        if (breakHere) {
            Bind(breakHere);
            CallFinally(t);
            Jump(icJump, outerBreak);
        }
        Bind(t->FFinallyLabel);
        bc.BeginExcHdrCode(t);
        fin();
        bc.EndExcHdrCode(t);
        bc.Emit(icFinallyRet, t);
        Bind(done);
    }

private:
    // A call of the block's finally code; where it returns to is known to the block (for stepping).
    void CallFinally(TNSTry* t) {
        bc.Emit(icCallFinally, t);
        TNSLabel* back = Label();
        Bind(back);
        t->AddKnownFinallyRet(back);
    }
    const TScript& script_;
    TNSLabel* exitLabel_ = nullptr;
    TNSLabel* breakLabel_ = nullptr;
    TNSLabel* continueLabel_ = nullptr;
};

// A procedure's scope as a compiler makes it: its parameters and locals by name, then its parent's.
class TProcNamespace : public TNSAbstractNamespace {
public:
    TProcNamespace(const TScript::TProc& p, TNSAbstractNamespace* parent) : proc_(p) { FParent = parent; }
    TNSNameSearchRes Find(TNSThread* thread, int name, const WideString* strName) override {
        for (size_t i = 0; i < proc_.Names.size(); ++i) {
            if (Name(proc_.Names[i]) != name) continue;
            TNSNameSearchRes r;
            if (int(i) < proc_.Params) {
                r.ObjKind = srParam;
                r.ParamInfo = TNSParamInfo{uint16_t(i), pkSimple}.Pack();
            } else {
                r.ObjKind = srLocalVar;
                r.LocalVarIndex = int(i) - proc_.Params;
            }
            return r;
        }
        return FParent->Find(thread, name, strName);
    }
    // Names only: the machine finds their cells in the stopped frame.
    void EnumDebugVars(bool, TNSNamespaceEnumVarsProc proc, void* data) override {
        for (const auto& n : proc_.Names) proc(data, n, nullptr);
    }
    const TScript::TProc& proc_;
};

class TTestProc : public TNSProcObject {
public:
    TTestProc(const TScript& script, const TScript::TProc& p)
        : TNSProcObject(Name(p.Name), p.Name), script_(script), body_(p.Body), proc_(p) {
        FParamCount = p.Params;
        FResMask = p.Function ? ~0u : 0u;
    }
    void EmitByteCode(TNSAbstractNamespace* ns) override {
        if (!proc_.Names.empty()) {
            scope_ = std::make_unique<TProcNamespace>(proc_, ns);
            ns = scope_.get();
            for (size_t i = size_t(proc_.Params); i < proc_.Names.size(); ++i) FByteCode->AddLocalVar();
        }
        FByteCode->BeginEmit(FStrName, ns, -1);
        TAsm a(*FByteCode, script_);
        body_(a);
        FByteCode->Emit(icRet);
    }

private:
    const TScript& script_;
    TBody body_;
    const TScript::TProc& proc_;
    std::unique_ptr<TProcNamespace> scope_;
};

class TTestStmt : public INSEmitable {
public:
    TTestStmt(const TScript& script, TBody body) : script_(script), body_(std::move(body)) {}
    void Emit(TNSAbstractNamespace*, TNSByteCode& code) override {
        TAsm a(code, script_);
        body_(a);
    }

private:
    const TScript& script_;
    TBody body_;
};

class TTestParser : public INSParserBase {
public:
    TTestParser(INSParserCallbacks* cb, const TScript& script) : cb_(cb), script_(script) {}
    void Parse(const WideString&) override {
        bool dup = false;
        for (const auto& [name, value] : script_.Consts) {
            std::unique_ptr<TNSGlobalObject> c = std::make_unique<TNSConstObject>(Name(name), name);
            static_cast<TNSConstObject*>(c.get())->Value = value;
            cb_->GlobalObjParsed(c, dup);
        }
        for (const auto& name : script_.Vars) {
            std::unique_ptr<TNSGlobalObject> v = std::make_unique<TNSVarObject>(Name(name), name);
            cb_->GlobalObjParsed(v, dup);
        }
        for (const auto& p : script_.Procs) {
            std::unique_ptr<TNSGlobalObject> proc = std::make_unique<TTestProc>(script_, p);
            cb_->GlobalObjParsed(proc, dup);
        }
        for (const auto& g : script_.Globals) cb_->GlobalStmtParsed(std::make_unique<TTestStmt>(script_, g));
    }
    std::unique_ptr<INSEmitable> ParseStmt(const WideString& text) override { return Snippet(text); }
    std::unique_ptr<INSEmitable> ParseExpr(const WideString& text) override { return Snippet(text); }

private:
    std::unique_ptr<INSEmitable> Snippet(const WideString& text) {
        for (const auto& [t, body] : script_.Snippets)
            if (t == text.View()) return std::make_unique<TTestStmt>(script_, body);
        throw ENSCompileBase("Syntax error", 1);
    }
    INSParserCallbacks* cb_;
    const TScript& script_;
};

// The language of the test scripts: its parser hands over what the TScript declares; Exit, Break and
// Continue are its predefined names.
class TTestLanguage : public INSLanguage {
public:
    explicit TTestLanguage(TScript script) : script(std::move(script)) {}
    TScript script;
    std::unique_ptr<INSParserBase> CreateParser(INSParserCallbacks* cb) override {
        return std::make_unique<TTestParser>(cb, script);
    }
    void EnumIntrinsics(TEnumProc proc, void* data) override {
        proc(data, std::make_unique<TNSExitObject>(Name(u"Exit"), u"Exit"));
        proc(data, std::make_unique<TNSBreakObject>(Name(u"Break"), u"Break"));
        proc(data, std::make_unique<TNSContinueObject>(Name(u"Continue"), u"Continue"));
    }
    WideString GetUnassignedText() override { return u"Unassigned"; }
    WideString GetNilText() override { return u"nil"; }
    WideString GetNullText() override { return u"Null"; }
    WideString QuoteString(const WideString& text) override { return u"'" + text.View() + u"'"; }
};

// A machine over a test script, with the exception events of a simple language: raise takes a
// string and makes an Exception of it; an exception's value is its message; "is" compares the
// exception's class name.
struct TErrorAt {
    int Line = -2, Col = -2;
    std::string Message;
};

inline std::unique_ptr<TNSVirtMachine> MakeMachine(TScript script, std::vector<TErrorAt>* errors = nullptr) {
    auto vm = std::make_unique<TNSVirtMachine>(std::make_shared<TTestLanguage>(std::move(script)));
    vm->FOnVarToException = [](TNSVirtMachine&, const Variant& v, std::exception_ptr& e) {
        if (v.VType == VT_BSTR) e = std::make_exception_ptr(Exception(v.Str().ToUtf8()));
    };
    vm->FOnExceptionToVar = [](TNSVirtMachine&, std::exception_ptr e, Variant& out) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            out = Variant::FromUtf8(x.what());
        }
    };
    vm->FOnExceptionIsTest = [](TNSVirtMachine&, std::exception_ptr e, const Variant& type, bool& r) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            r = ExceptionClassName(x) == VarToUtf8(type);
        }
    };
    if (errors)
        vm->FOnFormatException = [errors](TNSVirtMachine&, int line, int col, std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                errors->push_back({line, col, x.what()});
            }
        };
    return vm;
}

// function Fib(N): if N < 2 then Result := N else Result := Fib(N - 1) + Fib(N - 2)
inline void EmitFib(TAsm& a) {
    TNSLabel* recurse = a.Label();
    a.Arg(0);
    a.Int(2);
    a.Op(icLess);
    a.Jump(icPopJmpIfFalse, recurse);
    a.Arg(0);
    a.SetResult();
    a.Ret();
    a.Bind(recurse);
    for (int k : {1, 2}) {
        a.Call(u"Fib", 1, [&] {
            a.Arg(0);
            a.Int(k);
            a.Op(icMinus);
        });
    }
    a.Op(icPlus);
    a.SetResult();
}

}  // namespace nc::test
