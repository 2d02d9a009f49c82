/*
 * Drives table-based late binding through IDispatch against TBag, a small object whose C++ methods
 * are bound to names and DISPIDs in one static table. The call helper reverses the arguments and
 * hands back the raw HRESULT, while DispatchInvoke and DispatchPut turn failures into C++
 * exceptions, so the tests cover both sides of the error path. The bag is its own enumerator,
 * which means that everyone enumerating it shares one cursor. Each test gets a fresh bag from the
 * fixture, whose TearDown demands that no TCounted object is still alive.
 */
#include "platform/automation/DispatchTable.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/automation/AutomationErrors.h"
#include "tests/platform/automation/TestObjects.h"

namespace nc {
namespace {

using test::TCounted;

constexpr GUID kIID_IBag{0x5D1C8E40, 0x1A2B, 0x4C3D, {0x9E, 0x8F, 0x70, 0x61, 0x52, 0x43, 0x34, 0x25}};

// A collection over a list of values, enumerating itself like the object model's collections.
class TBag : public TDispatchObject, public IEnumVARIANT {
public:
    TBag() : TDispatchObject(Table()) {}
    NC_IUNKNOWN_FORWARD(TDispatchObject)

    int32_t Count() { return int32_t(items_.size()); }
    // Indexes are one-based: Item(1) reads items_[0], while 0 and Count() + 1 throw. The exception
    // does not cross IDispatch; the caller of Invoke gets DISP_E_EXCEPTION.
    Variant Item(const Variant& index) {
        int32_t i = VarToInt32(index);
        if (i < 1 || i > Count()) throw Exception("Index out of bounds");
        return items_[size_t(i - 1)];
    }
    // The value is the last parameter, after the index. The int32_t index is converted before the
    // method runs, so a text "1" arrives here as 1. A put replaces an existing element and never
    // grows the list.
    void SetItem(int32_t index, const Variant& v) {
        if (index < 1 || index > Count()) throw Exception("Index out of bounds");
        items_[size_t(index - 1)] = v;
    }
    WideString Name() { return name_; }
    void SetName(const WideString& v) { name_ = v; }
    int32_t Add(int32_t a, int32_t b) { return a + b; }
    void Append(const Variant& v) { items_.push_back(v); }
    WideString Join(const WideString& a, const WideString& sep) { return a.View() + sep.View(); }
    void Fail() { throw Exception("it broke"); }
    // Carries its own code, which must reach the caller as it is, unlike the plain Exception in
    // Fail, which takes the table's E_UNEXPECTED.
    void FailOle() { throw EOleSysError("remote said no", HRESULT(0x80001000u)); }
    int32_t Echo(TDispCall& call) { return int32_t(call.ArgCount()); }
    // Argument positions follow source order from zero. "x42" gives "x" to argument 1 and "42" to
    // argument 2. The text needs at least one character, because substr(1) throws on an empty
    // view.
    void Split(TDispCall& call) {  // (text, out first, out rest)
        std::u16string_view s = call.Arg(0).StrView();
        call.SetOut(1, Variant(s.substr(0, 1)));
        call.SetOut(2, Variant(s.substr(1)));
    }
    // Rewinds the shared cursor and returns the bag itself, so asking for a new enumeration
    // restarts one already under way. The caller gets from IDispatch to IEnumVARIANT by
    // QueryInterface.
    ComPtr<IDispatch> NewEnum() {
        index_ = 0;
        return ComPtr<IDispatch>(static_cast<IDispatch*>(this));
    }

    // With three items, Next(2) fills two slots and returns S_OK; a following Next(3) fills one
    // and returns S_FALSE. Slots past the fetched count keep their old contents.
    HRESULT Next(uint32_t celt, Variant* rgVar, uint32_t* fetched) noexcept override {
        uint32_t n = 0;
        while (n < celt && index_ < items_.size()) rgVar[n++] = items_[index_++];
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    // Overshooting parks the cursor at the end: with three items Skip(10) leaves index_ at 3.
    // Landing exactly on the end still counts as success.
    HRESULT Skip(uint32_t celt) noexcept override {
        if (index_ + celt > items_.size()) {
            index_ = items_.size();
            return S_FALSE;
        }
        index_ += celt;
        return S_OK;
    }
    HRESULT Reset() noexcept override {
        index_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** out) noexcept override {
        *out = nullptr;
        return S_OK;
    }

    // The order of the entries matters, as type information numbers functions by position, making
    // _NewEnum function 3. Item and Name each have a get and a put entry under one DISPID, told
    // apart by the invoke flags. "Bag" is the source reported for failures.
    static const TDispatchTable& Table() {
        static const TDispatchTable t(
            kIID_IBag,
            {
                DispGet<&TBag::Count>("Count", 1),
                DispGet<&TBag::Item>("Item", DISPID_VALUE, dmDefaultCollElem),
                DispPut<&TBag::SetItem>("Item", DISPID_VALUE),
                DispGet<&TBag::NewEnum>("_NewEnum", DISPID_NEWENUM, dmHidden),
                DispGet<&TBag::Name>("Name", 2),
                DispPut<&TBag::SetName>("Name", 2),
                DispMethod<&TBag::Add>("Add", 3),
                DispMethod<&TBag::Append>("Append", 4),
                DispMethod<&TBag::Join>("Join", 5, 1),
                DispMethod<&TBag::Fail>("Fail", 6),
                DispMethod<&TBag::FailOle>("FailOle", 7),
                DispMethod<&TBag::Echo>("Echo", 8),
                DispMethod<&TBag::Split>("Split", 9),
            },
            {u"Bag", E_UNEXPECTED, false});
        return t;
    }

protected:
    // IEnumVARIANT is a second base with its own vtable, so the cast has to adjust the pointer; a
    // bare this would address the wrong table.
    void* QueryOtherInterface(const GUID& iid) noexcept override {
        return iid == IID_IEnumVARIANT ? static_cast<IEnumVARIANT*>(this) : nullptr;
    }

private:
    std::vector<Variant> items_;
    size_t index_ = 0;
    WideString name_;
};

// Calls with the arguments in source order, as a script would.
HRESULT call(IDispatch* d, DISPID id, uint16_t flags, std::vector<Variant> args, Variant* result = nullptr,
             EXCEPINFO* info = nullptr, uint32_t* argErr = nullptr) {
    // Automation passes the last argument first, so Add(2, "40") travels as {"40", 2}.
    // By-reference variants still point at the caller's storage after this copy, which the
    // out-parameter test relies on.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS p{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
    return d->Invoke(id, IID_NULL, 0, flags, &p, result, info, argErr);
}

DISPID idOf(IDispatch* d, const char16_t* name) {
    // Starts from a value that no member uses, so a look-up that writes nothing cannot pass for a
    // hit.
    DISPID id = 12345;
    d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    return id;
}

// TearDown runs before the members are destroyed, so the bag is still alive then. A test that
// appends counted objects must reset the bag itself. The raw pointer d borrows the bag's reference
// and dangles after that reset.
class Dispatch : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(TCounted::Live, 0); }
    ComPtr<TBag> bag = MakeCom<TBag>();
    IDispatch* d = bag.Get();
};

TEST_F(Dispatch, NamesIgnoreCase) {
    EXPECT_EQ(idOf(d, u"count"), 1);
    EXPECT_EQ(idOf(d, u"COUNT"), 1);
    EXPECT_EQ(idOf(d, u"_newenum"), DISPID_NEWENUM);  // hidden members are still found
    const char16_t* names[] = {u"Nope", u"Param"};
    // Seeded with 7 to prove that both slots are overwritten when the look-up fails.
    DISPID ids[2] = {7, 7};
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], -1);
    EXPECT_EQ(ids[1], -1);
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 0, 0, ids), E_INVALIDARG);
    EXPECT_EQ(GetDispIdOfName(d, u"join"), 5);
}

TEST_F(Dispatch, PropertiesAndMethods) {
    Variant r;
    // The text "40" is converted to int32_t for Add, giving 2 + 40 = 42.
    ASSERT_EQ(call(d, 3, DISPATCH_METHOD, {Variant::Int32(2), Variant(u"40")}, &r), S_OK);
    EXPECT_EQ(r.VType, VT_I4);
    EXPECT_EQ(r.VInteger, 42);
    // A property get may be invoked as method-or-get (VB does), not as a method alone.
    EXPECT_EQ(call(d, 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(call(d, 1, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(call(d, 99, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);

    DispatchPut(d, 2, Variant(u"box"));
    EXPECT_EQ(DispatchInvoke(d, 2, DISPATCH_PROPERTYGET).StrView(), u"box");
    Variant value(u"x");
    // A property put must name its value with DISPID_PROPERTYPUT. DispatchPut above succeeds on
    // the same member; this bare argument is refused.
    DISPPARAMS unnamed{&value, nullptr, 1, 0};
    EXPECT_EQ(d->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr),
              DISP_E_PARAMNOTFOUND);
    // This value is unnamed too, yet the answer differs: with no put entry for Count, the member
    // look-up fails first.
    EXPECT_EQ(call(d, 1, DISPATCH_PROPERTYPUT, {Variant::Int32(1)}), DISP_E_MEMBERNOTFOUND);  // read-only

    // A procedure asked for a result leaves it Empty.
    r = Variant::Int32(5);
    EXPECT_EQ(call(d, 4, DISPATCH_METHOD, {Variant(u"a")}, &r), S_OK);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(DispatchInvoke(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant::Int32(1)}).StrView(), u"a");
    DispatchPut(d, DISPID_VALUE, Variant(u"b"), {Variant(u"1")});  // an indexed put: Item(1) = "b"
    EXPECT_EQ(DispatchInvoke(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant::Int32(1)}).StrView(), u"b");
}

TEST_F(Dispatch, ArgumentCountsAndNamedArguments) {
    Variant r;
    EXPECT_EQ(call(d, 3, DISPATCH_METHOD, {Variant::Int32(1)}, &r), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(call(d, 3, DISPATCH_METHOD, {Variant::Int32(1), Variant::Int32(1), Variant::Int32(1)}, &r),
              DISP_E_BADPARAMCOUNT);
    // Join's last parameter is optional and arrives Empty.
    EXPECT_EQ(call(d, 5, DISPATCH_METHOD, {Variant(u"a")}, &r), S_OK);
    EXPECT_EQ(r.StrView(), u"a");
    EXPECT_EQ(call(d, 5, DISPATCH_METHOD, {Variant(u"a"), Variant(u"-")}, &r), S_OK);
    EXPECT_EQ(r.StrView(), u"a-");
    EXPECT_EQ(call(d, 8, DISPATCH_METHOD, {Variant(), Variant(), Variant(), Variant()}, &r), S_OK);
    EXPECT_EQ(r.VInteger, 4);  // a handler that takes the call sees every argument
    Variant arg = Variant::Int32(1);
    DISPID named = 0;
    // One argument, and it is named. Even Echo, which accepts any number of arguments, does not
    // get to see it.
    DISPPARAMS p{&arg, &named, 1, 1};
    EXPECT_EQ(d->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &p, &r, nullptr, nullptr), DISP_E_NONAMEDARGS);
}

TEST_F(Dispatch, ArgumentsThatDoNotConvertNameTheirPosition) {
    Variant r;
    uint32_t argErr = 99;
    EXPECT_EQ(call(d, 3, DISPATCH_METHOD, {Variant(u"x"), Variant::Int32(1)}, &r, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);  // the first argument is the last in the platform's order
    // 1e10 is beyond the int32_t maximum of 2147483647. It is the second of two arguments, so its
    // reversed position is 0.
    EXPECT_EQ(call(d, 3, DISPATCH_METHOD, {Variant::Int32(1), Variant::Double(1e10)}, &r, nullptr, &argErr),
              DISP_E_OVERFLOW);
    EXPECT_EQ(argErr, 0u);
}

TEST_F(Dispatch, FailuresBecomeExceptionInformation) {
    EXCEPINFO info;
    EXPECT_EQ(call(d, 6, DISPATCH_METHOD, {}, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.bstrDescription.View(), u"it broke");
    EXPECT_EQ(info.bstrSource.View(), u"Bag");
    EXPECT_EQ(info.scode, E_UNEXPECTED);
    EXPECT_EQ(call(d, 7, DISPATCH_METHOD, {}, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, HRESULT(0x80001000u));
    // The bag is empty, so Item(5) throws; Invoke must cope with a null EXCEPINFO pointer.
    EXPECT_EQ(call(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant::Int32(5)}, nullptr, nullptr),
              DISP_E_EXCEPTION);  // no information asked for
    try {
        DispatchInvoke(d, 7, DISPATCH_METHOD);
        FAIL();
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), "remote said no");
        EXPECT_EQ(e.ErrorCode(), HRESULT(0x80001000u));
        EXPECT_EQ(e.Source(), "Bag");
    }
    try {
        // No method runs here, so there is no exception information and the text comes from the
        // HRESULT alone.
        DispatchInvoke(d, 99, DISPATCH_METHOD);
        FAIL();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.Message(), "Member not found.");
    }
    EXPECT_EQ(OleErrorMessage(HRESULT(0x80001000u)), "OLE error 80001000");
}

TEST_F(Dispatch, OutParametersWriteThroughReferences) {
    Variant first;
    int32_t restAsNumber = 0;
    Variant typed;
    // A typed reference makes SetOut convert: the text "42" is stored in restAsNumber as the
    // integer 42.
    typed.VType = VT_BYREF | VT_I4;
    typed.VByRef = &restAsNumber;
    Variant r;
    ASSERT_EQ(call(d, 9, DISPATCH_METHOD, {Variant(u"x42"), Variant::Ref(&first), typed}, &r), S_OK);
    EXPECT_EQ(first.StrView(), u"x");
    EXPECT_EQ(restAsNumber, 42);
    // Not a reference, so the first out value has nowhere to go, and the call succeeds all the
    // same.
    Variant plain;
    EXPECT_EQ(call(d, 9, DISPATCH_METHOD, {Variant(u"ab"), plain, Variant::Ref(&first)}, &r), S_OK);
    EXPECT_EQ(first.StrView(), u"b");
    uint32_t argErr = 0;
    // The rest of "xy" is "y", which cannot become the VT_I4 that the reference asks for.
    EXPECT_EQ(call(d, 9, DISPATCH_METHOD, {Variant(u"xy"), Variant::Ref(&first), typed}, &r, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
}

TEST_F(Dispatch, CollectionsEnumerateAndCountReferences) {
    {
        auto a = MakeCom<TCounted>(), b = MakeCom<TCounted>();
        DispatchInvoke(d, 4, DISPATCH_METHOD, {Variant(static_cast<IDispatch*>(a.Get()))});
        DispatchInvoke(d, 4, DISPATCH_METHOD, {Variant(static_cast<IDispatch*>(b.Get()))});
        DispatchInvoke(d, 4, DISPATCH_METHOD, {Variant::Int32(3)});
        // One reference is held by the local pointer, one by the bag. After this block the bag's
        // are the only ones left.
        EXPECT_EQ(a->RefCount(), 2u);
    }
    ComPtr<IEnumVARIANT> e = GetEnumVariant(d);
    ASSERT_TRUE(e);
    Variant got[3];
    uint32_t fetched = 0;
    EXPECT_EQ(e->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].VType, VT_DISPATCH);
    // One item remains, so only got[0] is replaced; got[1] still holds the second object from the
    // call before.
    EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].VInteger, 3);
    EXPECT_EQ(e->Skip(10), S_FALSE);
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(1), S_OK);
    // The copies in got and the enumerator, which is the bag itself, all hold references. They
    // must go before the bag's last pointer is reset, or TearDown finds live objects.
    for (auto& v : got) v.Clear();
    e.Reset();
    bag.Reset();  // the bag and the two objects it holds go
}

TEST_F(Dispatch, TypeInformationDescribesTheTable) {
    ComPtr<ITypeInfo> ti;
    ASSERT_EQ(d->GetTypeInfo(0, 0, ti.Out()), S_OK);
    const TYPEATTR* attr = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kIID_IBag);
    EXPECT_EQ(attr->cFuncs, 13);
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FNONEXTENSIBLE);
    ti->ReleaseTypeAttr(attr);
    const FUNCDESC* f = nullptr;
    // GetFuncDesc takes a position from zero, so 13 is one past the end, whereas GetNames below
    // takes a member id: 5 is Join.
    ASSERT_EQ(ti->GetFuncDesc(3, &f), S_OK);
    EXPECT_EQ(f->memid, DISPID_NEWENUM);
    EXPECT_EQ(f->invkind, DISPATCH_PROPERTYGET);
    EXPECT_EQ(f->resultType, VT_DISPATCH);
    EXPECT_EQ(f->wFuncFlags, FUNCFLAG_FHIDDEN);
    ti->ReleaseFuncDesc(f);
    EXPECT_EQ(ti->GetFuncDesc(13, &f), E_INVALIDARG);
    WideString name;
    uint32_t n = 0;
    EXPECT_EQ(ti->GetNames(5, &name, 1, &n), S_OK);
    EXPECT_EQ(name.View(), u"Join");
    EXPECT_EQ(ti->GetNames(77, &name, 1, &n), TYPE_E_ELEMENTNOTFOUND);
    ComPtr<IUnknown> unk = bag.As<IUnknown>();
    ComPtr<IEnumVARIANT> asEnum = unk.As<IEnumVARIANT>();
    EXPECT_TRUE(asEnum);
    EXPECT_TRUE(bag.As<IDispatch>());
    EXPECT_FALSE(bag.As<ITypeInfo>());
}

}  // namespace
}  // namespace nc
