/*
 * Checks who owns what a variant holds, and how safe arrays store and convert their elements.
 * Reference counts are the evidence: each test copies, moves, overwrites or clears variants and
 * compares the count of a string record or a TCounted object with the number of holders expected
 * at that point. Strings and objects are shared by copies, arrays are duplicated together with
 * their elements, and references own nothing. The array tests then cover bounds, refused creation,
 * locking and the element types.
 */
#include "platform/automation/Variant.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variants.h"
#include "tests/platform/automation/TestObjects.h"

namespace nc {
namespace {

using test::TCounted;

TEST(Variant, LayoutIsTheAutomationValue) {
    // The tag sits at offset 0 and the payload at offset 8; moving either stops the build instead
    // of failing at run time.
    static_assert(sizeof(Variant) == 16);
    static_assert(offsetof(Variant, VType) == 0);
    static_assert(offsetof(Variant, VInt64) == 8);
    Variant v = Variant::Bool(true);
    EXPECT_EQ(v.VType, 11);
    // True is -1, all sixteen bits set, not 1.
    EXPECT_EQ(v.VBoolean, -1);
    EXPECT_EQ(Variant::Currency(123456).VCurrency, 123456);
    EXPECT_EQ(Variant(int32_t(-7)).VType, VT_I4);
    EXPECT_EQ(Variant(int64_t(-7)).VType, VT_I8);
}

// A null record counts as zero holders, since an empty string has no record.
int32_t refs(WideStrRec* r) { return r ? r->Refs.load() : 0; }

TEST(Variant, StringsAreSharedAndReleased) {
    Variant a(u"hello");
    WideStrRec* rec = a.VOleStr;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(refs(rec), 1);
    {
        Variant b = a;
        Variant c;
        c = b;
        EXPECT_EQ(b.VOleStr, rec);
        EXPECT_EQ(refs(rec), 3);
        Variant d = std::move(c);
        EXPECT_TRUE(c.IsEmpty());
        // The move hands c's reference to d, so the holders are still three: a, b and d.
        EXPECT_EQ(refs(rec), 3);
        d = Variant::Int32(1);  // releases
        EXPECT_EQ(refs(rec), 2);
    }
    EXPECT_EQ(refs(rec), 1);
    EXPECT_EQ(a.StrView(), u"hello");
    EXPECT_TRUE(Variant(u"").VOleStr == nullptr);  // the empty string allocates nothing
}

TEST(Variant, ObjectsAreCountedThroughCopiesMovesAndClears) {
    ASSERT_EQ(TCounted::Live, 0);
    {
        ComPtr<TCounted> obj = MakeCom<TCounted>();
        EXPECT_EQ(obj->RefCount(), 1u);
        Variant v(static_cast<IDispatch*>(obj.Get()));
        EXPECT_EQ(obj->RefCount(), 2u);
        std::vector<Variant> many(5, v);
        // Seven holders: obj, v and the five elements.
        EXPECT_EQ(obj->RefCount(), 7u);
        Variant moved = std::move(many[0]);
        EXPECT_EQ(obj->RefCount(), 7u);
        many.clear();
        // many[0] gave its reference away, so clearing the vector releases four, not five: 7 - 4 =
        // 3.
        EXPECT_EQ(obj->RefCount(), 3u);
        moved.Clear();
        v = v;  // self-assignment keeps the reference
        EXPECT_EQ(obj->RefCount(), 2u);
        Variant unk = Variant::Unknown(obj.Get());
        // The IUnknown variant counts like the IDispatch one: obj, v and unk.
        EXPECT_EQ(obj->RefCount(), 3u);
    }
    EXPECT_EQ(TCounted::Live, 0);
}

TEST(Variant, ArraysAreDuplicatedOnCopy) {
    ComPtr<TCounted> obj = MakeCom<TCounted>();
    SafeArray* a = SafeArray::CreateVector(VT_VARIANT, 0, 3);
    Variant arr = Variant::Array(a);
    EXPECT_EQ(arr.VType, VT_ARRAY | VT_VARIANT);
    int32_t i0 = 0, i1 = 1;
    a->PutElement({&i0, 1}, Variant(u"x"));
    a->PutElement({&i1, 1}, Variant(static_cast<IDispatch*>(obj.Get())));
    Variant copy = arr;
    ASSERT_NE(copy.VArray, arr.VArray);
    // Copying the array copied its elements too, so the object is held by obj, by arr's element
    // and by the copy's.
    EXPECT_EQ(obj->RefCount(), 3u);
    copy.VArray->PutElement({&i0, 1}, Variant(u"y"));
    EXPECT_EQ(arr.VArray->GetElement({&i0, 1}).StrView(), u"x");
    EXPECT_TRUE(VarIdentical(arr, arr));
    EXPECT_FALSE(VarIdentical(arr, copy));
    copy.Clear();
    arr.Clear();
    EXPECT_EQ(obj->RefCount(), 1u);
}

TEST(Variant, AssigningAValueHeldInsideTheTargetIsSafe) {
    // x := x[0], where the element is the only owner of what is assigned.
    Variant x = Variant::Array(SafeArray::CreateVector(VT_VARIANT, 0, 1));
    int32_t i0 = 0;
    x.VArray->PutElement({&i0, 1}, Variant(u"inner"));
    // The source lives in the array that this assignment releases. The value must be taken over
    // before the old contents go, or it would be read from freed storage.
    x = *x.VArray->VariantAt({&i0, 1});
    EXPECT_EQ(x.StrView(), u"inner");
}

TEST(Variant, ReferenceChainsAreFollowedAndOwnNothing) {
    ComPtr<TCounted> obj = MakeCom<TCounted>();
    Variant target(static_cast<IDispatch*>(obj.Get()));
    Variant r1 = Variant::Ref(&target);
    Variant r2 = Variant::Ref(&r1);
    Variant r3 = r2;  // copying a reference copies the pointer
    EXPECT_EQ(&r3.Deref(), &target);
    // Only obj and target count; the three references add nothing.
    EXPECT_EQ(obj->RefCount(), 2u);
    Variant value;
    // Follows r3 through r1 to target and copies what is found there, so value becomes an owner of
    // its own.
    VariantCopyInd(value, r3);
    EXPECT_EQ(value.VType, VT_DISPATCH);
    EXPECT_EQ(obj->RefCount(), 3u);
    r3.Deref() = Variant::Int32(5);  // writes through to the target
    EXPECT_EQ(target.VType, VT_I4);
    // Overwriting target released its reference; obj and value remain.
    EXPECT_EQ(obj->RefCount(), 2u);

    // Typed by-reference values are read as their type.
    int16_t word = -2;
    Variant typed;
    typed.VType = VT_BYREF | VT_I2;
    typed.VByRef = &word;
    VariantCopyInd(value, typed);
    EXPECT_EQ(value.VType, VT_I2);
    EXPECT_EQ(value.VSmallInt, -2);
    // Two kinds of reference in a row: a variant reference to a variant that itself points at the
    // int16_t.
    EXPECT_EQ(VarToInt32(Variant::Ref(&typed)), -2);
}

TEST(Variant, ACycleOfReferencesRaisesInsteadOfLooping) {
    Variant a, b;
    a = Variant::Ref(&b);
    b = Variant::Ref(&a);
    EXPECT_THROW(a.Deref(), EVariantInvalidOpError);
    // Conversions follow references as well, so they have to stop at the cycle too.
    EXPECT_THROW(VarToInt32(a), EVariantInvalidOpError);
}

TEST(Variant, SwapExchangesWithoutCounting) {
    Variant a(u"a"), b = Variant::Int32(1);
    WideStrRec* rec = a.VOleStr;
    a.Swap(b);
    EXPECT_EQ(a.VType, VT_I4);
    EXPECT_EQ(b.VOleStr, rec);
    EXPECT_EQ(refs(rec), 1);
}

TEST(SafeArray, BoundsAndLayout) {
    // Each bound is a count and then a low index: {3, -1} covers -1, 0 and 1.
    SafeArrayBound bounds[] = {{2, 1}, {3, -1}};  // (1..2, -1..1)
    Variant v = Variant::Array(SafeArray::Create(VT_I2, bounds));
    SafeArray* a = v.VArray;
    EXPECT_EQ(a->DimCount(), 2u);
    EXPECT_EQ(a->LowBound(2), -1);
    EXPECT_EQ(a->HighBound(2), 1);
    EXPECT_EQ(a->TotalCount(), 6u);
    int32_t idx[] = {2, 0};
    a->PutElement(idx, Variant(u"7"));  // converted to the element type
    // Index (2, 0) lies at (2 - 1) + 2 * (0 - (-1)) = 3, where 2 is the length of the first
    // dimension.
    EXPECT_EQ(*static_cast<int16_t*>(a->ElementAt(3)), 7);  // the first index varies fastest
    Variant e = a->GetElement(idx);
    EXPECT_EQ(e.VType, VT_I2);
    EXPECT_EQ(e.VSmallInt, 7);
    int32_t outside[] = {3, 0};
    EXPECT_THROW(a->GetElement(outside), EVariantBadIndexError);
    int32_t tooFew[] = {1};
    EXPECT_THROW(a->GetElement(tooFew), EVariantBadIndexError);
    // Dimensions are numbered from 1, so 3 is past the last of two.
    EXPECT_THROW(a->HighBound(3), EVariantBadIndexError);
    // 70000 parses as a number but exceeds the 32767 an element can hold.
    EXPECT_THROW(a->PutElement(idx, Variant(u"70000")), EVariantOverflowError);
}

TEST(SafeArray, CreationRefusals) {
    SafeArrayBound one[] = {{1, 0}};
    EXPECT_THROW(SafeArray::Create(VT_DECIMAL, one), EVariantArrayCreateError);
    EXPECT_THROW(SafeArray::Create(VT_I4, {}), EVariantArrayCreateError);
    // The product of the two counts still fits in 64 bits; multiplied by four bytes per element it
    // does not.
    SafeArrayBound huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
    EXPECT_THROW(SafeArray::Create(VT_I4, huge), EVariantArrayCreateError);
    // The highest index would be INT32_MAX - 2 + 9, beyond what an int32_t index can reach.
    SafeArrayBound past[] = {{10, INT32_MAX - 2}};
    EXPECT_THROW(SafeArray::Create(VT_I4, past), EVariantArrayCreateError);
    SafeArrayBound empty[] = {{0, 0}};
    Variant v = Variant::Array(SafeArray::Create(VT_BSTR, empty));
    // An empty dimension is allowed; its high bound is one below the low one.
    EXPECT_EQ(v.VArray->HighBound(1), -1);
    try {
        SafeArray::Create(VT_DECIMAL, one);
    } catch (const EVariantArrayCreateError& e) {
        EXPECT_STREQ(e.what(), "Error creating variant or safe array");
    }
}

TEST(SafeArray, ALockKeepsElementsAliveAfterTheOwnerLetsGo) {
    ComPtr<TCounted> obj = MakeCom<TCounted>();
    Variant v = Variant::Array(SafeArray::CreateVector(VT_VARIANT, 0, 2));
    SafeArray* a = v.VArray;
    int32_t i1 = 1;
    Variant* cell = a->VariantAt({&i1, 1});
    // Without the lock, overwriting v on the next line would free the storage cell points to.
    a->Lock();  // a reference cell now points into the array
    v = Variant::Int32(0);  // the variable is overwritten meanwhile
    *cell = Variant(static_cast<IDispatch*>(obj.Get()));  // still valid storage
    EXPECT_EQ(obj->RefCount(), 2u);
    a->Unlock();  // the last holder frees the elements
    EXPECT_EQ(obj->RefCount(), 1u);
}

TEST(SafeArray, TypedElementsOfEveryKindRoundTrip) {
    const VARTYPE types[] = {VT_I2, VT_I4,  VT_R4, VT_R8, VT_CY,  VT_DATE, VT_BSTR, VT_ERROR,
                             VT_BOOL, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8};
    for (VARTYPE t : types) {
        Variant v = Variant::Array(SafeArray::CreateVector(t, 5, 2));
        int32_t i = 6;
        // The error value is built directly; the other types get theirs by converting 7.
        Variant value = t == VT_ERROR ? Variant::Error(7) : VarAsType(Variant::Int32(7), t);
        v.VArray->PutElement({&i, 1}, value);
        Variant copy = v;
        EXPECT_TRUE(VarIdentical(copy.VArray->GetElement({&i, 1}), value)) << VarTypeAsText(t);
        int32_t first = 5;
        // An element never written reads as a value of the array's type, not as an empty variant.
        Variant zero = v.VArray->GetElement({&first, 1});
        EXPECT_EQ(zero.VType, t);
    }
}

}  // namespace
}  // namespace nc
