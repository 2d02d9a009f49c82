#pragma once
// A host for Pascal-like scripts in tests, the command-line runners and the benchmark (the VB-like
// language's host, VbSupport.h, builds on it): the script
// writes through WriteLn and Write (Pascal's forms: Booleans as TRUE and FALSE), raises and catches
// exceptions made with Exception.Create(Message) and the platform's exception classes (EConvertError,
// EDivByZero ...), and reports errors as "Line: %d, Char: %d: %s" with the 1-based line.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/DispatchTable.h"
#include "scriptengine/NSDebugger.h"
#include "scriptengine/NSPasLanguage.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc::test {

inline constexpr GUID kIID_IPasConsole{0x5E1F3A10, 0x2B4C, 0x4D6E, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
inline constexpr GUID kIID_IPasExcClass{0x5E1F3A11, 0x2B4C, 0x4D6E, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
inline constexpr GUID kIID_IPasExc{0x5E1F3A12, 0x2B4C, 0x4D6E, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

// How a console writes Booleans and the values without a text of their own: Pascal's TRUE and
// FALSE, or the VB-like language's True, False, Null and Nothing.
enum class TConsoleStyle : uint8_t { Pascal, Vb };

// Where a script's text goes: collected (up to MaxOutput bytes), and echoed to stdout (or to Sink,
// when set) when asked.
class TPasConsole : public TDispatchObject {
public:
    explicit TPasConsole(bool echo, TConsoleStyle style = TConsoleStyle::Pascal)
        : TDispatchObject(Table()), echo_(echo), style_(style) {}
    std::string Output;
    size_t MaxOutput = std::string::npos;
    std::function<void(const std::string&)> Sink;

    void Write(TDispCall& call) {
        for (uint32_t i = 0; i < call.ArgCount(); ++i) Put(Text(call.Arg(i), style_));
    }
    void WriteLn(TDispCall& call) {
        Write(call);
        Put("\n");
    }
    static std::string Text(const Variant& v, TConsoleStyle style = TConsoleStyle::Pascal) {
        if (style == TConsoleStyle::Vb) {
            if (v.VType == VT_BOOL) return v.VBoolean ? "True" : "False";
            if (v.VType == VT_NULL) return "Null";
            if (v.VType == VT_DISPATCH && !v.VDispatch) return "Nothing";
        }
        if (v.VType == VT_BOOL) return v.VBoolean ? "TRUE" : "FALSE";
        return VarToUtf8(v);
    }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_IPasConsole, {
                                                            DispMethod<&TPasConsole::Write>("Write", 1),
                                                            DispMethod<&TPasConsole::WriteLn>("WriteLn", 2),
                                                        });
        return t;
    }

private:
    void Put(const std::string& s) {
        Output.append(s, 0, MaxOutput - std::min(MaxOutput, Output.size()));
        if (!echo_) return;
        if (Sink)
            Sink(s);
        else
            std::fwrite(s.data(), 1, s.size(), stdout);
    }
    bool echo_;
    TConsoleStyle style_;
};

// An exception a script raised: the class it was made from and its message.
class EPasScript : public Exception {
public:
    EPasScript(std::string cls, std::string message) : Exception(std::move(message)), cls_(std::move(cls)) {}
    std::string ClassName() const override { return cls_; }

private:
    std::string cls_;
};

// An exception as a script value: E.Message, E.ClassName.
class TPasExc : public TDispatchObject {
public:
    TPasExc(std::string cls, std::string message)
        : TDispatchObject(Table()), Cls(std::move(cls)), Msg(std::move(message)) {}
    std::string Cls, Msg;
    std::string Message() { return Msg; }
    void SetMessage(const std::string& m) { Msg = m; }
    std::string ClassName() { return Cls; }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_IPasExc, {
                                                        DispGet<&TPasExc::Message>("Message", 1),
                                                        DispPut<&TPasExc::SetMessage>("Message", 1),
                                                        DispGet<&TPasExc::ClassName>("ClassName", 2),
                                                    });
        return t;
    }
};

// An exception class as a script value: Exception.Create(Message), and the class an `on` names.
class TPasExcClass : public TDispatchObject {
public:
    explicit TPasExcClass(std::string name) : TDispatchObject(Table()), Name(std::move(name)) {}
    std::string Name;
    ComPtr<IDispatch> Create(const std::string& message) {
        return ComPtr<IDispatch>(static_cast<IDispatch*>(MakeCom<TPasExc>(Name, message).Get()));
    }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_IPasExcClass, {DispMethod<&TPasExcClass::Create>("Create", 1)});
        return t;
    }
};

template <class T>
T* ObjectOf(const Variant& v) {
    const Variant& d = v.Deref();
    if (d.VType != VT_DISPATCH || !d.VDispatch) return nullptr;
    return dynamic_cast<T*>(d.VDispatch);
}

// The byte code of a procedure of a compiled script, and its instruction codes.
inline const TNSByteCode& CodeOf(TNSVirtMachine& vm, const char16_t* name) {
    auto* p = dynamic_cast<TNSProcObject*>(
        static_cast<TNSGlobalObject*>(vm.ScriptGlobals().Find(NameTable().GetNameIndex(name, true))));
    if (!p) throw Exception("no procedure " + WideString(name).ToUtf8());
    return *p->FByteCode;
}

inline std::vector<TNSInstrCode> Codes(const TNSByteCode& bc) {
    std::vector<TNSInstrCode> r;
    for (int i = 0; i < bc.Count(); ++i) r.push_back(bc.Instr(i).Code());
    return r;
}

inline bool Has(const std::vector<TNSInstrCode>& v, TNSInstrCode c) {
    return std::find(v.begin(), v.end(), c) != v.end();
}

// Base classes of the platform's exceptions, so that `on E: EIntError do` catches EDivByZero.
inline bool PasClassIs(const std::string& cls, const std::string& wanted) {
    static const std::pair<const char*, const char*> kParents[] = {
        {"EDivByZero", "EIntError"}, {"EIntOverflow", "EIntError"}, {"ERangeError", "EIntError"},
        {"EIntError", "EExternal"},  {"EInvalidOp", "EMathError"},  {"EZeroDivide", "EMathError"},
        {"EOverflow", "EMathError"}, {"EMathError", "EExternal"},
    };
    if (wanted == "Exception" || cls == wanted) return true;
    for (auto [child, parent] : kParents)
        if (cls == child) return PasClassIs(parent, wanted);
    return false;
}

inline const char* const kPasExceptionClasses[] = {
    "Exception",  "EConvertError", "EDivByZero", "EIntError",  "EIntOverflow", "EMathError",
    "EInvalidOp", "EZeroDivide",   "EOverflow",  "EExternal", "ENSVMRuntime",
};

// A machine over a Pascal-like script with the console and the exception classes; errors, compile
// or run-time, are recorded in ErrorLine ("Line: %d, Char: %d: %s", line 1-based) at the innermost
// position that reported them.
struct TPasScript {
    ComPtr<TPasConsole> Console;
    std::unique_ptr<TNSVirtMachine> VM;
    std::string ErrorLine;
    std::exception_ptr Error;  // what ended the last Run
    int Line = -1, Col = -1;   // where in the text it was reported; -1: nowhere

    explicit TPasScript(bool echo = false, std::shared_ptr<TNSPasHost> host = nullptr)
        : TPasScript(echo, std::make_shared<TNSPasLanguage>(std::move(host)), TConsoleStyle::Pascal) {}
    // Another language's script with the same console and exception classes.
    TPasScript(bool echo, std::shared_ptr<INSLanguage> language, TConsoleStyle style)
        : Console(MakeCom<TPasConsole>(echo, style)), VM(std::make_unique<TNSVirtMachine>(std::move(language))) {
        VM->FOnVarToException = [](TNSVirtMachine&, const Variant& v, std::exception_ptr& e) {
            if (auto* x = ObjectOf<TPasExc>(v)) e = std::make_exception_ptr(EPasScript(x->Cls, x->Msg));
        };
        VM->FOnExceptionToVar = [](TNSVirtMachine&, std::exception_ptr e, Variant& out) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                out = Variant(static_cast<IDispatch*>(MakeCom<TPasExc>(ExceptionClassName(x), x.what()).Get()));
            }
        };
        VM->FOnExceptionIsTest = [](TNSVirtMachine&, std::exception_ptr e, const Variant& type, bool& r) {
            auto* cls = ObjectOf<TPasExcClass>(type);
            if (!cls) return;
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                r = PasClassIs(ExceptionClassName(x), cls->Name);
            }
        };
        VM->FOnIsTest = [](TNSVirtMachine&, const Variant& obj, const Variant& type, bool& r) {
            auto* x = ObjectOf<TPasExc>(obj);
            auto* cls = ObjectOf<TPasExcClass>(type);
            r = x && cls && PasClassIs(x->Cls, cls->Name);
        };
        VM->FOnFormatException = [this](TNSVirtMachine&, int line, int col, std::exception_ptr e) {
            if (e == reported_) return;  // the innermost frame reported it first
            reported_ = e;
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                if (line < 0) {  // no statement of the text holds the place (the global code's end)
                    ErrorLine = std::string("Error: ") + x.what();
                    return;
                }
                Line = line + 1;
                Col = col;
                ErrorLine = "Line: " + std::to_string(line + 1) + ", Char: " + std::to_string(col) + ": " + x.what();
            }
        };
    }

    // Compiles, adds the host objects and runs the global code; false (ErrorLine set) on an error.
    // Runs after the compile, before the global code (a debugger's breakpoints).
    std::function<void()> BeforeOpen;

    bool Run(const WideString& source, TNSVMDebugger* debugger = nullptr) {
        ErrorLine.clear();
        Error = nullptr;
        Line = Col = -1;
        reported_ = nullptr;
        try {
            VM->Initialize(source);
            VM->AddExternObject(Console.Get(), u"Console", true);
            for (const char* cls : kPasExceptionClasses)
                VM->AddExternObject(MakeCom<TPasExcClass>(cls).Get(), WideString::FromUtf8(cls), false);
            if (BeforeOpen) BeforeOpen();
            VM->Open(debugger);
        } catch (const std::exception& x) {
            Error = std::current_exception();
            if (!reported_) ErrorLine = std::string("Error: ") + x.what();
            return false;
        }
        ErrorLine.clear();
        return true;
    }
    bool Run(const char* utf8, TNSVMDebugger* debugger = nullptr) { return Run(WideString::FromUtf8(utf8), debugger); }
    bool Run(const std::string& utf8) { return Run(WideString::FromUtf8(utf8)); }

private:
    std::exception_ptr reported_;
};

}  // namespace nc::test
