#pragma once
// A host for VB-like scripts in tests, the command-line runner and the benchmark, over the Pascal
// one: the same Console (Booleans as True and False, Null and Nothing by name) and exception
// classes, plus what the language asks of a host. `New EConvertError("text")` makes an exception
// object, `TypeOf e Is Exception` tests its class, GetRef("Name") gives an object whose default
// member calls the procedure, and MsgBox and InputBox take their answers from a list.
#include <deque>
#include <optional>
#include <string>

#include "scriptengine/NSVbLanguage.h"
#include "tests/scriptengine/PasSupport.h"

namespace nc::test {

inline constexpr GUID kIID_IVbProcRef{0x5E1F3A13, 0x2B4C, 0x4D6E, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

// A script procedure as a value: its default member runs it with the arguments given.
class TVbProcRef : public TDispatchObject {
public:
    TVbProcRef(TNSVirtMachine& vm, WideString name) : TDispatchObject(Table()), vm_(vm), name_(std::move(name)) {}
    void Call(TDispCall& call) {
        std::vector<Variant> args;
        for (uint32_t i = 0; i < call.ArgCount(); ++i) args.push_back(call.Arg(i));
        Variant r = vm_.RunProc(name_, args);
        if (call.ResultWanted()) call.Result() = std::move(r);
    }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_IVbProcRef, {
                                                           DispMethod<&TVbProcRef::Call>("Call", DISPID_VALUE),
                                                           DispGet<&TVbProcRef::Call>("Call", DISPID_VALUE),
                                                       });
        return t;
    }

private:
    TNSVirtMachine& vm_;  // the machine outlives what its script holds
    WideString name_;
};

// Names of the message box's buttons and icons, as the runner prints them.
inline const char* VbButtonsName(TVbMsgBoxButtons b) {
    static const char* const names[] = {"OK", "OKCancel", "AbortRetryIgnore", "YesNoCancel", "YesNo", "RetryCancel"};
    return names[b];
}
inline const char* VbIconName(TVbMsgBoxIcon i) {
    static const char* const names[] = {"Information", "Error", "Question", "Warning"};
    return names[i];
}

struct TVbScript : TPasScript {
    std::shared_ptr<TNSVbHost> Host;
    // What MsgBox and InputBox answer, in order; an empty optional cancels (MsgBox: closed, 0).
    // When the list runs out, MsgBox answers 0 and InputBox cancels, as without a user.
    std::deque<std::optional<std::string>> Answers;
    // Every dialog as the hook received it: [MsgBox] "prompt" YesNo Question "title".
    std::vector<std::string> Dialogs;

    explicit TVbScript(bool echo = false, std::shared_ptr<TNSVbHost> host = nullptr)
        : TVbScript(echo, host ? std::move(host) : std::make_shared<TNSVbHost>(), 0) {}

private:
    TVbScript(bool echo, std::shared_ptr<TNSVbHost> host, int)
        : TPasScript(echo, std::make_shared<TNSVbLanguage>(host), TConsoleStyle::Vb), Host(std::move(host)) {
        const bool echoDialogs = echo;
        if (!Host->MsgBox)
            Host->MsgBox = [this, echoDialogs](const WideString& prompt, TVbMsgBoxButtons b, TVbMsgBoxIcon i,
                                               const WideString& title) {
                Dialog("[MsgBox] \"" + prompt.ToUtf8() + "\" " + VbButtonsName(b) + " " + VbIconName(i) + " \"" +
                           title.ToUtf8() + "\"",
                       echoDialogs);
                std::optional<std::string> a = Next();
                return a ? std::atoi(a->c_str()) : 0;
            };
        if (!Host->InputBox)
            Host->InputBox = [this, echoDialogs](const WideString& prompt, const WideString& title, WideString& value) {
                Dialog("[InputBox] \"" + prompt.ToUtf8() + "\" \"" + title.ToUtf8() + "\" \"" + value.ToUtf8() + "\"",
                       echoDialogs);
                std::optional<std::string> a = Next();
                if (a) value = WideString::FromUtf8(*a);
                return a.has_value();
            };
        VM->FOnNew = [](TNSVirtMachine&, const Variant& type, Variant* args, int argCount, Variant& result) {
            auto* cls = ObjectOf<TPasExcClass>(type);
            if (!cls) ENSVMRuntime::RaiseError(retTypeMismatch);
            std::string message = argCount > 0 ? VarToUtf8(args[0].Deref()) : std::string();
            result = Variant(static_cast<IDispatch*>(MakeCom<TPasExc>(cls->Name, message).Get()));
        };
        VM->FOnEventMake = [](TNSVirtMachine& vm, const WideString& name, Variant& result) {
            auto* g = vm.ScriptGlobals().Find(NameTable().GetNameIndex(name.View(), false));
            if (!g || static_cast<TNSGlobalObject*>(g)->GetGlobalObjType() != gtProcedure)
                ENSVMRuntime::RaiseError(retUndeclaredId, name);
            result = Variant(static_cast<IDispatch*>(MakeCom<TVbProcRef>(vm, name).Get()));
        };
    }

    std::optional<std::string> Next() {
        if (Answers.empty()) return std::nullopt;
        std::optional<std::string> a = std::move(Answers.front());
        Answers.pop_front();
        return a;
    }
    void Dialog(std::string line, bool echo) {
        if (echo) std::printf("%s\n", line.c_str());
        Dialogs.push_back(std::move(line));
    }
};

}  // namespace nc::test
