// The script control with the native wrappers, as a host runs scripts: references to a script's
// procedures (GetRef, @P) that other code calls, units published under their names, `is`, `New` and
// exception handlers that test a native class, native components handed over by their owner, and
// native events hooked to script procedures by the host or by the script.
#include <gtest/gtest.h>

#include <functional>

#include "platform/automation/AutomationErrors.h"
#include "scriptengine/NSNativeRunner.h"
#include "tests/scriptengine/PasSupport.h"
#include "tests/scriptengine/WrapperFixtures.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

// Runs scripts through a real script control and compares what they write, or the error that
// escapes, with expected text. Control sets language, source and console but does not open the
// script, so a test can still add units or components before Open. callDefault plays an outside
// caller holding a reference to a script procedure, while TButton, its wrapper and RegisterButton
// supply native events that either side can hook. Several tests destroy the control while such
// references, units or hooks are still held and then use them, because hosts may let go in any
// order.
struct Control {
    std::unique_ptr<TNSScriptControl> c = std::make_unique<TNSScriptControl>();
    ComPtr<test::TPasConsole> console;
    Control(const char* source, TNSScriptLanguage language) {
        // Every language other than slPascal gets the Vb style, slNativeVb included. The expected
        // texts differ accordingly: the Pascal cases expect TRUE and FALSE, the VBScript ones True
        // and False.
        console = MakeCom<test::TPasConsole>(
            false, language == slPascal ? test::TConsoleStyle::Pascal : test::TConsoleStyle::Vb);
        c->SetLanguage(language);
        c->SetSource(WideString::FromUtf8(source));
        // Scripts write to the same object that the fixture holds in its own ComPtr, so the output
        // can still be read after c has been reset.
        c->AddObject(u"Console", Variant(static_cast<IDispatch*>(console.Get())), true);
    }
};

// Without a line break find returns npos and substr keeps the whole message, so errors that carry
// no position pass through unchanged. An empty result stands for nothing having been thrown.
std::string raised(const std::function<void()>& f) {
    const std::string m = test::raised(f);
    return m.substr(0, m.find("\r\n"));  // without the source position
}

// Calls an automation object's default member as a host does.
Variant callDefault(const Variant& obj, std::vector<Variant> args, uint16_t flags = DISPATCH_METHOD) {
    // DISPPARAMS lists arguments last first, so {a, b} has to be handed over as {b, a}. params
    // only points into this vector, which therefore must live until Invoke has returned.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
    Variant result;
    EXCEPINFO info;
    HRESULT hr = obj.VDispatch->Invoke(DISPID_VALUE, IID_NULL, 0, flags, &params, &result, &info, nullptr);
    // Only DISP_E_EXCEPTION comes with a description in info. Any other failure code is raised
    // with the fixed text "failed", so a test that expects a real message also proves that the
    // callee filled in EXCEPINFO.
    if (Failed(hr)) throw EOleSysError(hr == DISP_E_EXCEPTION ? info.bstrDescription.ToUtf8() : "failed", hr);
    return result;
}

// Each case defines Twice and a Ref that returns a reference to it. Only the first also calls the
// reference from inside the script, where f(21) gives 42; it asks for "twice" in lower case, so
// the lookup must ignore case.
TEST(ScriptControlWrappers, GetRefAndAtGiveReferencesThatCallTheScriptsProcedure) {
    struct Case {
        TNSScriptLanguage language;
        const char* source;
        const char* output;
    } const cases[] = {
        {slVBScript,
         "Function Twice(x)\n  Twice = x * 2\nEnd Function\n"
         "Function Ref()\n  Dim f\n  Set f = GetRef(\"twice\")\n"
         "  Console.WriteLn IsObject(f), \" \", f(21)\n  Set Ref = f\nEnd Function\n",
         "True 42\n"},
        {slNativeVb, "Function Twice(x)\n  Twice = x * 2\nEnd Function\nFunction Ref()\n  Ref = GetRef(\"Twice\")\nEnd Function\n",
         ""},
        {slPascal, "function Twice(x);\nbegin\n  Result := x * 2;\nend;\nfunction Ref;\nbegin\n  Result := @Twice;\nend;\n", ""},
    };
    for (const Case& k : cases) {
        Control s(k.source, k.language);
        s.c->Open(true);
        Variant ref = s.c->RunProc(u"Ref");
        // This has to stop the test on failure, because callDefault uses VDispatch without looking
        // at the variant's type.
        ASSERT_EQ(ref.VType, VT_DISPATCH) << k.source;
        EXPECT_EQ(s.console->Output, k.output);
        EXPECT_EQ(VarToInt32(callDefault(ref, {Variant(5)})), 10);
        // Automation callers that want a call's value may set both flags at once. The reference
        // must still run the procedure then, giving 6 * 2 = 12, and not treat the request as a
        // plain property read.
        EXPECT_EQ(VarToInt32(callDefault(ref, {Variant(6)}, DISPATCH_METHOD | DISPATCH_PROPERTYGET)), 12);
        // The reference outlives its script: calling it then is a clear error, not a crash.
        s.c.reset();
        EXPECT_EQ(raised([&] { callDefault(ref, {Variant(1)}); }), "Object has been destroyed.");
    }
}

// The script names MaxInt and clGreen bare but reaches Pi and clBlue through their units, so one
// line of output covers both forms. Round(System.Pi * 100) is 314, and the two colours print as 2
// and 5.
TEST(ScriptControlWrappers, UnitsArePublishedUnderTheirNamesWithOneInstancePerControl) {
    test::RegisterFixtures();
    Control s("procedure Main;\nbegin\n  Console.WriteLn(Round(System.Pi * 100), ' ', MaxInt, ' ', clGreen, ' ',"
              " Fixtures.clBlue);\nend;\n",
              slPascal);
    s.c->AddAllUnits(true);
    s.c->AddUnit(test::TFixtures_sw::Class(), true);
    // Instances are compared by address: asking one control twice gives the same object, while a
    // second control that is alive at the same time has its own.
    EXPECT_EQ(s.c->GetUnitInstance(System_sw::Class()).Get(), s.c->GetUnitInstance(System_sw::Class()).Get());
    TNSScriptControl other;
    EXPECT_NE(other.GetUnitInstance(System_sw::Class()).Get(), s.c->GetUnitInstance(System_sw::Class()).Get());
    // System was already published by AddAllUnits above, so the explicit AddUnit finds its name
    // taken.
    EXPECT_EQ(raised([&] { s.c->AddUnit(System_sw::Class(), false); }), "Object or value named 'System' already exists.");
    s.c->Open(true);
    s.c->RunProc(u"Main");
    EXPECT_EQ(s.console->Output, "314 2147483647 2 5\n");

    // A unit instance kept past its control no longer reaches it.
    Variant unit(s.c->GetUnitInstance(System_sw::Class()).Get());
    s.c.reset();
    const char16_t* names[] = {u"EventMake"};
    DISPID id = 0;
    // Looking up a member's name needs no control and still succeeds after the reset. Only the
    // call to EventMake, which has to reach the script, fails.
    ASSERT_TRUE(Succeeded(unit.VDispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id)));
    Variant arg(u"Main");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    Variant result;
    EXCEPINFO info;
    // The failure must come back as a return code with its text in info, as automation callers
    // expect, and not as a C++ exception leaving Invoke.
    EXPECT_EQ(unit.VDispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(info.bstrDescription.ToUtf8(), "Object has been destroyed.");
}

// Handlers are tried in order: a raised TPair passes the TThing handler and is taken by the TPair
// one, and a division by zero arrives as EDivByZero, which the TObject handler takes. Raising that
// same E again is refused, which ends the first case. In the VBScript case TPair(4, 5) sums to 9,
// while TPair(1) fails on its argument count and is reported under the name New.
TEST(ScriptControlWrappers, IsNewAndExceptionHandlersTestNativeClasses) {
    test::RegisterFixtures();
    struct Case {
        TNSScriptLanguage language;
        const char* source;
        const char* output;
        const char* error;
    } const cases[] = {
        {slPascal,
         "procedure Main;\nvar o, p;\nbegin\n  o := TObject.Create;\n  p := TPair.Create(2, 3);\n"
         "  Console.WriteLn(o is TObject, ' ', o is TThing, ' ', p is TObject, ' ', p.Sum);\n"
         "  try\n    raise p;\n  except\n    on E: TThing do Console.WriteLn('wrong');\n"
         "    on E: TPair do Console.WriteLn('raised ', E.ClassName, ' ', E.Sum);\n  end;\n"
         "  try\n    o := 1 div 0;\n  except\n    on E: TThing do Console.WriteLn('wrong');\n"
         "    on E: TObject do begin\n      Console.WriteLn('platform ', E.ClassName);\n      raise E;\n    end;\n"
         "  end;\nend;\n",
         "TRUE FALSE TRUE 5\nraised TPair 5\nplatform EDivByZero\n", "Cannot raise locked exception"},
        {slPascal, "procedure Main;\nbegin\n  raise 'text';\nend;\n", "", "Cannot raise nil exception"},
        {slVBScript,
         "Sub Main\n  Dim p\n  Set p = New TPair(4, 5)\n  Console.WriteLn TypeOf p Is TPair, \" \", TypeOf p Is TThing, \" \", p.Sum\n"
         "  Try\n    p = 1 \\ 0\n  Catch e As TThing\n    Console.WriteLn \"wrong\"\n"
         "  Catch e As TObject\n    Console.WriteLn e.ClassName\n  End Try\n"
         "  Set p = New TPair(1)\nEnd Sub\n",
         "True False 9\nEDivByZero\n", "Wrong argument count. Method or property called: New"},
        {slVBScript, "Sub Main\n  Dim b\n  Set b = New TBare\nEnd Sub\n", "", "No constructor found."},
    };
    for (const Case& k : cases) {
        Control s(k.source, k.language);
        s.c->AddAllUnits(true);
        s.c->AddUnit(test::TFixtures_sw::Class(), true);
        s.c->Open(true);
        // Every case is meant to end in an error. The console is read afterwards to show how far
        // the script came before it.
        EXPECT_EQ(raised([&] { s.c->RunProc(u"Main"); }), k.error) << k.source;
        EXPECT_EQ(s.console->Output, k.output) << k.source;
    }
}

// A native component with two events: OnClick of a method type that has a wrapper, OnHover of one
// that has none.
const TNSEventTypeInfo kNotifyEvent{"TNotifyEvent"};
const TNSEventTypeInfo kHoverEvent{"THoverEvent"};

class TButton : public TComponent {
    NC_NATIVE_CLASS(TButton, TComponent)
public:
    explicit TButton(TComponent* owner = nullptr) : TComponent(owner) {}
    // An unhooked event is an empty TNSMethod, which tests false; Click and the tests rely on
    // that.
    TNSMethod OnClick, OnHover;
    void Click() {
        if (!OnClick) return;
        // This becomes the script's Sender. The native object is wrapped so that the script can
        // read Sender.ClassName.
        Variant args[] = {ObjectToVar(this)};
        OnClick(args);
    }
};

// The static gives a single wrapper object, built on first use, which the property accessor, the
// member table, the registration and the tests' GetEventHandler calls all refer to.
const TNSEventWrapperClass& NotifyEventWrapper() {
    static const TNSEventWrapperClass c("TNotifyEvent_sw", kNotifyEvent);
    return c;
}

// Serves both directions of the property. Button2.OnClick := Button1.OnClick in a script first
// comes here with isGet set for Button1, then without it for Button2, carrying the value just
// read.
Variant ButtonOnClick(TNSInvokeTarget& t, Variant* a, int n, bool isGet) {
    auto* b = dynamic_cast<TButton*>(t.Object);
    // The cast gives null for an object of another class. VarCastError must not return, since b is
    // used right after.
    if (!b) VarCastError();
    if (isGet) return MethodToVar(b->OnClick, NotifyEventWrapper());
    // The assigned value is the last argument, and Deref follows it if it was passed by reference.
    // Assigning nil leaves an empty method, which unhooks the event.
    b->OnClick = VarToMethod(a[n - 1].Deref(), NotifyEventWrapper());
    return {};
}

// Presents TButton to scripts with TObject_sw as its parent wrapper. AddMembers contributes
// OnClick alone, so ClassName comes from the parent and OnHover stays out of a script's reach.
class TButton_sw : public TObject_sw {
public:
    static const TButton_sw& Class() {
        static const TButton_sw c("TButton_sw", &TObject_sw::Class(), &TButton::StaticClass());
        return c;
    }
    void AddMembers(TNSClassWrapperData& d) const override {
        d.AddProperty(u"OnClick", &ButtonOnClick, &NotifyEventWrapper(), true, true, 0, false, false);
    }

protected:
    using TObject_sw::TObject_sw;
};

// Each test that needs the button may call this: the initializer of done runs once per process, so
// nothing is registered twice.
void RegisterButton() {
    static const bool done = [] {
        // The setter casts without a check. That holds because the property is registered for
        // TButton's class below.
        static const TNSEventPropInfo onClick{"OnClick", &kNotifyEvent, [](TObject& o, TNSMethod m) {
                                                  static_cast<TButton&>(o).OnClick = std::move(m);
                                              }};
        // OnHover is registered as a property, but no wrapper is registered for its event type.
        // HookEvent can therefore find it and must still refuse it.
        static const TNSEventPropInfo onHover{"OnHover", &kHoverEvent, [](TObject& o, TNSMethod m) {
                                                  static_cast<TButton&>(o).OnHover = std::move(m);
                                              }};
        RegisterEventProperty(TButton::StaticClass(), onClick);
        RegisterEventProperty(TButton::StaticClass(), onHover);
        RegisterEventWrapper(NotifyEventWrapper());
        RegisterClassWrapper(TButton_sw::Class());
        return true;
    }();
    (void)done;
}

// Share has to copy Button1's handler before setting it to nil, or there would be nothing left to
// hand on. The script also opens where no Button1 or Button2 has been added, as long as Main and
// Share are not run.
const char* kClickScript =
    "var Clicks;\n"
    "procedure Clicked(Sender);\nbegin\n  Clicks := Clicks + 1;\n  Console.WriteLn('clicked ', Sender.ClassName);\nend;\n"
    "procedure Main;\nbegin\n  Clicks := 0;\n  Button1.OnClick := @Clicked;\nend;\n"
    "procedure Share;\nbegin\n  Button2.OnClick := Button1.OnClick;\n  Button1.OnClick := nil;\nend;\n";

TEST(ScriptControlWrappers, AScriptHooksANativeEventOfAComponentItsHostHandedOver) {
    RegisterButton();
    // Locals are destroyed in reverse order, so the control goes before the components it refers
    // to, and the owner outlives its buttons.
    TComponent form;
    TButton button(&form), unnamed(&form), other(&form);
    button.Name = "Button1";
    other.Name = "Button2";
    Control s(kClickScript, slPascal);
    // The components' names become the names the script uses, so they have to be set before this
    // call.
    s.c->AddChildren(form, false);
    EXPECT_EQ(s.c->NamedItems().size(), 3u) << "the console and two buttons; a component without a name is left out";
    s.c->Open(true);
    s.c->RunProc(u"Main");
    button.Click();
    button.Click();
    EXPECT_EQ(s.console->Output, "clicked TButton\nclicked TButton\n");
    EXPECT_EQ(VarToInt32(s.c->ReadVar(u"Clicks")), 2);
    EXPECT_FALSE(unnamed.OnClick);
    // One object's handler handed to another by the script.
    s.c->RunProc(u"Share");
    // Only Button2 is hooked now: the first click does nothing and the second counts one, 2 + 1 =
    // 3.
    button.Click();
    other.Click();
    EXPECT_EQ(VarToInt32(s.c->ReadVar(u"Clicks")), 3);
    EXPECT_FALSE(button.OnClick);
}

TEST(ScriptControlWrappers, TheHostHooksNativeEventsToProcedures) {
    RegisterButton();
    TButton button;
    Control s(kClickScript, slPascal);
    s.c->Open(true);
    // Main is not run here, so the host supplies the starting value that Clicked adds to.
    s.c->WriteVar(u"Clicks", Variant(0));
    s.c->HookEvent(button, u"onclick", u"Clicked");
    button.Click();
    EXPECT_EQ(s.console->Output, "clicked TButton\n");

    // One handler per procedure and event type, names compared without regard to case.
    TNSScriptEventHandler& h = s.c->GetEventHandler(u"CLICKED", NotifyEventWrapper());
    EXPECT_EQ(&h, &s.c->GetEventHandler(u"Clicked", NotifyEventWrapper()));
    // HookEvent had already made the handler for Clicked. Both lookups return that one, so the
    // count stays at 1.
    EXPECT_EQ(s.c->ScriptLink()->EventHandlerCount(), 1u);

    EXPECT_EQ(raised([&] { s.c->HookEvent(button, u"OnPress", u"Clicked"); }), "Property not found: OnPress");
    // Here the property exists but its event type has no wrapper, hence a different error from
    // OnPress. A failed hook must leave the event unset.
    EXPECT_EQ(raised([&] { s.c->HookEvent(button, u"OnHover", u"Clicked"); }),
              "Event type THoverEvent is not registered.");
    EXPECT_FALSE(button.OnHover);

    // Freed handlers leave the event inert, whether cleared, closed or gone with their control.
    s.c->ClearEventHandlers();
    EXPECT_EQ(s.c->ScriptLink()->EventHandlerCount(), 0u);
    // The host has not touched button.OnClick, so the click still goes through it. The output
    // staying at one line shows that no procedure ran.
    button.Click();
    EXPECT_EQ(s.console->Output, "clicked TButton\n");
    s.c->HookEvent(button, u"OnClick", u"Clicked");
    s.c->SetActive(false);  // closing clears the handlers too
    button.Click();
    EXPECT_EQ(s.console->Output, "clicked TButton\n");
    s.c->SetActive(true);
    // Opening again does not bring handlers back. The event is hooked anew so that the control has
    // a live handler to free when it is reset.
    s.c->HookEvent(button, u"OnClick", u"Clicked");
    auto console = s.console;
    s.c.reset();  // the control frees its handlers as it goes
    // An empty text means that Click returned normally. A stale event hook is silent, unlike a
    // stale procedure reference, which raises "Object has been destroyed."
    EXPECT_EQ(raised([&] { button.Click(); }), "");
    EXPECT_EQ(console->Output, "clicked TButton\n");
}

TEST(ScriptControlWrappers, AHostMemberAnswersWithItsBareCodeWhenItAsksTo) {
    // Static, because the local class below may use a static variable of the enclosing function
    // but not an automatic one.
    static const TNSDispWrapperClass cls("TIgnoring", nullptr);
    struct TIgnoring : TNSDispWrapper {
        TIgnoring() : TNSDispWrapper(cls) {}
        const TNSAbstractDispInfo& GetDispInfo() const override {
            static TNSDispInfo* info = [] {
                auto* i = new TNSDispInfo;
                i->Add(u"Ask", 0, nullptr, DISPATCH_METHOD, 0, nullptr);
                return i;
            }();
            return *info;
        }
        // The exception carries both a text and a code. Invoke must return the code itself, not
        // DISP_E_EXCEPTION, and drop the text.
        void InvokeItem(const TNSInvokeItem&, Variant*, Variant&, bool, int) override {
            throw TNSComExceptionIgnore("not for this engine", DISP_E_UNKNOWNNAME);
        }
    };
    ComPtr<TIgnoring> w(new TIgnoring);
    DISPPARAMS none{};
    EXCEPINFO info;
    // Ask is the only member in the table and has the number 1.
    EXPECT_EQ(w->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &info, nullptr), DISP_E_UNKNOWNNAME);
    EXPECT_TRUE(info.bstrDescription.IsEmpty()) << "nothing is reported as an error";
}

}  // namespace
}  // namespace nc
