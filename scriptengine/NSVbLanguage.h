#pragma once
// TNSVbLanguage: the VB-like language as the byte-code machine uses it: its parser, its built-in
// functions and constants (one TVbIntrinsic class each, in nc::vb), and its texts for values
// ("Empty", "Nothing", "Null", strings in double quotes).
//
// The built-ins that would open windows, read the clock or reach the platform's object registry go
// through the host's hooks: MsgBox and InputBox never block a script (without a hook MsgBox answers
// 0 and InputBox Empty), CreateObject and GetObject fail with "Invalid class string" without a
// hook, and Now, Date, Time, Timer and date constants without a year read the host's clock (the
// system's local time without one). Day and month names, the first day of the week, date parsing
// and comparison without regard to case follow the process's format settings; Chr and Asc use the
// ANSI code page (Windows-1252). Built-ins run on whichever thread runs the script and keep no state
// of their own but the thread's random generator.
#include <functional>
#include <memory>

#include "platform/DateTime.h"
#include "scriptengine/NSByteCode.h"

namespace nc {

// The buttons and the icon of a message box, as the buttons argument of MsgBox encodes them.
enum TVbMsgBoxButtons : uint8_t { mbOK, mbOKCancel, mbAbortRetryIgnore, mbYesNoCancel, mbYesNo, mbRetryCancel };
enum TVbMsgBoxIcon : uint8_t { miInformation, miError, miQuestion, miWarning };

struct TNSVbHost {
    // The button pressed: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No; anything else
    // counts as a dialog closed otherwise (0).
    std::function<int(const WideString& prompt, TVbMsgBoxButtons buttons, TVbMsgBoxIcon icon, const WideString& title)>
        MsgBox;
    // False when cancelled; value holds the default text on the way in.
    std::function<bool(const WideString& prompt, const WideString& title, WideString& value)> InputBox;
    // active: the running object of that identifier (GetObject) rather than a new one (CreateObject).
    std::function<ComPtr<IDispatch>(const WideString& progId, bool active)> CreateObject;
    // The local date and time.
    std::function<TDateTime()> Now;
    TDateTime Clock() const { return Now ? Now() : NowLocal(); }
};

enum TVbIntrinsicKind : uint8_t { vkProcedure, vkFunction, vkConstant };

class TVbIntrinsic : public TIntrinsic {
public:
    TVbIntrinsic(int name, WideString strName, TVbIntrinsicKind kind, int argsCount)
        : TIntrinsic(name, std::move(strName)), FKind(kind), FArgsCount(argsCount) {}
    // Checks the call's brackets, use of the result and argument count, then evaluates. A function
    // takes its arguments with or without round brackets; a constant takes no brackets.
    void Execute(TNSVMBase* vm, TNSCall* call, Variant* args, Variant& result) override;
    virtual void Evaluate(TNSCall* call, Variant* args, Variant& result) = 0;

    TVbIntrinsicKind FKind;
    int FArgsCount;  // -1: the built-in checks the count itself
    std::shared_ptr<TNSVbHost> FHost;

protected:
    void CheckCall(const TNSCall* call) const;
};

class TNSVbLanguage : public INSLanguage {
public:
    explicit TNSVbLanguage(std::shared_ptr<TNSVbHost> host = nullptr)
        : host_(host ? std::move(host) : std::make_shared<TNSVbHost>()) {}
    std::unique_ptr<INSParserBase> CreateParser(INSParserCallbacks* callbacks) override;
    void EnumIntrinsics(TEnumProc proc, void* data) override;
    WideString GetUnassignedText() override { return u"Empty"; }
    WideString GetNilText() override { return u"Nothing"; }
    WideString GetNullText() override { return u"Null"; }
    WideString QuoteString(const WideString& text) override;

private:
    std::shared_ptr<TNSVbHost> host_;
};

}  // namespace nc
