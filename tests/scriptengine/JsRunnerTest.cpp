// JScript on the JavaScript engine through the script control: the runner's operations and their
// errors, values between the engine and the automation layer (strings unit by unit, dates, Null and
// Empty, safe arrays through VBArray, collections through Enumerator), host objects by their type
// information, calls between .js and .pas scripts in both directions, and scripts that try to take
// the host down.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/DateTime.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"
#include "scriptengine/NSActiveXRunner.h"
#include "tests/platform/automation/TestObjects.h"
#include "tests/scriptengine/PasSupport.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

// The result is a borrowed pointer that adds no reference, so the ComPtr must still hold the
// console while it is used. The cast goes through the base class, which gives the address that
// automation callers expect.
IDispatch* disp(const ComPtr<test::TPasConsole>& c) { return static_cast<IDispatch*>(c.Get()); }

// A script control with a captured console under the name Console. The constructor neither
// prepares nor opens the script, so a test can still add items, set a heap bound or check a
// failing Prepare. The last argument of AddObject is false here, so scripts must write
// Console.WriteLn; with true the object's members become global names as well.
struct Js {
    TNSScriptControl c;
    ComPtr<test::TPasConsole> console = MakeCom<test::TPasConsole>(false);
    explicit Js(const char* source, TNSScriptLanguage language = slJScript) {
        c.SetLanguage(language);
        c.SetSource(WideString::FromUtf8(source));
        c.AddObject(u"Console", Variant(disp(console)), false);
    }
    // Returned by reference, so a test can clear the text between two runs.
    std::string& Out() { return console->Output; }
};

using test::raised;

// Gives the code carried by an EOleSysError. A call that raises nothing and one that raises some
// other exception both give S_OK, so comparing the result with a failure code fails in either
// case. The error's text is checked apart, through raised.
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

// The message with the control's suffix for a 0-based line (the engine has no columns).
std::string at(const TNSScriptControl& c, const std::string& message, int line) {
    return TNSScriptControl::AddSourceSuffix(message, c.Identity(), line, 0);
}

TEST(JsRunner, GlobalCodeRunsAtOpenAndTheScriptReachesTheHostsObjectsAndValues) {
    Js js("var calls = 0;\n"
          "Console.WriteLn('global ' + Limit);\n"
          "function Main() { calls++; Total = Total + Limit; Late.Write('late'); return calls; }\n"
          "function Twice(x) { return 2 * x; }\n");
    js.c.AddOrSetValue(u"Limit", Variant(int32_t(7)));
    js.c.Prepare();
    // Prepare runs no global code: the console stays empty until Open.
    EXPECT_EQ(js.Out(), "");
    // Added after Prepare: seen when the script opens.
    js.c.AddOrSetValue(u"Total", Variant(int32_t(1)));
    auto late = MakeCom<test::TPasConsole>(false);
    js.c.AddObject(u"Late", Variant(disp(late)), false);
    js.c.Open(true);
    EXPECT_EQ(js.Out(), "global 7\n");
    // The global code left calls at 0, so the first run of Main returns 1. It also assigns Total
    // and writes to Late, which the next checks read from the host's side.
    EXPECT_EQ(VarToInt32(js.c.RunProc(u"Main")), 1);
    EXPECT_EQ(late->Output, "late");
    Variant total;
    ASSERT_TRUE(js.c.TryReadValue(u"Total", total));
    // The script's assignment reached the host's item instead of making a script variable of the
    // same name: 1 + 7 = 8.
    EXPECT_EQ(VarToInt32(total), 8);
    const Variant three[] = {Variant(int32_t(3))};
    EXPECT_EQ(VarToInt32(js.c.RunProc(u"Twice", three)), 6);
    EXPECT_EQ(VarToInt32(js.c.ReadVar(u"calls")), 1);
    js.c.WriteVar(u"calls", Variant(int32_t(41)));
    // The expression sees the 41 just written but does not store its result, so calls is still 41
    // for the next statement.
    EXPECT_EQ(VarToInt32(js.c.Eval(u"calls + 1")), 42);
    js.c.ExecuteStatement(u"calls = Twice(calls);");
    auto prepared = js.c.PrepareExpr(u"calls");
    // The statement doubled calls from 41 to 82 through the script's own Twice, and the prepared
    // expression reads the value at the time it is evaluated.
    EXPECT_EQ(VarToInt32(js.c.Eval(*prepared)), 82);
    // A second open starts afresh with every item.
    js.c.Close(false, false);
    // Without this the first run's line would still be in the buffer and the comparison after the
    // second Open would fail.
    js.Out().clear();
    js.c.Open(true);
    EXPECT_EQ(js.Out(), "global 7\n");
    // The counter is 0, not 82, because the global code ran again and set it anew.
    EXPECT_EQ(VarToInt32(js.c.ReadVar(u"calls")), 0);
}

TEST(JsRunner, PublishedMembersAreGlobalNames) {
    TNSScriptControl c;
    c.SetLanguage(slJScript);
    c.SetSource(u"function Main() { WriteLn('bare'); Value = 'set'; return Value; }");
    auto console = MakeCom<test::TPasConsole>(false);
    auto counted = MakeCom<test::TCounted>(Variant(int32_t(1)));
    // The last argument is true for both objects, so the script can use WriteLn and Value with no
    // object name in front.
    c.AddObject(u"Console", Variant(disp(console)), true);
    c.AddObject(u"Counted", Variant(static_cast<IDispatch*>(counted.Get())), true);
    c.Open(true);
    EXPECT_EQ(VarToUtf8(c.RunProc(u"Main")), "set");
    EXPECT_EQ(console->Output, "bare\n");
    // Main returning "set" would also hold if the script had made a global variable called Value.
    // Reading the C++ object shows that the assignment went to the host's property.
    EXPECT_EQ(VarToUtf8(counted->Value()), "set");
}

TEST(JsRunner, ErrorsComeWithTheScriptsLineAndFailWhereTheyArise) {
    {
        Js js("function Main() {\n  var x = ;\n}\n");
        // A syntax error is found while preparing, before any code runs, and leaves the control
        // inactive.
        std::string m = raised([&] { js.c.Prepare(); });
        EXPECT_EQ(js.c.State(), ssInactive);
        EXPECT_EQ(m.substr(m.rfind('[')), "[line: 1, pos: 0]") << m;
    }
    {
        Js js("var a = 1;\nthrow new Error('global fails');\nfunction Main() {}\n");
        // The throw statement is valid syntax, so Prepare succeeds and the failure comes when Open
        // runs the global code. The failed Open puts the control back to inactive.
        EXPECT_NO_THROW(js.c.Prepare());
        EXPECT_EQ(raised([&] { js.c.Open(true); }), at(js.c, "global fails", 1));
        EXPECT_EQ(js.c.State(), ssInactive);
    }
    Js js("function Main() {\n  return 1;\n}\n"
          "function Native() {\n  Console.NoSuch();\n}\n"
          "function Host() {\n  var c = new ActiveXObject('No.Such');\n}\n"
          "function Thrower(v) {\n  throw v;\n}\n"
          "function Deep(n) {\n  return Deep(n + 1) + 1;\n}\n");
    js.c.Open(true);
    EXPECT_EQ(raised([&] { js.c.RunProc(u"Missing"); }), "Unknown name.");
    EXPECT_EQ(oleCode([&] { js.c.RunProc(u"Missing"); }), DISP_E_UNKNOWNNAME);
    // One more than the 64 arguments a call may carry. The refusal comes from the count alone;
    // with exactly 64 the call works although Main declares no parameters, since JavaScript
    // ignores extra arguments.
    std::vector<Variant> args(65, Variant(int32_t(1)));
    EXPECT_EQ(raised([&] { js.c.RunProc(u"Main", args); }), "Too many parameters.");
    EXPECT_EQ(oleCode([&] { js.c.RunProc(u"Main", args); }), E_INVALIDARG);
    args.resize(64);
    EXPECT_EQ(VarToInt32(js.c.RunProc(u"Main", args)), 1);
    // A native call's error takes the line of the script frame that made it.
    std::string m = raised([&] { js.c.RunProc(u"Native"); });
    EXPECT_NE(m.find("[line: 4, pos: 0]"), std::string::npos) << m;
    EXPECT_EQ(raised([&] { js.c.RunProc(u"Host"); }), at(js.c, "Automation server can't create object", 7));
    // What a thrown value turns into as a message: plain values give their text, an Error object
    // gives its message without the type name, and an object whose toString itself throws gives a
    // fixed text.
    struct {
        const char16_t* expr;
        const char* message;
    } const thrown[] = {
        {u"null", "null"},
        {u"undefined", "undefined"},
        {u"'text'", "text"},
        {u"42", "42"},
        {u"new TypeError('typed')", "typed"},
        {u"{ toString: function () { throw new Error('inner'); } }", "Exception thrown and not caught"},
    };
    for (const auto& t : thrown) {
        // The parentheses make the object literal an expression; without them its opening brace
        // would start a block. The value travels out to the host and back in as an argument before
        // it is thrown, so the TypeError must survive both crossings.
        auto value = js.c.Eval(WideString(std::u16string(u"(") + t.expr + u")"));
        const Variant arg[] = {value};
        EXPECT_EQ(raised([&] { js.c.RunProc(u"Thrower", arg); }), at(js.c, t.message, 10)) << t.message;
    }
    m = raised([&] { js.c.RunProc(u"Deep", std::vector<Variant>{Variant(int32_t(0))}); });
    // The addition after the inner call in Deep keeps every frame waiting, so this cannot become a
    // tail call and the depth grows until the engine's limit stops it.
    EXPECT_EQ(m, at(js.c, "callstack limit", 13));
    EXPECT_EQ(raised([&] { js.c.Eval(u"1 +"); }), at(js.c, "parse error", 0));
    // Without the source suffix.
    Js plain("function Main() { throw new Error('bare'); }");
    plain.c.SetExceptionSourceInfo(false);
    plain.c.Open(true);
    EXPECT_EQ(raised([&] { plain.c.RunProc(u"Main"); }), "bare");
}

TEST(JsRunner, ValuesCrossUnchanged) {
    Js js("function Same(v) { return v; }\n"
          "function Kind(v) { return typeof v + (v === null ? ':null' : ''); }\n"
          "function Len(s) { return s.length; }\n"
          "function Parts(d) { return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(),"
          " d.getMinutes(), d.getSeconds()].join(' '); }\n"
          "function MakeDate() { return new Date(2024, 2, 5, 7, 8, 9); }\n"
          "function Units(s) { var r = []; for (var i = 0; i < s.length; i++) r.push(s.charCodeAt(i)); return r.join(','); }\n");
    js.c.Open(true);
    // Passes one value to a script function. Same checks the round trip, while Kind, Len, Units
    // and Parts report what the script itself sees, which would reveal a value that is changed on
    // the way in and changed back on the way out.
    auto call = [&](const char16_t* name, const Variant& v) {
        const Variant a[] = {v};
        return js.c.RunProc(name, a);
    };
    // Strings, unit by unit: a character beyond the first plane is two units; a lone surrogate stays.
    const std::u16string texts[] = {u"", u"plain", u"caf\u00e9 \u20ac", u"\U0001F600x", std::u16string(1, char16_t(0xD800)) + u"a",
                                    std::u16string(1, char16_t(0xDFFF))};
    for (const auto& t : texts) {
        Variant back = call(u"Same", Variant(WideString(t)));
        // An assertion rather than an expectation: StrView on the next line is meaningful only for
        // a string.
        ASSERT_EQ(back.VType, VT_BSTR);
        EXPECT_EQ(std::u16string(back.StrView()), t);
        EXPECT_EQ(VarToInt32(call(u"Len", Variant(WideString(t)))), int32_t(t.size()));
    }
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D or 55357; its lower
    // ten, 0x200, give 0xDE00 or 56832.
    EXPECT_EQ(VarToUtf8(call(u"Units", Variant(u"\U0001F600"))), "55357,56832");
    // Empty and Null.
    EXPECT_EQ(VarToUtf8(call(u"Kind", Variant())), "undefined");
    // In JavaScript typeof null is "object", so Kind adds a mark to tell Null from a real object.
    EXPECT_EQ(VarToUtf8(call(u"Kind", Variant::Null())), "object:null");
    EXPECT_EQ(call(u"Same", Variant()).VType, VT_EMPTY);
    EXPECT_EQ(call(u"Same", Variant::Null()).VType, VT_NULL);
    // Numbers and Booleans.
    EXPECT_EQ(call(u"Same", Variant(int32_t(-5))).VType, VT_I4);
    EXPECT_EQ(call(u"Same", Variant(2.5)).VDouble, 2.5);
    // Currency counts ten-thousandths, so 12345 is 1.2345. Script numbers are doubles, and the
    // value comes back as one, not as Currency.
    EXPECT_EQ(call(u"Same", Variant::Currency(12345)).VDouble, 1.2345);
    EXPECT_EQ(call(u"Same", Variant(true)).VType, VT_BOOL);
    // Dates in local time.
    const double date = EncodeDateTime(TCivilDateTime{2024, 3, 5, 7, 8, 9, 0}).Value;
    // JavaScript months start at 0, so Parts adds 1 and MakeDate passes 2 for March.
    EXPECT_EQ(VarToUtf8(call(u"Parts", Variant::Date(date))), "2024 3 5 7 8 9");
    Variant made = js.c.RunProc(u"MakeDate");
    ASSERT_EQ(made.VType, VT_DATE);
    EXPECT_DOUBLE_EQ(made.VDate, date);
    Variant back = call(u"Same", Variant::Date(date));
    ASSERT_EQ(back.VType, VT_DATE);
    // The automation date is a fraction of days and the script's date a count of milliseconds, so
    // the comparison allows for rounding in the last bits.
    EXPECT_DOUBLE_EQ(back.VDate, date);
}

TEST(JsRunner, SafeArraysOpenThroughVBArray) {
    Js js("function Shape(a) { var v = new VBArray(a); return [v.dimensions(), v.lbound(), v.ubound(),"
          " v.lbound(2), v.ubound(2)].join(' '); }\n"
          "function Items(a) { return new VBArray(a).toArray().join(','); }\n"
          "function Item(a, i, j) { return new VBArray(a).getItem(i, j); }\n"
          "function Back(a) { return a; }\n"
          "function Bad(a) { return new VBArray(a).ubound(3); }\n");
    js.c.Open(true);
    // Each bound is an element count followed by the lowest index.
    SafeArrayBound bounds[] = {{2, 1}, {3, 0}};  // (1..2, 0..2)
    SafeArray* a = SafeArray::Create(VT_VARIANT, bounds);
    int n = 0;
    // The first index runs fastest, so element (i, j) holds the text of 2 * j + i. This is the
    // order in which toArray must lay the elements out, and it puts "4" at (2, 1).
    for (int32_t j = 0; j <= 2; ++j)
        for (int32_t i = 1; i <= 2; ++i) {
            const int32_t idx[] = {i, j};
            a->PutElement(idx, Variant(WideString::FromUtf8(std::to_string(++n))));
        }
    const Variant arr[] = {Variant::Array(a)};
    // Two dimensions, then 1 to 2 and 0 to 2. Without an argument lbound and ubound speak of the
    // first dimension.
    EXPECT_EQ(VarToUtf8(js.c.RunProc(u"Shape", arr)), "2 1 2 0 2");
    EXPECT_EQ(VarToUtf8(js.c.RunProc(u"Items", arr)), "1,2,3,4,5,6");
    const Variant item[] = {arr[0], Variant(int32_t(2)), Variant(int32_t(1))};
    EXPECT_EQ(VarToUtf8(js.c.RunProc(u"Item", item)), "4");
    // The first index may be 1 or 2, so 3 is just past its end. Bad goes wrong in another way: it
    // asks for the third dimension of an array that has two.
    const Variant outside[] = {arr[0], Variant(int32_t(3)), Variant(int32_t(1))};
    EXPECT_NE(raised([&] { js.c.RunProc(u"Item", outside); }).find("Subscript out of range"), std::string::npos);
    EXPECT_NE(raised([&] { js.c.RunProc(u"Bad", arr); }).find("Subscript out of range"), std::string::npos);
    Variant back = js.c.RunProc(u"Back", arr);
    ASSERT_TRUE(back.IsArray());
    // Passing through the script kept the array whole: 2 * 3 = 6 elements.
    EXPECT_EQ(back.VArray->TotalCount(), 6u);
    // A JavaScript array is no safe array, so the constructor refuses it.
    EXPECT_NE(raised([&] { js.c.Eval(u"new VBArray([1, 2])"); }).find("VBArray expected"), std::string::npos);
}

// A collection of three items for Enumerator, as the object model's collections are.
class TItems : public TDispatchObject {
public:
    TItems() : TDispatchObject(Table()) {}
    // Each call builds a new array of 10, 20 and 30 and a new enumerator over it, so two walks do
    // not share a position.
    Variant NewEnum() {
        SafeArray* a = SafeArray::CreateVector(VT_VARIANT, 0, 3);
        for (int32_t i = 0; i < 3; ++i) a->PutElementAt(size_t(i), Variant(int32_t(10 * (i + 1))));
        return Variant::Unknown(new TArrayEnum(a));
    }
    int32_t Count() { return 3; }
    // The table is built on first use and lives until the program ends, so the base class can
    // refer to it for the life of every TItems. DISPID_NEWENUM is the standard identifier under
    // which automation clients ask a collection for its enumerator.
    static const TDispatchTable& Table() {
        static const TDispatchTable t(GUID{0x5A1, 0, 0, {}}, {
                                                             DispGet<&TItems::NewEnum>("_NewEnum", DISPID_NEWENUM),
                                                             DispGet<&TItems::Count>("Count", 1),
                                                         });
        return t;
    }

private:
    class TArrayEnum final : public TComObject, public IEnumVARIANT {
    public:
        // Takes over the array: the destructor destroys it, so the caller must not.
        explicit TArrayEnum(SafeArray* a) : a_(a) {}
        ~TArrayEnum() override { SafeArray::Destroy(a_); }
        // Follows the COM rules: success hands out a counted reference that the caller must
        // release, and an unknown interface sets the result to null.
        HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
            if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
                *out = static_cast<IEnumVARIANT*>(this);
                AddRef();
                return S_OK;
            }
            *out = nullptr;
            return E_NOINTERFACE;
        }
        uint32_t AddRef() noexcept override { return ComAddRef(); }
        uint32_t Release() noexcept override { return ComRelease(); }
        // Hands out up to celt items and moves on by as many. S_FALSE means fewer were left than
        // asked for: with three items and celt 2, the first call gives two and S_OK, the second
        // gives one and S_FALSE. The fetched pointer may be null.
        HRESULT Next(uint32_t celt, Variant* out, uint32_t* fetched) noexcept override {
            uint32_t n = 0;
            for (; n < celt && pos_ < a_->TotalCount(); ++n) out[n] = a_->GetElementAt(pos_++);
            if (fetched) *fetched = n;
            return n == celt ? S_OK : S_FALSE;
        }
        HRESULT Skip(uint32_t) noexcept override { return E_NOTIMPL; }
        HRESULT Reset() noexcept override {
            pos_ = 0;
            return S_OK;
        }
        HRESULT Clone(IEnumVARIANT**) noexcept override { return E_NOTIMPL; }

    private:
        SafeArray* a_;
        // Index of the next item to hand out; once it equals the array's element count the walk is
        // over.
        size_t pos_ = 0;
    };
};

TEST(JsRunner, EnumeratorWalksACollection) {
    Js js("function Walk() { var r = []; var e = new Enumerator(Items);\n"
          "  for (; !e.atEnd(); e.moveNext()) r.push(e.item());\n"
          "  e.moveFirst(); r.push(e.item()); return r.join(',') + ' of ' + Items.Count; }\n"
          "function Wrong() { return new Enumerator(Console); }\n");
    auto items = MakeCom<TItems>();
    js.c.AddObject(u"Items", Variant(static_cast<IDispatch*>(items.Get())), false);
    js.c.Open(true);
    // The loop collects all three items, then moveFirst goes back and the first one is read again.
    EXPECT_EQ(VarToUtf8(js.c.RunProc(u"Walk")), "10,20,30,10 of 3");
    EXPECT_NE(raised([&] { js.c.RunProc(u"Wrong"); }).find("Object doesn't support this property or method"),
              std::string::npos);
}

TEST(JsRunner, HostObjectsByTheirTypeInformation) {
    Js js("function Use() {\n"
          "  Counted.Value = 'x';\n"                  // a property put
          "  var v = Counted.Value;\n"                // a property read
          "  var d = Counted();\n"                    // the default member
          "  var f = Console.WriteLn; f('via f');\n"  // a method as a value keeps its object
          "  return v + d + (Counted.NoSuch === undefined) + ('WriteLn' in Console) + ('Nope' in Console);\n"
          "}\n"
          "function Identity(o) { return o === Console; }\n"
          "function Text() { return 'is ' + Counted; }\n");
    auto counted = MakeCom<test::TCounted>(Variant(int32_t(1)));
    js.c.AddObject(u"Counted", Variant(static_cast<IDispatch*>(counted.Get())), false);
    js.c.Open(true);
    // The sum starts with the string 'x', so each + joins text: 'x' from the property, 'x' from
    // the default member, then true for the unknown member being undefined, true for WriteLn and
    // false for Nope.
    EXPECT_EQ(VarToUtf8(js.c.RunProc(u"Use")), "xxtruetruefalse");
    EXPECT_EQ(js.Out(), "via f\n");
    // Joining the object to a string also reads its default member. The x was stored by Use, so
    // this call has to come after it.
    EXPECT_EQ(VarToUtf8(js.c.RunProc(u"Text")), "is x");
    // Every wrapper lets its object go with the heap.
    const int live = test::TCounted::Live;
    {
        // The script puts the object into a global array, so its heap still refers to the object
        // after Take has returned.
        Js other("var keep = [];\nfunction Take(o) { keep.push(o); return o.Value; }");
        other.c.Open(true);
        // Declared after other, so temp and arg are destroyed first and the reference in the
        // script's heap is the last to go. The count falls back to its old value only if closing
        // that heap releases it.
        auto temp = MakeCom<test::TCounted>(Variant(int32_t(5)));
        const Variant arg[] = {Variant(static_cast<IDispatch*>(temp.Get()))};
        EXPECT_EQ(VarToInt32(other.c.RunProc(u"Take", arg)), 5);
        EXPECT_EQ(test::TCounted::Live, live + 1);
    }
    EXPECT_EQ(test::TCounted::Live, live);
}

TEST(JsRunner, ScriptsCallEachOtherThroughTheirCodeObjects) {
    // A .pas script calls the .js one and the .js one calls the .pas one; each error names its own line.
    TNSScriptControl pas;
    pas.SetLanguage(slPascal);
    pas.SetSource(u"var Count;\n"
                  "function Add(a; b);\nbegin\n  Result := a + b;\nend;\n"
                  "function Fail;\nbegin\n  Result := 1 div 0;\nend;\n"
                  "function FromJs(x);\nbegin\n  Result := Helpers.Twice(x) + 1;\nend;\n"
                  "function JsFails;\nbegin\n  Result := Helpers.Broken;\nend;\n"
                  "begin\n  Count := 3;\nend;\n");
    TNSScriptControl js;
    js.SetLanguage(slJScript);
    js.SetSource(u"var Total = 10;\n"
                 "function Twice(x) { return Util.Add(x, x); }\n"
                 "function Counted() { return Util.Count; }\n"
                 "function Broken() {\n  return undefinedName + 1;\n}\n"
                 "function PasFails() {\n  return Util.Fail();\n}\n"
                 // Reading a procedure gives it to call later: Fail does not run here.
                 "function Kinds() { return [typeof Util.Add, typeof Util.Count, typeof Util.Fail].join(' '); }\n");
    // Both scripts are prepared before their code objects are exchanged, and each receives the
    // other's before either opens.
    pas.Prepare();
    js.Prepare();
    js.AddObject(u"Util", pas.GetScript(), false);
    pas.AddObject(u"Helpers", js.GetScript(), false);
    pas.Open(true);
    js.Open(true);
    const Variant four[] = {Variant(int32_t(4))};
    EXPECT_EQ(VarToInt32(js.RunProc(u"Twice", four)), 8);
    // Count gets its 3 from the Pascal script's main block, which ran when pas was opened.
    EXPECT_EQ(VarToInt32(js.RunProc(u"Counted")), 3);
    EXPECT_EQ(VarToUtf8(js.RunProc(u"Kinds")), "function number function");
    // Three crossings: FromJs calls Twice in JavaScript, which calls Add back in Pascal for 4 + 4
    // = 8, and FromJs adds 1.
    EXPECT_EQ(VarToInt32(pas.RunProc(u"FromJs", four)), 9);
    std::string m = raised([&] { js.RunProc(u"PasFails"); });
    EXPECT_EQ(m, TNSScriptControl::AddSourceSuffix("Division by zero", pas.Identity(), 7, 19)) << m;
    m = raised([&] { pas.RunProc(u"JsFails"); });
    EXPECT_EQ(m, at(js, "identifier 'undefinedName' undefined", 4)) << m;
}

TEST(JsRunner, HostileScriptsEndInErrors) {
    {
        // An endless loop stops when the host aborts every script; the script says when it runs.
        Js js("function Main() { Started.Write(1); var i = 0; while (true) { i++; } }");
        // Atomic because the console's sink sets it while the stopper thread reads it.
        std::atomic<bool> started{false};
        auto marker = MakeCom<test::TPasConsole>(true);
        marker->Sink = [&](const std::string&) { started = true; };
        js.c.AddObject(u"Started", Variant(disp(marker)), false);
        js.c.Open(true);
        // RunProc does not return while the loop runs, so the abort must come from another thread.
        // It waits for the script's first write, since an abort sent before the run began might
        // stop nothing. If that wait fails, the abort is still sent. The thread joins at the end
        // of the block, before the flag it reads is destroyed.
        std::jthread stopper([&] {
            EXPECT_TRUE(test::eventually([&] { return started.load(); }));
            TActiveXRunner::AbortAll();
        });
        EXPECT_EQ(raised([&] { js.c.RunProc(u"Main"); }), at(js.c, "Script execution has been aborted.", 0));
    }
    {
        // Heaps made after the stop run.
        Js js("function Main() { return 1; }");
        js.c.Open(true);
        EXPECT_EQ(VarToInt32(js.c.RunProc(u"Main")), 1);
    }
}

TEST(JsRunner, AnAllocationBombMeetsTheHeapsBound) {
    {
        // The string doubles each round and every copy stays reachable in the array, so collecting
        // garbage frees none of them. After 20 rounds the copies alone hold about 16.8 million
        // characters, which is past 16 MiB.
        Js js("function Main() { var a = [], s = 'xxxxxxxx'; for (;;) { s = s + s; a.push(s + a.length); } }");
        js.c.JsHost = std::make_shared<TNSJsHost>();
        // 16 MiB, set before Open so that the bound is in place when the script starts to run.
        js.c.JsHost->HeapLimitBytes = size_t(16) << 20;
        js.c.Open(true);
        EXPECT_NE(raised([&] { js.c.RunProc(u"Main"); }).find("alloc failed"), std::string::npos);
        // The heap is usable again once the script has let go.
        EXPECT_EQ(VarToInt32(js.c.Eval(u"1 + 1")), 2);
    }
}

TEST(JsRunner, AHeapFullOfSmallObjectsReportsItsBoundAtTheLineThatAllocated) {
    // Each allocation is small, so the heap fills to its last byte: the error must still be made.
    for (const char* chain : {"l = {next: l};", "l = [l];"}) {
        Js js((std::string("function Main() {\n  var l = null;\n  for (;;)\n    ") + chain + "\n}\n").c_str());
        js.c.JsHost = std::make_shared<TNSJsHost>();
        js.c.JsHost->HeapLimitBytes = size_t(2) << 20;
        js.c.Open(true);
        EXPECT_EQ(raised([&] { js.c.RunProc(u"Main"); }), at(js.c, "alloc failed", 3)) << chain;
        // The chain hung on a local variable of Main, so after the failed call it can be collected
        // and the small bound leaves room again.
        EXPECT_EQ(VarToInt32(js.c.Eval(u"1 + 1")), 2);
    }
}

TEST(JsRunner, MutualRecursionWithPascalEndsInAnError) {
    {
        // Mutual recursion between the engines ends in an error, not a crash.
        TNSScriptControl pas;
        pas.SetLanguage(slPascal);
        pas.SetSource(u"function Down(n);\nbegin\n  Result := Js.Down(n + 1);\nend;\n");
        TNSScriptControl js;
        js.SetLanguage(slJScript);
        js.SetSource(u"function Down(n) { return Pas.Down(n + 1); }");
        pas.Prepare();
        js.Prepare();
        js.AddObject(u"Pas", pas.GetScript(), false);
        pas.AddObject(u"Js", js.GetScript(), false);
        pas.Open(true);
        js.Open(true);
        const Variant zero[] = {Variant(int32_t(0))};
        // Each level enters both engines: Down(0) in JavaScript calls Down(1) in Pascal, which
        // calls Down(2) in JavaScript. Neither function has an end condition.
        std::string m = raised([&] { js.RunProc(u"Down", zero); });
        // Whichever bound comes first: the engine's nesting of native calls or the thread's stack.
        EXPECT_TRUE(m.rfind("C stack depth limit", 0) == 0 || m.rfind("stack overflow", 0) == 0) << m;
    }
}

TEST(JsRunner, NoDebuggingAndNoOtherEngines) {
    TNSScriptControl c;
    c.SetLanguage(slPerl);
    c.SetSource(u"1;");
    // Choosing the language and setting the source raise nothing; the refusal comes when Prepare
    // needs an engine.
    EXPECT_EQ(raised([&] { c.Prepare(); }), "Can't create script engine 'PerlScript'");
}

}  // namespace
}  // namespace nc
