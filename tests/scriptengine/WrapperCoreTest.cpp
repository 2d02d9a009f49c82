// The wrappers' dispatch core: Invoke's action table and codes, argument counts, forwarding to a
// value's default member, the default property through id 0, redeclared and hidden members, and the
// type information.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "scriptengine/NSWrapperCore.h"

namespace nc {
namespace {

// A wrapper whose routines see the wrapper itself.
class TFixture : public TNSDispWrapper {
public:
    using TNSDispWrapper::TNSDispWrapper;
    // Records the call before running the routine, so Calls, LastGet and LastArgs hold even when
    // the routine throws. The tests read Calls to tell a call that Invoke refused from one that
    // reached an item.
    void InvokeItem(const TNSInvokeItem& item, Variant* args, Variant& result, bool isGet, int argCount) override {
        ++Calls;
        LastGet = isGet;
        LastArgs.assign(args, args + argCount);
        TNSInvokeTarget t;
        t.Wrapper = this;
        result = item.InvokeProc ? item.InvokeProc(t, args, argCount, isGet) : Variant();
    }
    int Calls = 0;
    bool LastGet = true;
    std::vector<Variant> LastArgs;
    int32_t Prop = 7;
    int32_t Stored[4] = {};
    ComPtr<TFixture> Collection;  // what Items answers, made on first read
};

// The cast is unchecked: it holds because TFixture::InvokeItem puts itself into Wrapper before the
// routine runs. Run from another wrapper class, these routines would get a wrong reference.
TFixture& Self(TNSInvokeTarget& t) { return static_cast<TFixture&>(*t.Wrapper); }

Variant Nothing(TNSInvokeTarget&, Variant*, int, bool) { return {}; }
// Answers the total of its arguments, so a call with n ones returns n; the argument count test
// uses this to see that every argument arrived.
Variant Sum(TNSInvokeTarget&, Variant* a, int n, bool) {
    int32_t s = 0;
    for (int i = 0; i < n; ++i) s += VarToInt32(a[i].Deref());
    return Variant::Int32(s);
}
// One routine serves reads and writes. A write's value is the last argument, hence a[n - 1], which
// needs n to be at least 1; Invoke has to refuse a write without arguments before this runs.
Variant PropRoutine(TNSInvokeTarget& t, Variant* a, int n, bool isGet) {
    if (isGet) return Variant::Int32(Self(t).Prop);
    Self(t).Prop = VarToInt32(a[n - 1].Deref());
    return {};
}
// An indexed property: Item(i) reads 10 * i, or the stored value; writes store.
Variant ItemRoutine(TNSInvokeTarget& t, Variant* a, int n, bool isGet) {
    // The index comes first and the value last: writing 11 to Item(1) arrives as a[0] = 1 and a[n
    // - 1] = 11. The range check precedes both paths because Stored has four places.
    int32_t i = VarToInt32(a[0].Deref());
    if (i < 0 || i > 3) throw Exception("index out of range");
    if (!isGet) {
        Self(t).Stored[i] = VarToInt32(a[n - 1].Deref());
        return {};
    }
    // Zero stands for not stored: Item(2) reads 20 until something else is written, and writing 0
    // brings the 20 back.
    return Variant::Int32(Self(t).Stored[i] ? Self(t).Stored[i] : 10 * i);
}
Variant First(TNSInvokeTarget&, Variant*, int, bool) { return Variant::FromUtf8("first"); }
Variant Second(TNSInvokeTarget&, Variant*, int, bool) { return Variant::FromUtf8("second"); }
Variant CastFails(TNSInvokeTarget&, Variant*, int, bool) { return Variant::Int32(VarToInt32(Variant::FromUtf8("x"))); }
Variant Fails(TNSInvokeTarget&, Variant*, int, bool) { throw Exception("it broke"); }
Variant ThrowsInt(TNSInvokeTarget&, Variant*, int, bool) { throw 42; }
Variant Destroyed(TNSInvokeTarget&, Variant*, int, bool) { NSWrapperError("Object has been destroyed."); }

class TCollectionClass : public TNSDispWrapperClass {
public:
    TCollectionClass() : TNSDispWrapperClass("TCollection", nullptr) {}
    void InitWrapperData(TNSWrapperData& d) const override {
        auto& data = static_cast<TNSDispWrapperData&>(d);
        // Item is the default property (the first flag) with one index, so it is what id 0 of this
        // wrapper runs and where Items(2) on the outer object ends up.
        data.AddPropertyItem(u"Item", &ItemRoutine, true, false, false, 1, true, true, VT_I4);
        data.AddPropertyItem(u"Count", &PropRoutine, false, false, false, 0, false, true, VT_I4);
    }
};
const TCollectionClass kCollection;

// The collection is made once and kept in the fixture, so a write forwarded to it can be checked
// through Collection afterwards. Throwing on a write tells Items' own write, which fails, from a
// forwarded one, where Items is only read.
Variant Items(TNSInvokeTarget& t, Variant*, int, bool isGet) {
    if (!isGet) throw Exception("Items is not assigned in these tests");
    TFixture& f = Self(t);
    if (!f.Collection) f.Collection = ComPtr<TFixture>(new TFixture(kCollection));
    return Variant(static_cast<IDispatch*>(f.Collection.Get()));
}
Variant NotAnObject(TNSInvokeTarget&, Variant*, int, bool) { return Variant::Int32(5); }

// Ids follow the order of these additions, starting at 1 because entry 0 is the default item: Proc
// is 1, Func is 2. A member added in the middle shifts the later ids, so the tests look ids up by
// name.
class TFixtureClass : public TNSDispWrapperClass {
public:
    TFixtureClass() : TNSDispWrapperClass("TFixtureClass", nullptr) {}
    void InitWrapperData(TNSWrapperData& d) const override {
        auto& data = static_cast<TNSDispWrapperData&>(d);
        // The -1 in place of a result type marks a method without a result; asking it for one is a
        // type mismatch.
        data.AddMethodItem(u"Proc", &Nothing, false, false, false, -1, 1);
        data.AddMethodItem(u"Func", &Sum, false, false, false, VT_I4, 2);
        // The true flag turns the count into a minimum: Opt takes one argument or more, where Func
        // takes exactly two.
        data.AddMethodItem(u"Opt", &Sum, false, false, true, VT_I4, 1);
        data.AddPropertyItem(u"Prop", &PropRoutine, false, false, false, 0, true, true, VT_I4);
        data.AddPropertyItem(u"ReadOnly", &PropRoutine, false, false, false, 0, false, true, VT_I4);
        data.AddPropertyItem(u"Items", &Items, false, false, false, 0, false, true, VT_DISPATCH);
        data.AddPropertyItem(u"Number", &NotAnObject, false, false, false, 0, false, true, VT_I4);
        data.AddPropertyItem(u"Twice", &First, false, false, false, 0, false, true, VT_BSTR);
        data.AddPropertyItem(u"Secret", &First, false, true, false, 0, false, true, VT_BSTR);
        // The same name as an earlier entry: both keep their ids, and a lookup by name finds this
        // one.
        data.AddPropertyItem(u"Twice", &Second, false, false, false, 0, false, true, VT_BSTR);
        data.AddPropertyItem(u"Indexed", &ItemRoutine, true, false, false, 1, true, true, VT_I4);
        data.AddMethodItem(u"CastFails", &CastFails, false, false, false, VT_I4, 0);
        data.AddMethodItem(u"Fails", &Fails, false, false, false, VT_I4, 0);
        data.AddMethodItem(u"ThrowsInt", &ThrowsInt, false, false, false, VT_I4, 0);
        data.AddMethodItem(u"Destroyed", &Destroyed, false, false, false, VT_I4, 0);
    }
};
const TFixtureClass kFixture;

struct Call {
    HRESULT Hr;
    Variant Result;
    EXCEPINFO Info;
};

// Invokes with the arguments in source order; a put's value is the last and is named as the
// machine names it.
Call Invoke(IDispatch* d, DISPID id, uint16_t flags, std::vector<Variant> args = {}, bool wantResult = true) {
    // DISPPARAMS lists arguments last to first, so {2, 77} is passed as {77, 2}. That also puts a
    // write's value at the front, where the named argument DISPID_PROPERTYPUT belongs.
    std::vector<Variant> rev(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    DISPPARAMS p{rev.data(), put ? &named : nullptr, uint32_t(rev.size()), put ? 1u : 0u};
    Call c;
    // A null result pointer is how a caller says it wants no result, and the outcome for methods
    // without one depends on it.
    c.Hr = d->Invoke(id, IID_NULL, 0, flags, &p, wantResult ? &c.Result : nullptr, &c.Info, nullptr);
    return c;
}

DISPID IdOf(IDispatch* d, const char16_t* name) {
    const char16_t* names[] = {name};
    // Starts at a value that is neither a member's id nor DISPID_UNKNOWN, so a lookup that leaves
    // it alone shows. The return code is dropped; a name not found is seen as DISPID_UNKNOWN.
    DISPID id = -7;
    d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return id;
}

class WrapperCore : public ::testing::Test {
protected:
    // W must be declared before D, which is initialised from it. D is a bare pointer that holds no
    // reference of its own and is good as long as W keeps the object.
    ComPtr<TFixture> W{new TFixture(kFixture)};
    IDispatch* D = W.Get();
};

TEST_F(WrapperCore, ActionTableByInvokeKindResultAndItem) {
    const DISPID proc = IdOf(D, u"Proc"), func = IdOf(D, u"Func"), prop = IdOf(D, u"Prop"),
                 readOnly = IdOf(D, u"ReadOnly");
    struct Case {
        const char* What;
        DISPID Id;
        uint16_t Flags;
        std::vector<Variant> Args;
        bool WantResult;
        HRESULT Expected;
        // Whether the routine should be reached; a refused call must leave it untouched, not just
        // return an error.
        bool Ran;
    };
    // With several kinds in the flags one fitting kind is enough: a write by reference alone is
    // refused, but together with a plain write it passes. Id 0 stands for Indexed, so reading it
    // without an index is a wrong count, while a kind that does not fit gives
    // DISP_E_MEMBERNOTFOUND, not the type mismatch of a named member.
    const Case cases[] = {
        {"method without result, no result asked", proc, DISPATCH_METHOD, {Variant(1)}, false, S_OK, true},
        {"method without result, result asked", proc, DISPATCH_METHOD, {Variant(1)}, true, DISP_E_TYPEMISMATCH, false},
        {"method as call or read", proc, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant(1)}, false, S_OK, true},
        {"method with result", func, DISPATCH_METHOD, {Variant(1), Variant(2)}, true, S_OK, true},
        {"method read as property", func, DISPATCH_PROPERTYGET, {Variant(1), Variant(2)}, true, DISP_E_TYPEMISMATCH, false},
        {"method written", func, DISPATCH_PROPERTYPUT, {Variant(1), Variant(2), Variant(3)}, false, DISP_E_TYPEMISMATCH, false},
        {"property read", prop, DISPATCH_PROPERTYGET, {}, true, S_OK, true},
        {"property read as call or read", prop, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, true, S_OK, true},
        {"property called as a method", prop, DISPATCH_METHOD, {}, true, DISP_E_TYPEMISMATCH, false},
        {"property written", prop, DISPATCH_PROPERTYPUT, {Variant(9)}, false, S_OK, true},
        {"property written by reference", prop, DISPATCH_PROPERTYPUTREF, {Variant(9)}, false, DISP_E_TYPEMISMATCH, false},
        {"property written either way", prop, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF, {Variant(9)}, false, S_OK, true},
        {"read-only property written", readOnly, DISPATCH_PROPERTYPUT, {Variant(9)}, false, DISP_E_TYPEMISMATCH, false},
        {"no invoke kind", prop, 0, {}, true, DISP_E_TYPEMISMATCH, false},
        {"read asked with a write-by-reference bit too", readOnly, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUTREF, {}, true, S_OK, true},
        {"default property read without its index", 0, DISPATCH_PROPERTYGET, {}, true, DISP_E_BADPARAMCOUNT, false},
        {"default item, no matching kind", 0, DISPATCH_METHOD, {Variant(1)}, true, DISP_E_MEMBERNOTFOUND, false},
        {"id beyond the table", 999, DISPATCH_METHOD, {}, true, DISP_E_MEMBERNOTFOUND, false},
        {"negative id", -1, DISPATCH_METHOD, {}, true, DISP_E_MEMBERNOTFOUND, false},
        {"id of a put", DISPID_PROPERTYPUT, DISPATCH_PROPERTYPUT, {Variant(1)}, false, DISP_E_MEMBERNOTFOUND, false},
    };
    for (const Case& c : cases) {
        W->Calls = 0;
        Call r = Invoke(D, c.Id, c.Flags, c.Args, c.WantResult);
        EXPECT_EQ(r.Hr, c.Expected) << c.What;
        EXPECT_EQ(W->Calls > 0, c.Ran) << c.What;
    }
    EXPECT_EQ(W->Prop, 9);
    EXPECT_EQ(VarToInt32(Invoke(D, func, DISPATCH_METHOD, {Variant(4), Variant(5)}).Result), 9);
}

TEST_F(WrapperCore, ArgumentCountsExactOrOptional) {
    const DISPID func = IdOf(D, u"Func"), opt = IdOf(D, u"Opt"), prop = IdOf(D, u"Prop");
    struct Case {
        DISPID Id;
        uint16_t Flags;
        int Count;
        HRESULT Expected;
    };
    // Func has two parameters and takes no other count. Opt accepts its minimum of 1 up to 64, and
    // 65 is the first count refused. The Prop row is a write without even a value.
    const Case cases[] = {
        {func, DISPATCH_METHOD, 1, DISP_E_BADPARAMCOUNT}, {func, DISPATCH_METHOD, 2, S_OK},
        {func, DISPATCH_METHOD, 3, DISP_E_BADPARAMCOUNT}, {opt, DISPATCH_METHOD, 0, DISP_E_BADPARAMCOUNT},
        {opt, DISPATCH_METHOD, 1, S_OK},                  {opt, DISPATCH_METHOD, 5, S_OK},
        {opt, DISPATCH_METHOD, 64, S_OK},                 {opt, DISPATCH_METHOD, 65, DISP_E_BADPARAMCOUNT},
        {prop, DISPATCH_PROPERTYPUT, 0, DISP_E_BADPARAMCOUNT},
    };
    for (const Case& c : cases) {
        std::vector<Variant> args(size_t(c.Count), Variant(1));
        Call r = Invoke(D, c.Id, c.Flags, args);
        EXPECT_EQ(r.Hr, c.Expected) << "id " << c.Id << " with " << c.Count;
        if (r.Hr == S_OK) {
            EXPECT_EQ(VarToInt32(r.Result), c.Id == func ? 2 : c.Count);
        }
    }
}

// A copy of an argument that fails (here every array's copy, as when the stack runs out) is the
// call's error, and the copies made before it are freed.
TEST_F(WrapperCore, AnArgumentThatCannotBeCopiedLeavesNoCopiesBehind) {
    // Reads the reference count without changing it: with n references AddRef makes n + 1 and
    // Release returns n.
    auto refs = [this] {
        D->AddRef();
        return D->Release();
    };
    const uint32_t before = refs();
    std::vector<Variant> reversed;
    // The array goes in first and so is the last argument in source order; the object comes before
    // it. If the object's copy leaked, its reference count would show it.
    reversed.push_back(Variant::Array(SafeArray::CreateVector(VT_VARIANT, 0, 1)));
    reversed.push_back(Variant(D));
    DISPPARAMS p{reversed.data(), nullptr, 2, 0};
    Call r{};
    // The guard is set for one thread, so a thread of its own keeps it away from the other tests.
    // The limit is the highest address, which leaves any stack position beyond it. The join comes
    // before the checks, so r is complete when read.
    std::thread([&] {
        SafeArray::SetThreadCopyGuard(reinterpret_cast<const char*>(UINTPTR_MAX), nullptr);
        r.Hr = D->Invoke(IdOf(D, u"Opt"), IID_NULL, 0, DISPATCH_METHOD, &p, &r.Result, &r.Info, nullptr);
    }).join();
    EXPECT_EQ(r.Hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.Info.bstrDescription.View(), u"stack overflow");
    // Drops the references the test itself holds; a count still above before would be a copy that
    // Invoke kept.
    reversed.clear();
    EXPECT_EQ(refs(), before);
}

TEST_F(WrapperCore, ArgumentsArriveInSourceOrderWithReferencesKept) {
    Variant cell = Variant(3);
    Invoke(D, IdOf(D, u"Opt"), DISPATCH_METHOD, {Variant(1), Variant::Ref(&cell), Variant::FromUtf8("x")});
    ASSERT_EQ(W->LastArgs.size(), 3u);
    EXPECT_EQ(W->LastArgs[0].VInteger, 1);
    // A reference has to arrive as the same pointer, not as the value 3, or a routine could not
    // write back to the caller's variable.
    EXPECT_TRUE(W->LastArgs[1].IsRef());
    EXPECT_EQ(W->LastArgs[1].VRef, &cell);
    EXPECT_EQ(W->LastArgs[2].StrView(), u"x");
}

TEST_F(WrapperCore, ParameterlessPropertyForwardsToItsValuesDefaultMember) {
    const DISPID items = IdOf(D, u"Items"), number = IdOf(D, u"Number");
    // Obj.Items(2): Items takes no arguments, its collection's default member takes them.
    EXPECT_EQ(VarToInt32(Invoke(D, items, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant(2)}).Result), 20);
    EXPECT_EQ(VarToInt32(Invoke(D, items, DISPATCH_PROPERTYGET, {Variant(3)}).Result), 30);
    // Obj.Items(1) := 5 reaches the collection's default member as a write.
    EXPECT_EQ(Invoke(D, items, DISPATCH_PROPERTYPUT, {Variant(1), Variant(5)}, false).Hr, DISP_E_TYPEMISMATCH)
        << "Items itself is read-only: the write is no match before any forwarding";
    // Number answers the integer 5, which has no default member to take the extra argument.
    EXPECT_EQ(Invoke(D, number, DISPATCH_PROPERTYGET, {Variant(1)}).Hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Invoke(D, items, DISPATCH_PROPERTYGET, {Variant(9)}).Hr, DISP_E_EXCEPTION) << "the collection's own error";
    EXPECT_EQ(Invoke(D, IdOf(D, u"Func"), DISPATCH_METHOD, {Variant(1)}).Hr, DISP_E_BADPARAMCOUNT)
        << "a method is never forwarded";
}

TEST_F(WrapperCore, WriteForwardsThroughAWritableParameterlessProperty) {
    // A table whose parameterless property is writable: two arguments and more are forwarded.
    class TWritable : public TNSDispWrapperClass {
    public:
        TWritable() : TNSDispWrapperClass("TWritable", nullptr) {}
        void InitWrapperData(TNSWrapperData& d) const override {
            static_cast<TNSDispWrapperData&>(d).AddPropertyItem(u"Items", &Items, false, false, false, 0, true, true,
                                                                VT_DISPATCH);
        }
    };
    static const TWritable cls;
    ComPtr<TFixture> w(new TFixture(cls));
    // Id 1 is the only member, after the default item at 0. Items has no parameters, so a write of
    // its own has one argument; the second one here makes Invoke read Items and write 77 to index
    // 2 of the object it got.
    EXPECT_EQ(Invoke(w.Get(), 1, DISPATCH_PROPERTYPUT, {Variant(2), Variant(77)}, false).Hr, S_OK);
    EXPECT_EQ(w->Calls, 1) << "Items was read, not written";
    ASSERT_TRUE(w->Collection);
    EXPECT_EQ(w->Collection->Stored[2], 77);
    EXPECT_FALSE(w->Collection->LastGet);
    EXPECT_EQ(Invoke(w.Get(), 1, DISPATCH_PROPERTYPUT, {Variant(77)}, false).Hr, DISP_E_EXCEPTION)
        << "one argument is the property's own write";
}

TEST_F(WrapperCore, DefaultPropertyAnswersThroughIdZero) {
    Call r = Invoke(D, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant(2)});
    EXPECT_EQ(r.Hr, S_OK);
    EXPECT_EQ(VarToInt32(r.Result), 20);
    EXPECT_EQ(Invoke(D, DISPID_VALUE, DISPATCH_PROPERTYPUT, {Variant(1), Variant(11)}, false).Hr, S_OK);
    EXPECT_EQ(W->Stored[1], 11);
    EXPECT_FALSE(W->LastGet);
    // The same storage seen through the property's own id: id 0 is another way in, not a separate
    // member.
    EXPECT_EQ(VarToInt32(Invoke(D, IdOf(D, u"Indexed"), DISPATCH_PROPERTYGET, {Variant(1)}).Result), 11);
    const char16_t* empty[] = {u""};
    DISPID id = 5;
    EXPECT_EQ(D->GetIDsOfNames(IID_NULL, empty, 1, 0, &id), DISP_E_UNKNOWNNAME) << "id 0 has no name";
}

TEST_F(WrapperCore, RedeclaredNameFindsTheLaterBothIdsWork) {
    const TNSAbstractDispInfo& info = W->GetDispInfo();
    const DISPID later = IdOf(D, u"twice");
    int earlier = -1;
    // Starts at 1 to pass over the default item. If there were no second Twice, -1 would stay, and
    // the assertion stops the test before it is used as an id.
    for (int i = 1; i < info.GetCount(); ++i)
        if (info.GetItem(i).Name == WideString(u"Twice") && i != later) earlier = i;
    ASSERT_GT(earlier, 0);
    EXPECT_GT(later, earlier);
    EXPECT_EQ(Invoke(D, later, DISPATCH_PROPERTYGET).Result.StrView(), u"second");
    EXPECT_EQ(Invoke(D, earlier, DISPATCH_PROPERTYGET).Result.StrView(), u"first");
}

TEST_F(WrapperCore, HiddenMembersAreCalledByIdNotFoundByName) {
    EXPECT_EQ(IdOf(D, u"Secret"), DISPID_UNKNOWN);
    // True includes hidden members in the search. A hit is above 0, since -1 means not found and 0
    // is the default item.
    const int hidden = W->GetDispInfo().FindName(u"secret", true);
    ASSERT_GT(hidden, 0);
    EXPECT_EQ(Invoke(D, hidden, DISPATCH_PROPERTYGET).Result.StrView(), u"first");
    ComPtr<ITypeInfo> ti;
    ASSERT_EQ(D->GetTypeInfo(0, 0, ti.Out()), S_OK);
    // The first name is the member and the ones after it are parameter names. Parameters are not
    // resolved: Param gets DISPID_UNKNOWN and the call still succeeds.
    const char16_t* names[] = {u"SECRET", u"Param"};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(ti->GetIDsOfNames(names, 2, ids), S_OK) << "type information sees hidden members";
    EXPECT_EQ(ids[0], hidden);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(WrapperCore, FailuresInsideRoutines) {
    Call cast = Invoke(D, IdOf(D, u"CastFails"), DISPATCH_METHOD);
    EXPECT_EQ(cast.Hr, DISP_E_TYPEMISMATCH);
    Call other = Invoke(D, IdOf(D, u"Fails"), DISPATCH_METHOD);
    EXPECT_EQ(other.Hr, DISP_E_EXCEPTION);
    EXPECT_EQ(other.Info.bstrSource.View(), u"NidoraCore Script wrappers.");
    EXPECT_EQ(other.Info.bstrDescription.View(), u"it broke");
    EXPECT_EQ(other.Info.scode, E_FAIL);
    EXPECT_TRUE(other.Result.IsEmpty());
    Call thrown = Invoke(D, IdOf(D, u"ThrowsInt"), DISPATCH_METHOD);
    EXPECT_EQ(thrown.Hr, DISP_E_EXCEPTION) << "nothing escapes Invoke";
    Call gone = Invoke(D, IdOf(D, u"Destroyed"), DISPATCH_METHOD);
    EXPECT_EQ(gone.Hr, DISP_E_EXCEPTION);
    EXPECT_EQ(gone.Info.bstrDescription.View(), u"Object has been destroyed.");
    // Null parameters count as no arguments, which is what Fails takes, so the routine runs and
    // its exception has to be reported with nowhere to put the text.
    EXPECT_EQ(D->Invoke(IdOf(D, u"Fails"), IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_EXCEPTION)
        << "without an exception record";
}

TEST_F(WrapperCore, TypeInformation) {
    ComPtr<ITypeInfo> ti;
    uint32_t n = 0;
    ASSERT_EQ(D->GetTypeInfoCount(&n), S_OK);
    EXPECT_EQ(n, 1u);
    ASSERT_EQ(D->GetTypeInfo(0, 0, ti.Out()), S_OK);
    const TNSAbstractDispInfo& info = W->GetDispInfo();
    const TYPEATTR* attr = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(int(attr->cFuncs), info.GetCount() - 1);
    EXPECT_EQ(attr->wTypeFlags, 0x1080);
    EXPECT_EQ(attr->memidConstructor, -1);
    ti->ReleaseTypeAttr(attr);

    const FUNCDESC* fd = nullptr;
    const DISPID func = IdOf(D, u"Func");
    // Descriptions are indexed from 0 and ids from 1, so Func with id 2 is at index 1.
    ASSERT_EQ(ti->GetFuncDesc(uint32_t(func - 1), &fd), S_OK);
    EXPECT_EQ(fd->memid, func);
    EXPECT_EQ(fd->invkind, DISPATCH_METHOD);
    EXPECT_EQ(fd->cParams, 2);
    EXPECT_EQ(fd->resultType, VT_I4);
    ti->ReleaseFuncDesc(fd);
    ASSERT_EQ(ti->GetFuncDesc(uint32_t(IdOf(D, u"Prop") - 1), &fd), S_OK);
    // A property has one description carrying both kinds, not one each for reading and writing.
    EXPECT_EQ(fd->invkind, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT);
    ti->ReleaseFuncDesc(fd);

    WideString names[2];
    uint32_t count = 0;
    EXPECT_EQ(ti->GetNames(func, names, 2, &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(names[0].View(), u"Func");
    WideString name, doc, file(u"x");
    uint32_t ctx = 0;
    EXPECT_EQ(ti->GetDocumentation(func, &name, &doc, &ctx, &file), S_OK);
    EXPECT_EQ(doc.View(), u"Func");
    EXPECT_EQ(ctx, uint32_t(-1));
    EXPECT_TRUE(file.IsEmpty());

    // Out of range, and calls without their arrays.
    const uint32_t last = uint32_t(info.GetCount() - 1);
    // Description indexes end at GetCount() - 2, so last is the first bad one; ids go one further,
    // so there GetCount() is the first bad one.
    EXPECT_EQ(ti->GetFuncDesc(last, &fd), E_INVALIDARG);
    EXPECT_EQ(ti->GetNames(info.GetCount(), names, 1, &count), E_INVALIDARG);
    EXPECT_EQ(ti->GetNames(-1, names, 1, &count), E_INVALIDARG);
    EXPECT_EQ(ti->GetDocumentation(999, &name, &doc, &ctx, &file), E_INVALIDARG);
    DISPID id;
    EXPECT_EQ(ti->GetIDsOfNames(nullptr, 1, &id), E_INVALIDARG);
    const char16_t* one[] = {u"Func"};
    EXPECT_EQ(ti->GetIDsOfNames(one, 1, nullptr), E_INVALIDARG);
    const char16_t* unknown[] = {u"Nope"};
    EXPECT_EQ(ti->GetIDsOfNames(unknown, 1, &id), DISP_E_UNKNOWNNAME);
}

TEST(WrapperCoreTable, MinParamCountAndResMaskFollowTheAttributes) {
    TNSDispInfo info;
    EXPECT_EQ(info.GetCount(), 0);
    const TNSInvokeItem& a = info.Add(u"a", iiaNoResult, nullptr, 1, 2, nullptr);
    EXPECT_EQ(info.GetCount(), 2) << "the default item comes with the first";
    EXPECT_EQ(a.Index, 1);
    // Without iiaOptParams the minimum is a number no call reaches, leaving the exact count of 2
    // as the only match; with it, as for b, the minimum is the declared 2.
    EXPECT_EQ(a.MinParamCount, INT32_MAX);
    EXPECT_EQ(a.ResMask, 0u);
    const TNSInvokeItem& b = info.Add(u"b", iiaOptParams, nullptr, 1, 2, nullptr);
    EXPECT_EQ(b.MinParamCount, 2);
    EXPECT_EQ(b.ResMask, ~0u);
    EXPECT_EQ(info.GetItem(0).InvokeFlags, 0u);
    const TNSInvokeItem& hiddenDefault = info.Add(u"h", iiaHidden | iiaDefaultProp, nullptr, 2, 0, nullptr);
    EXPECT_EQ(info.GetItem(0).InvokeFlags, 0u) << "a hidden default property does not take id 0";
    // The copy takes index 4, after a, b and h at 1 to 3. Its flags make it visible while h stays
    // hidden, so a lookup by name finds the copy, and entry 0 takes over its invoke flags, the 2
    // given to h.
    const TNSInvokeItem& copy = info.AddCopy(hiddenDefault, true, false);
    EXPECT_EQ(copy.Index, 4);
    EXPECT_EQ(info.FindName(u"H", false), 4);
    EXPECT_EQ(info.GetItem(0).InvokeFlags, 2u) << "made visible, it becomes the default";
    // Twenty more entries with distinct names, na to nt, make the table grow; h must still be
    // entry 3, because ids are positions in the table.
    for (int i = 0; i < 20; ++i) info.Add(u"n" + std::u16string(1, char16_t(u'a' + i)), 0, nullptr, 1, 0, nullptr);
    EXPECT_EQ(info.GetItem(3).Name.View(), u"h") << "items keep their place as the table grows";
    // Clear drops the default item too, so the count returns to 0 rather than 1.
    info.Clear();
    EXPECT_EQ(info.GetCount(), 0);
    EXPECT_EQ(info.FindName(u"a", true), -1);
}

}  // namespace
}  // namespace nc
