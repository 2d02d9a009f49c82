#pragma once
// TNSPasLanguage: the Pascal-like language as the byte-code machine uses it: its parser, its
// built-in routines and constants (one TPasIntrinsic class each), and its texts for values.
//
// The routines that would open windows or reach the platform's object registry (ShowMessage,
// InputQuery, Beep, CreateOleObject, GetActiveOleObject) go through the host's hooks; without a
// hook ShowMessage and Beep do nothing, InputQuery answers False and the object routines fail with
// "Invalid class string".
#include <functional>
#include <memory>

#include "scriptengine/NSByteCode.h"

namespace nc {

struct TNSPasHost {
    std::function<void(const WideString& text)> ShowMessage;
    std::function<bool(const WideString& caption, const WideString& prompt, WideString& value)> InputQuery;
    std::function<void()> Beep;
    // active: the running object of that identifier (GetActiveOleObject) rather than a new one.
    std::function<ComPtr<IDispatch>(const WideString& progId, bool active)> CreateObject;
};

enum TPasIntrinsicKind : uint8_t { bokProcedure, bokFunction, bokConstant };

class TPasIntrinsic : public TIntrinsic {
public:
    TPasIntrinsic(int name, WideString strName, TPasIntrinsicKind kind, int argsCount)
        : TIntrinsic(name, std::move(strName)), FKind(kind), FArgsCount(argsCount) {}
    // Checks the call's brackets, use of the result and argument count, then evaluates.
    void Execute(TNSVMBase* vm, TNSCall* call, Variant* args, Variant& result) override;
    virtual void Evaluate(TNSCall* call, Variant* args, Variant& result) = 0;

    TPasIntrinsicKind FKind;
    int FArgsCount;  // -1: the routine checks the count itself
    std::shared_ptr<TNSPasHost> FHost;
};

class TNSPasLanguage : public INSLanguage {
public:
    explicit TNSPasLanguage(std::shared_ptr<TNSPasHost> host = nullptr)
        : host_(host ? std::move(host) : std::make_shared<TNSPasHost>()) {}
    std::unique_ptr<INSParserBase> CreateParser(INSParserCallbacks* callbacks) override;
    void EnumIntrinsics(TEnumProc proc, void* data) override;
    WideString GetUnassignedText() override { return u"Unassigned"; }
    WideString GetNilText() override { return u"nil"; }
    WideString GetNullText() override { return u"Null"; }
    WideString QuoteString(const WideString& text) override;

private:
    std::shared_ptr<TNSPasHost> host_;
};

// The language's Format: Delphi's specifiers %[index:][-][width][.precision](d u e f g n m p s x) and %%.
WideString NSPasFormat(std::u16string_view format, const Variant* args, int argCount);
// A number by a picture of 0 # . , E+ E- and quoted text, with up to three sections (;).
WideString NSPasFormatFloat(std::u16string_view picture, double value);

}  // namespace nc
