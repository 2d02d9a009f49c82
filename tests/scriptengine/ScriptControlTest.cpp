// The script control and the native runner: states, named items and values, the values holder as an
// automation object, source positions of errors through one script and through two, and the
// preparation that fails without leaving a runner behind. Host objects are the test console.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "platform/automation/AutomationErrors.h"
#include "scriptengine/NSNativeRunner.h"
#include "scriptengine/NSScriptDebugger.h"
#include "tests/scriptengine/PasSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestThread.h"

namespace nc {
namespace {

// Bundles a control with a console whose Output a test can read, so a case needs little more than
// its source text. The control is left inactive, and each test takes it through Prepare and Open
// itself.
struct Control {
    TNSScriptControl c;
    ComPtr<test::TPasConsole> console = MakeCom<test::TPasConsole>(false);
    // The source is UTF-8. Passing false for withConsole leaves the name Console unknown to the
    // control, so a test can add it later, in another state.
    explicit Control(const char* source, TNSScriptLanguage language = slPascal, bool withConsole = true) {
        c.SetLanguage(language);
        c.SetSource(WideString::FromUtf8(source));
        if (withConsole) c.AddObject(u"Console", Variant(static_cast<IDispatch*>(console.Get())), true);
    }
};

using test::raised;

// Gives the error code of an EOleSysError raised by f. S_OK stands both for no exception and for
// one of another type, so a comparison with a failure code such as E_FAIL fails in either case.
// The message is checked apart, through raised.
HRESULT oleCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const EOleSysError& e) {
        return e.ErrorCode();
    } catch (...) {
        return S_OK;
    }
    return S_OK;
}

// Adding the suffix to an empty message yields the suffix alone, which tests append to the plain
// error text to build the whole expected message. Lines count from 0.
std::string suffixOf(const TNSScriptControl& c, int line, int pos) {
    return TNSScriptControl::AddSourceSuffix("", c.Identity(), line, pos).substr(0);
}

// Main reads Limit, which the script does not declare, so a test that runs Main must add that
// value first. The global block sets Total to 5, which shows that Open has run it.
const char* kScript =
    "var Total;\n"
    "procedure Main;\n"
    "begin\n"
    "  Console.WriteLn('main ', Limit);\n"
    "end;\n"
    "function Twice(x);\n"
    "begin\n"
    "  Result := 2 * x;\n"
    "end;\n"
    "begin\n"
    "  Total := 5;\n"
    "end;\n";

// Tries 16 operations in each of three states, 48 controls in all, against a table of where each
// may be called. An operation missing from the table would go untested, so a new one needs an
// enumerator, a row and a case in the switch.
TEST(ScriptControl, EachOperationAnswersOnlyInItsStates) {
    enum Op { SetSource, SetLanguage, Prepare, Open, RunProc, ReadVar, WriteVar, Eval, Exec, CodeObject, PrepareExpr,
              RemoveObject, ClearObjects, AddValue, AddUnits, ClearHandlers };
    struct Case {
        Op op;
        bool inactive, prepared, active;
    } const cases[] = {
        {SetSource, true, false, false},   {SetLanguage, true, false, false}, {Prepare, true, false, false},
        {Open, true, true, false},         {RunProc, false, false, true},     {ReadVar, false, false, true},
        {WriteVar, false, false, true},    {Eval, false, false, true},        {Exec, false, false, true},
        {CodeObject, false, true, true},   {PrepareExpr, false, true, true},  {RemoveObject, true, false, false},
        {ClearObjects, true, false, false}, {AddValue, true, true, true},    {AddUnits, true, true, true},
        {ClearHandlers, true, true, true},
    };
    for (const Case& k : cases) {
        // Each pair of operation and state gets a new control, because operations such as Prepare
        // and Open change the state and would spoil the next check.
        for (TNSScriptControlState state : {ssInactive, ssPrepared, ssActive}) {
            Control s(kScript);
            // Main and RemoveObject both need Limit. Without it an allowed RunProc would raise for
            // a reason that has nothing to do with the state.
            s.c.AddOrSetValue(u"Limit", Variant(3));
            if (state != ssInactive) s.c.Prepare();
            if (state == ssActive) s.c.Open(true);
            ASSERT_EQ(s.c.State(), state);
            std::function<void()> f;
            switch (k.op) {
            case SetSource: f = [&] { s.c.SetSource(u"begin end;"); }; break;
            case SetLanguage: f = [&] { s.c.SetLanguage(slPascal); }; break;
            case Prepare: f = [&] { s.c.Prepare(); }; break;
            case Open: f = [&] { s.c.Open(true); }; break;
            case RunProc: f = [&] { s.c.RunProc(u"Main"); }; break;
            case ReadVar: f = [&] { s.c.ReadVar(u"Total"); }; break;
            case WriteVar: f = [&] { s.c.WriteVar(u"Total", Variant(1)); }; break;
            case Eval: f = [&] { s.c.Eval(u"Twice(4)"); }; break;
            case Exec: f = [&] { s.c.ExecuteStatement(u"Total := 1"); }; break;
            case CodeObject: f = [&] { s.c.GetCodeObject(); }; break;
            case PrepareExpr: f = [&] { s.c.PrepareExpr(u"Total + 1"); }; break;
            case RemoveObject: f = [&] { s.c.RemoveObject(u"Limit"); }; break;
            case ClearObjects: f = [&] { s.c.ClearObjects(); }; break;
            case AddValue: f = [&] { s.c.AddOrSetValue(u"Limit", Variant(4)); }; break;
            case AddUnits: f = [&] { s.c.AddAllUnits(false); }; break;
            case ClearHandlers: f = [&] { s.c.ClearEventHandlers(); }; break;
            }
            // Picks the column for the current state. Open, for example, has the row true, true,
            // false: in ssPrepared it must raise nothing, and in ssActive it must raise
            // kInvalidScriptControlState.
            const bool allowed = state == ssInactive ? k.inactive : state == ssPrepared ? k.prepared : k.active;
            EXPECT_EQ(raised(f), allowed ? "" : kInvalidScriptControlState) << "operation " << k.op << " in state "
                                                                            << int(state);
        }
    }
}

// Follows Total through one open session: 5 from the global code, 7 once written from outside,
// then doubled twice by a prepared statement to 28. Each step depends on the value the one before
// it left.
TEST(ScriptControl, RunsProceduresReadsAndWritesVariablesAndEvaluates) {
    Control s(kScript);
    s.c.AddOrSetValue(u"Limit", Variant(3));
    s.c.Open(true);
    s.c.RunProc(u"Main");
    EXPECT_EQ(s.console->Output, "main 3\n");
    EXPECT_EQ(VarToUtf8(s.c.ReadVar(u"Total")), "5");
    s.c.WriteVar(u"Total", Variant(7));
    // Total is 7 by now and Twice(10) gives 20, hence 27. The expression sees both the written
    // variable and the script's own function.
    EXPECT_EQ(VarToUtf8(s.c.Eval(u"Total + Twice(10)")), "27");
    Variant args[] = {Variant(21)};
    EXPECT_EQ(VarToUtf8(s.c.RunProc(u"Twice", args)), "42");
    // Prepared once and executed twice, the statement takes Total from 7 to 14 and then to 28, so
    // running it does not use it up.
    auto prepared = s.c.PrepareStmt(u"Total := Total * 2");
    s.c.ExecuteStatement(*prepared);
    s.c.ExecuteStatement(*prepared);
    EXPECT_EQ(VarToUtf8(s.c.ReadVar(u"Total")), "28");
    // A control prepared anew has another machine: code prepared for the old one is refused.
    s.c.Close(false, false);
    // Limit was kept by the close, so the script opens again without adding anything.
    s.c.Open(true);
    EXPECT_EQ(raised([&] { s.c.ExecuteStatement(*prepared); }), "The code was prepared for another script");
}

// Objects and values share one set of names compared without case. A name taken by one kind cannot
// be given to the other, while a value may be set again under its own name.
TEST(ScriptControl, NamesAreKeyedWithoutRegardToCaseAndKeepTheirKind) {
    Control s("begin end;");
    ComPtr<test::TPasConsole> other = MakeCom<test::TPasConsole>(false);
    Variant obj(static_cast<IDispatch*>(other.Get()));
    s.c.AddObject(u"NC", obj, false);
    // The message quotes the name as this call spelled it, 'nc', and not the 'NC' already stored.
    EXPECT_EQ(raised([&] { s.c.AddObject(u"nc", obj, false); }), "Object or value named 'nc' already exists.");
    EXPECT_EQ(oleCode([&] { s.c.AddObject(u"nc", obj, false); }), E_FAIL);
    EXPECT_EQ(raised([&] { s.c.AddOrSetValue(u"Nc", Variant(1)); }), "Value named item required. 'Nc' is an object.");
    EXPECT_EQ(oleCode([&] { s.c.AddOrSetValue(u"Nc", Variant(1)); }), E_FAIL);
    s.c.AddOrSetValue(u"Level", Variant(1));
    EXPECT_EQ(raised([&] { s.c.AddObject(u"LEVEL", obj, false); }), "Object or value named 'LEVEL' already exists.");
    Variant v;
    EXPECT_FALSE(s.c.TryReadValue(u"nc", v)) << "an object is no value";
    EXPECT_TRUE(s.c.TryReadValue(u"level", v));
    s.c.RemoveObject(u"LeVeL");
    // Removing a name that does not exist is no error.
    s.c.RemoveObject(u"nothing");
    EXPECT_FALSE(s.c.TryReadValue(u"Level", v));
    // The earlier read of 'level' filled v, so this shows that a failed read empties the variable
    // instead of leaving the old value in it.
    EXPECT_TRUE(v.IsEmpty());
}

// Values given by the host are read and assigned by the script like variables, and the host reads
// the results back. Counter goes from 2 to 2 + 10 = 12.
TEST(ScriptControl, ValuesTravelBothWaysThroughTheHolder) {
    Control s(
            "procedure Main;\n"
            "begin\n"
        "  Console.WriteLn(Limit, ' ', LIMIT + 1);\n"
        "  Counter := Counter + Limit;\n"
        "  Late := 'seen';\n"
        "end;\n");
    s.c.AddOrSetValue(u"Limit", Variant(1));
    s.c.AddOrSetValue(u"Limit", Variant(10));  // replaces
    s.c.AddOrSetValue(u"Counter", Variant(2));
    s.c.Open(true);
    s.c.AddOrSetValue(u"Late", Variant(u"unseen"));  // added while open: set in the holder at once
    s.c.RunProc(u"Main");
    EXPECT_EQ(s.console->Output, "10 11\n");
    Variant v;
    ASSERT_TRUE(s.c.TryReadValue(u"counter", v));
    EXPECT_EQ(VarToUtf8(v), "12");
    ASSERT_TRUE(s.c.TryReadValue(u"Late", v));
    EXPECT_EQ(VarToUtf8(v), "seen");
}

TEST(ScriptControl, ClosedWithItsItemsItPreparesAgainWithEveryItem) {
    // Extra does not exist when the control first opens. That is no error, since the name is
    // looked up when Main runs.
    Control s("procedure Main; begin Extra.WriteLn('extra ', Limit) end;");
    s.c.AddOrSetValue(u"Limit", Variant(4));
    s.c.Open(true);
    // Added while open: the running machine gets it at once.
    ComPtr<test::TPasConsole> extra = MakeCom<test::TPasConsole>(false);
    s.c.AddObject(u"Extra", Variant(static_cast<IDispatch*>(extra.Get())), false);
    int closed = 0;
    s.c.AfterClose = [&](TNSScriptControl&) { ++closed; };
    s.c.Close(false, false);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(s.c.State(), ssInactive);
    // The three are Console, Limit and Extra. The item added while the control was open is kept
    // along with those added before.
    EXPECT_EQ(s.c.NamedItems().size(), 3u);
    s.c.Open(true);
    s.c.RunProc(u"Main");
    EXPECT_EQ(extra->Output, "extra 4\n");
    // With both arguments true the items go as well; with both false, as above, they stayed.
    // AfterClose is called once for each close.
    s.c.Close(true, true);
    EXPECT_TRUE(s.c.NamedItems().empty());
    EXPECT_EQ(closed, 2);
}

// The global code runs in Open and not in Prepare, so an object it uses may still be added between
// the two.
TEST(ScriptControl, AnItemAddedAfterPrepareIsThereWhenItOpens) {
    Control s("begin Console.WriteLn('global') end;", slPascal, false);
    s.c.Prepare();
    s.c.AddObject(u"Console", Variant(static_cast<IDispatch*>(s.console.Get())), true);
    s.c.Open(true);
    EXPECT_EQ(s.console->Output, "global\n");
}

// Parsing happens in Prepare, so bad source fails there, and the control must fall back to
// inactive with no values holder, ready for new source.
TEST(ScriptControl, ASyntaxErrorFailsInPrepareAtItsLineAndLeavesNoRunner) {
    Control s("procedure Main;\nbegin\n  Console.WriteLn(1);\n  x := ;\nend;\n");
    const std::string message = raised([&] { s.c.Prepare(); });
    std::string text;
    TNSScriptControl* source = nullptr;
    int line = 0, pos = 0;
    ASSERT_TRUE(ExtractScriptErrorPosition(message, text, source, line, pos)) << message;
    EXPECT_EQ(source, &s.c);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(pos, 8);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(s.c.State(), ssInactive);
    EXPECT_EQ(s.c.NamedValuesHolder(), nullptr);
    EXPECT_EQ(raised([&] { s.c.GetCodeObject(); }), kInvalidScriptControlState);
    // Mended, the same control runs.
    s.c.SetSource(u"procedure Main; begin Console.WriteLn(1) end;");
    s.c.Open(true);
    s.c.RunProc(u"Main");
    EXPECT_EQ(s.console->Output, "1\n");
}

// Open passes the error on in both cases; its argument decides only the state left behind. With
// false the control stays active although its global code did not finish.
TEST(ScriptControl, ARuntimeErrorInTheGlobalCodeClosesWhenAsked) {
    for (bool closeOnError : {true, false}) {
        Control s("var x;\nbegin\n  x := 1 div 0;\nend;\n");
        EXPECT_EQ(raised([&] { s.c.Open(closeOnError); }), "Division by zero" + suffixOf(s.c, 2, 14));
        EXPECT_EQ(s.c.State(), closeOnError ? ssInactive : ssActive);
    }
}

// An undeclared name passes Open and fails when the statement runs. With source info off, the
// message is the bare text, from which no position can be extracted.
TEST(ScriptControl, WithoutSourceInfoErrorsCarryNoSuffix) {
    Control s("procedure Main;\nbegin\n  Missing;\nend;\n");
    s.c.SetExceptionSourceInfo(false);
    s.c.Open(true);
    EXPECT_EQ(raised([&] { s.c.RunProc(u"Main"); }), "Undeclared identifier: 'Missing'");
}

// The error starts in util and passes through main on its way out. AddSourceSuffix leaves a
// message that already has a suffix alone, so the position in util is the one reported.
TEST(ScriptControl, TheInnermostScriptsPositionSurvivesACallBetweenScripts) {
    Control util(
        "function Half(x);\n"
            "begin\n"
        "  Result := x div 0;\n"
        "end;\n");
    Control main(
            "procedure Main;\n"
            "begin\n"
        "  Console.WriteLn(Util.Half(4));\n"
        "end;\n");
    // Both controls are prepared first, then util's script object is handed to main, and util is
    // opened before main calls into it.
    util.c.Prepare();
    main.c.Prepare();
    main.c.AddObject(u"Util", util.c.GetScript(), false);
    util.c.Open(true);
    main.c.Open(true);
    const std::string message = raised([&] { main.c.RunProc(u"Main"); });
    EXPECT_EQ(message, "Division by zero" + suffixOf(util.c, 2, 19));
    std::string text;
    TNSScriptControl* source = nullptr;
    int line = 0, pos = 0;
    ASSERT_TRUE(ExtractScriptErrorPosition(message, text, source, line, pos));
    EXPECT_EQ(source, &util.c);
    EXPECT_EQ(text, "Division by zero");
}

TEST(ScriptControl, TheVbLikeLanguageRunsForVBScriptAndOtherEnginesAreMissing) {
    for (TNSScriptLanguage language : {slVBScript, slNativeVb}) {
        Control s("Sub Main()\n  Console.WriteLn \"vb \" & Limit\nEnd Sub\n", language);
        s.c.AddOrSetValue(u"Limit", Variant(2));
        s.c.Open(true);
        s.c.RunProc(u"Main");
        EXPECT_EQ(s.console->Output, "vb 2\n");
    }
    // Choosing one of these languages raises nothing by itself. The missing engine shows in
    // Prepare, which must leave the control inactive.
    for (auto [language, id] : {std::pair{slPerl, "PerlScript"}, {slPython, "Python"}, {slLua, "LuaScript"}}) {
        Control s("x", language);
        EXPECT_EQ(raised([&] { s.c.Prepare(); }), std::string("Can't create script engine '") + id + "'");
        EXPECT_EQ(s.c.State(), ssInactive);
    }
}

// The code object is held beyond the control's life. The control was prepared but never opened or
// closed by hand, so its destructor has to end the machine.
TEST(ScriptControl, APreparedControlIsClosedWhenItGoes) {
    ComPtr<IDispatch> code;
    {
        Control s("function F; begin Result := 1 end;");
        s.c.Prepare();
        code = s.c.GetCodeObject();
    }
    // The machine is gone with its control: its code object answers, but runs nothing.
    DISPID id = DISPID_UNKNOWN;
    const char16_t* names[] = {u"F"};
    HRESULT hr = code->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    // Looking up the name may succeed or fail once the control is gone, and either is accepted. If
    // it does give an id, invoking it must return a failure and not run F.
    if (Succeeded(hr)) {
        DISPPARAMS none;
        Variant r;
        EXPECT_TRUE(Failed(code->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr)));
    }
}

// Calls the holder directly through IDispatch, as a script engine would: names to ids, then gets
// and puts by id. Ids count from 1 in the order the values were set, so Alpha is 1 and Beta is 2.
TEST(NamedValuesHolder, AnswersAsAnAutomationObject) {
    auto holder = MakeCom<TNamedValuesHolder>();
    // The test keeps its own pointers to the storage it gives the holder, so a put made through
    // Invoke can be seen in *a at the end.
    auto a = std::make_shared<Variant>(Variant(1));
    auto b = std::make_shared<Variant>(Variant(u"b"));
    holder->SetValue(u"Alpha", a);
    holder->SetValue(u"Beta", b);
    DISPID ids[2] = {0, 0};
    // Only the first entry names a member; those after it name arguments. The unknown "x"
    // therefore does not make the lookup fail.
    const char16_t* alpha[] = {u"ALPHA", u"x"};
    ASSERT_EQ(holder->GetIDsOfNames(IID_NULL, alpha, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    // When the member name is unknown both ids come back as DISPID_UNKNOWN, even the one for
    // Alpha, which is a known member name but stands here as an argument.
    const char16_t* unknown[] = {u"Gamma", u"Alpha"};
    EXPECT_EQ(holder->GetIDsOfNames(IID_NULL, unknown, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // Starts at 9 so that the 0 checked below must have been written by the call.
    uint32_t count = 9;
    EXPECT_EQ(holder->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(holder->GetTypeInfo(0, 0, &info), E_NOTIMPL);

    Variant one[] = {Variant(5)};
    Variant two[] = {Variant(5), Variant(6)};
    DISPID put = DISPID_PROPERTYPUT;
    // A property put carries its new value as an argument named DISPID_PROPERTYPUT, so putOne has
    // one argument and one name. The other two carry one argument too many: getWithArg for a get,
    // putTwo for a put.
    DISPPARAMS none, getWithArg{one, nullptr, 1, 0}, putOne{one, &put, 1, 1}, putTwo{two, &put, 2, 1};
    // With two values the valid ids are 1 and 2, so 0, 3 and -1 are not found. A call flagged as
    // method alone is a type mismatch, since a value cannot be called, but with the get flag
    // beside it the call counts as a get. This lets a script engine that cannot tell the two apart
    // still read a value.
    struct Case {
        DISPID id;
        uint16_t flags;
        DISPPARAMS* params;
        HRESULT expected;
    } const cases[] = {
        {0, DISPATCH_PROPERTYGET, &none, DISP_E_MEMBERNOTFOUND},
        {3, DISPATCH_PROPERTYGET, &none, DISP_E_MEMBERNOTFOUND},
        {-1, DISPATCH_PROPERTYGET, &none, DISP_E_MEMBERNOTFOUND},
        {1, DISPATCH_PROPERTYGET, &getWithArg, DISP_E_BADPARAMCOUNT},
        {1, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &getWithArg, DISP_E_BADPARAMCOUNT},
        {1, DISPATCH_PROPERTYPUT, &none, DISP_E_BADPARAMCOUNT},
        {1, DISPATCH_PROPERTYPUT, &putTwo, DISP_E_BADPARAMCOUNT},
        {1, DISPATCH_METHOD, &none, DISP_E_TYPEMISMATCH},
        {2, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, S_OK},
        {1, DISPATCH_PROPERTYPUT, &putOne, S_OK},
    };
    for (const Case& c : cases) {
        Variant r;
        EXPECT_EQ(holder->Invoke(c.id, IID_NULL, 0, c.flags, c.params, &r, nullptr, nullptr), c.expected)
            << "id " << c.id << " flags " << c.flags;
    }
    EXPECT_EQ(VarToUtf8(*a), "5") << "the put reached the item's storage";
    EXPECT_EQ(VarToUtf8(*b), "b");
}

// A suffix counts only if it is well formed, ends the message apart from white space, and names a
// control that still exists. Each row alters one such point.
TEST(ExtractScriptErrorPosition, TakesOnlyTheSuffixOfALiveControl) {
    auto live = std::make_unique<TNSScriptControl>();
    auto dead = std::make_unique<TNSScriptControl>();
    // Read before the control is destroyed, to build a well-formed suffix whose owner is gone.
    const uint64_t deadId = dead->Identity();
    dead.reset();
    const std::string hex = fmt::format("{:x}", live->Identity());
    // On success the text loses the white space before the suffix but keeps its inner line breaks,
    // and it may be empty. A line of 0 and a position of -1 are accepted. The rejected rows lack
    // the dollar sign, the comma, the line number or the closing bracket, or hold 12345678901,
    // which is beyond the 2147483647 an int can take.
    struct Case {
        std::string message;
        bool ok;
        std::string text;
        int line, pos;
    } const cases[] = {
        {"Boom\r\nSource: $" + hex + " [line: 3, pos: 7]", true, "Boom", 3, 7},
        {"Boom  \r\n \r\nSource:$" + hex + "[line:3,pos:7]\r\n ", true, "Boom", 3, 7},
        {"Two\r\nlines\r\nSource: $" + hex + " [line: 0, pos: -1]", true, "Two\r\nlines", 0, -1},
        {"Boom", false, "", -1, -1},
        {"Boom\r\nSource: $" + fmt::format("{:x}", deadId) + " [line: 3, pos: 7]", false, "", -1, -1},
        {"Boom\r\nSource: " + hex + " [line: 3, pos: 7]", false, "", -1, -1},
        {"Boom\r\nSource: $" + hex + " [line: 3 pos: 7]", false, "", -1, -1},
        {"Boom\r\nSource: $" + hex + " [line: , pos: 7]", false, "", -1, -1},
        {"Boom\r\nSource: $" + hex + " [line: 3, pos: 7", false, "", -1, -1},
        {"Boom\r\nSource: $" + hex + " [line: 3, pos: 12345678901]", false, "", -1, -1},
        {"Source: $" + hex + " [line: 1, pos: 2]", true, "", 1, 2},
    };
    for (const Case& c : cases) {
        // The outputs start with values no failure leaves behind, so a failing call must be seen
        // to reset them: empty text, a null source, and -1 for line and position.
        std::string text = "unchanged";
        TNSScriptControl* source = live.get();
        int line = 99, pos = 99;
        EXPECT_EQ(ExtractScriptErrorPosition(c.message, text, source, line, pos), c.ok) << c.message;
        EXPECT_EQ(text, c.text) << c.message;
        EXPECT_EQ(source, c.ok ? live.get() : nullptr) << c.message;
        EXPECT_EQ(line, c.line) << c.message;
        EXPECT_EQ(pos, c.pos) << c.message;
    }
}

TEST(ExtractScriptErrorPosition, ASuffixIsAddedOnceAndIdentitiesAreNeverReused) {
    TNSScriptControl a, b;
    const std::string once = TNSScriptControl::AddSourceSuffix("E", a.Identity(), 1, 2);
    // The second call names another control and another position, yet the message comes back
    // unchanged. This is what keeps the innermost position when an error crosses several scripts.
    EXPECT_EQ(TNSScriptControl::AddSourceSuffix(once, b.Identity(), 5, 6), once);
    // Finding the text at 0 means the result begins with it. Square brackets in the message itself
    // are not taken for a suffix, so one is still added.
    EXPECT_EQ(TNSScriptControl::AddSourceSuffix("see [x]", a.Identity(), 1, 2).find("see [x]\r\nSource: $"), 0u);
    EXPECT_NE(a.Identity(), b.Identity());
    uint64_t gone;
    {
        TNSScriptControl c;
        gone = c.Identity();
    }
    // The control c is gone before d is made, so d may take the same place in memory. Its identity
    // must differ all the same, or an old message could be matched to the wrong control.
    TNSScriptControl d;
    EXPECT_NE(d.Identity(), gone);
}

TEST(ScriptDebuggerLinks, ScriptsOfOneDebuggerShareTheirKindAndNameTheirModules) {
    TNSScriptDebugger debugger;
    int changes = 0;
    debugger.OnDebugNameChanged = [&](TNSScriptDebugger&, TNSScriptControl&) { ++changes; };
    // Declared after the debugger and the counter, so the scripts are destroyed before either of
    // them.
    TNSScriptControl pas, js;
    pas.SetLanguage(slPascal);
    pas.SetDebugName("Main");
    pas.SetDebugger(&debugger);
    ASSERT_NE(pas.DebugModule(), nullptr);
    EXPECT_EQ(pas.DebugModule()->Name, "Main");
    // The name was set before there was a debugger to tell, so this one notification comes from
    // connecting.
    EXPECT_EQ(changes, 1);
    js.SetLanguage(slJScript);
    EXPECT_EQ(raised([&] { js.SetDebugger(&debugger); }), "Cannot connect ActiveX and Pascal scripts to single debugger.");
    // Native VB goes with Pascal, so the connection refused for JScript now succeeds. The rule
    // also holds afterwards: a connected script cannot change to a language of the other kind.
    js.SetLanguage(slNativeVb);
    js.SetDebugger(&debugger);
    EXPECT_EQ(raised([&] { js.SetLanguage(slJScript); }), "Cannot connect ActiveX and Pascal scripts to single debugger.");
    js.SetDebugName("main");
    EXPECT_EQ(js.DebugModule(), pas.DebugModule()) << "module names compare without regard to case";
    js.SetDebugName("");
    // An empty name takes the script out of its module but not out of the debugger, which still
    // lists both scripts below.
    EXPECT_EQ(js.DebugModule(), nullptr);
    EXPECT_EQ(debugger.Scripts().size(), 2u);
    js.SetDebugger(nullptr);
    EXPECT_EQ(debugger.Scripts().size(), 1u);
}

// A stop storm: the script passes a breakpoint that logs and never breaks, thousands of times, while
// the host adds, moves, groups and deletes other breakpoints and modules and rewrites the storm
// breakpoint's condition. Each pass is logged once, and nothing a stop reads is changed under it.
TEST(ScriptDebuggerLinks, BreakpointsChangeWhileAScriptStopsAtThemOverAndOver) {
    for (bool synch : {true, false}) {
        SCOPED_TRACE(synch ? "handled on the script's thread" : "handled on break threads");
        const int kPasses = synch ? 5000 : 1000;  // a break thread for each stop costs more
        const std::string source = fmt::format(
            "var n;\n"
            "procedure Main;\n"
            "var i;\n"
            "begin\n"
            "  for i := 1 to {} do\n"
            "    n := n + 1;\n"
            "end;\n"
            "begin\n"
            "  n := 0;\n"
            "end;\n",
            kPasses);
        TNSScriptDebugger d;
        d.IsSynchBreaks = synch;
        // Atomic because the log callback runs on the script's thread or on break threads, while
        // the test reads the count from its own.
        std::atomic<int> reached{0};
        d.OnLogMessage = [&](TNSScriptDebugger&, TNSDebugMsgKind kind, const std::string& msg) {
            if (kind == dmBreakpointReached && msg == "Breakpoint at Main, line: 5") ++reached;
        };
        Control s(source.c_str());
        s.c.SetDebugName("Main");
        s.c.SetDebugger(&d);
        TNSBreakpoint* storm = d.SetBreakpoint("Main", 5);
        // With break off, a stop is logged and the script goes on by itself; nothing here would
        // resume a script that was held.
        storm->Action().SetBreak(false);
        // Each stop also enables the group "far", which the host loop keeps filling, disabling and
        // deleting, so both sides work on the same breakpoints at once.
        storm->Action().SetEnableGroup("far");
        s.c.Prepare();
        s.c.Open(true);
        std::atomic<bool> done{false};
        test::TTestThread script([&] {
            // The host loop below ends only when done is set, so an exception that skipped this
            // would leave it running forever.
            const test::TAtEnd finished([&] { done = true; });  // also when the run raises
            s.c.RunProc(u"Main");
        });
        for (int round = 0; !done; ++round) {
            std::vector<TNSBreakpoint*> far;
            for (int line = 100; line < 164; ++line) {
                far.push_back(d.SetBreakpoint("Main", line));
                far.back()->SetGroup("far");
            }
            // The names repeat after forty rounds, so modules are sometimes created and sometimes
            // found again. Every third round deletes the one just used: Other0 goes in round 0,
            // while Other1 stays after round 1.
            d.SetBreakpoint(fmt::format("Other{}", round % 40), 1);
            // The text changes each round, but both conditions hold for every n from 0 up, so a
            // pass is logged whichever one it meets.
            storm->SetCondition(round % 2 ? "n >= 0" : "(n >= 0) or (n = -1234567890)");
            d.MoveBreakpoints({far[0]}, {300 + round % 2});
            d.DisableGroup("far");
            for (TNSBreakpoint* bp : far) d.DeleteBreakpoint(bp);
            if (round % 3 == 0) d.DeleteModule(d.FindModule(fmt::format("Other{}", round % 40)));
        }
        // The script's thread must have ended before n is read, as the control is then used from
        // this thread again.
        script.join();
        // Equality catches both a lost stop and one logged twice. The check of n then shows that
        // the loop itself ran in full.
        EXPECT_EQ(reached.load(), kPasses);
        EXPECT_EQ(VarToInt32(s.c.ReadVar(u"n")), kPasses);
    }
}

}  // namespace
}  // namespace nc
