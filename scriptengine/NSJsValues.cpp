/*
 * Carries values both ways between a Duktape heap and automation Variants, and text between UTF-16
 * and the byte form the engine holds. PushVariant puts a host value on the engine's stack, passing
 * objects on to PushDispatch, and ToVariant reads a stack slot back. Script objects leave as
 * TJsObjectDispatch, which keeps a reference number in the heap plus shared ownership of the heap
 * itself. Its Invoke closes the circle: arguments enter through PushVariant and the result leaves
 * through ToVariant. A wrapper that returns to its own live heap is exchanged for the script value
 * it stands for, so wrappers do not pile up.
 */
#include <cmath>

#include "platform/DateTime.h"
#include "scriptengine/NSJsHeap.h"

namespace nc {

namespace js {

// ---- strings: UTF-16 units <-> the engine's CESU-8 ----

std::string toCesu8(std::u16string_view s) {
    // Units are encoded one at a time, so a surrogate pair gives two three-byte sequences: D83D
    // DE00 becomes ED A0 BD ED B8 80. A lone surrogate passes the same way and survives a round
    // trip.
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Sequences the engine may hold beyond CESU-8 (four-byte forms) become surrogate pairs; bytes that
// form no character become U+FFFD.
WideString fromCesu8(const char* p, size_t n) {
    std::u16string out;
    // An upper bound: no branch below yields more units than the bytes it consumes.
    out.reserve(n);
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    size_t i = 0;
    // Checks the bound before it reads, so a sequence cut off at the end of the input falls
    // through to the replacement branch.
    auto cont = [&](size_t k) { return i + k < n && (b[i + k] & 0xC0) == 0x80; };
    while (i < n) {
        uint8_t c = b[i];
        if (c < 0x80) {
            out += char16_t(c);
            ++i;
        } else if ((c & 0xE0) == 0xC0 && cont(1)) {
            out += char16_t(((c & 0x1F) << 6) | (b[i + 1] & 0x3F));
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            // Surrogates held as three bytes come out here as plain units, so a CESU-8 pair is
            // whole again without being joined.
            out += char16_t(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F));
            i += 3;
        } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            uint32_t cp = (uint32_t(c & 0x07) << 18) | (uint32_t(b[i + 1] & 0x3F) << 12) |
                          (uint32_t(b[i + 2] & 0x3F) << 6) | (b[i + 3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                // F0 9F 98 80 gives cp 1F600; less 10000 that is F600, whose top bits 3D make D83D
                // and whose low ten bits 200 make DE00.
                cp -= 0x10000;
                out += char16_t(0xD800 | (cp >> 10));
                out += char16_t(0xDC00 | (cp & 0x3FF));
            } else {
                out += u'\uFFFD';
            }
            i += 4;
        } else {
            out += u'\uFFFD';
            // Only one byte is given up, so a good character right after a stray byte is still
            // read.
            ++i;
        }
    }
    return WideString(out);
}

// The length goes along because the text may contain zero units, each stored as a zero byte. The
// engine copies the bytes, so the local buffer may go.
void pushWide(duk_context* ctx, std::u16string_view s) {
    std::string b = toCesu8(s);
    duk_push_lstring(ctx, b.data(), b.size());
}

// Does not coerce: a slot that holds no string gives an empty result and is left as it was.
WideString getWide(duk_context* ctx, duk_idx_t idx) {
    duk_size_t n = 0;
    const char* p = duk_get_lstring(ctx, idx, &n);
    return p ? fromCesu8(p, n) : WideString();
}

}  // namespace js

using namespace js;

// ---- automation values in scripts ----

void TJsHeap::PushDispatch(IDispatch* d) {
    duk_context* ctx = Ctx;
    if (!d) {
        duk_push_null(ctx);
        return;
    }
    // One of this heap's own values comes back as itself.
    if (ComPtr<IJsObjectRef> ref = ComPtr<IDispatch>(d).As<IJsObjectRef>()) {
        // Heap() is null once the owning heap has closed, and differs for a value of another heap.
        // Both cases go on to be boxed like a foreign object.
        if (ref->Heap() == this) {
            PushRef(ref->RefId());
            return;
        }
    }
    auto* box = new TDispBox(d);
    // Done before the engine calls below, which can raise an error and skip the rest of the
    // function.
    Track(box);
    // The proxy's target is a function because a proxy can be called only if its target can.
    // Target and handler must be pushed in this order; duk_push_proxy replaces both with the
    // proxy.
    duk_push_c_function(ctx, callDefault, DUK_VARARGS);
    attachObject(ctx, -1, box);
    pushStash(ctx, kHandlerKey);
    duk_push_proxy(ctx, 0);
}

// A by-reference value is first resolved into a local copy, so the switch sees direct types.
// Arrays are taken out before it because their type is a flag combined with the element type and
// would match no case.
void TJsHeap::PushVariant(const Variant& value) {
    duk_context* ctx = Ctx;
    Variant copy;
    const Variant* pv = &value;
    if (value.IsByRef()) {
        VariantCopyInd(copy, value);
        pv = &copy;
    }
    const Variant& v = *pv;
    if (v.IsArray()) {
        auto* box = new TSafeArrayBox(v);
        Track(box);
        // The array is not turned into a script array: an empty object carries the box, and its
        // behaviour comes from the shared prototype. ToVariant hands the boxed value back.
        duk_push_object(ctx);
        attachObject(ctx, -1, box);
        pushStash(ctx, kSafeArrayProtoKey);
        duk_set_prototype(ctx, -2);
        return;
    }
    switch (v.VType) {
        case VT_EMPTY: duk_push_undefined(ctx); return;
        case VT_NULL: duk_push_null(ctx); return;
        case VT_I2: duk_push_int(ctx, v.VSmallInt); return;
        case VT_I4: duk_push_int(ctx, v.VInteger); return;
        case VT_R4: duk_push_number(ctx, v.VSingle); return;
        case VT_R8: duk_push_number(ctx, v.VDouble); return;
        // Currency is an integer count of ten-thousandths: 12345 becomes 1.2345.
        case VT_CY: duk_push_number(ctx, double(v.VCurrency) / 10000.0); return;
        case VT_BOOL: duk_push_boolean(ctx, v.VBoolean != 0); return;
        case VT_I1: duk_push_int(ctx, v.VShortInt); return;
        case VT_UI1: duk_push_uint(ctx, v.VByte); return;
        case VT_UI2: duk_push_uint(ctx, v.VWord); return;
        case VT_UI4: duk_push_uint(ctx, v.VLongWord); return;
        // A double holds integers exactly only up to 2^53; 9007199254740993 arrives as
        // 9007199254740992.
        case VT_I8: duk_push_number(ctx, double(v.VInt64)); return;
        case VT_UI8: duk_push_number(ctx, double(v.VUInt64)); return;
        case VT_BSTR: pushWide(ctx, v.StrView()); return;
        case VT_ERROR:
            // This code is how automation marks an omitted optional argument, so the script sees
            // undefined, as for an argument it was not given.
            if (v.VError == DISP_E_PARAMNOTFOUND) duk_push_undefined(ctx);
            else duk_push_int(ctx, v.VError);
            return;
        case VT_DATE: {
            TCivilDateTime c = DecodeDateTime(TDateTime{v.VDate});
            duk_get_global_string(ctx, "Date");
            // The constructor reads years 0 to 99 as 1900 to 1999: such a year is set afterwards.
            const bool early = c.Year >= 0 && c.Year < 100;
            for (int x : {early ? 2000 : c.Year, c.Month - 1, c.Day, c.Hour, c.Minute, c.Second, c.MilliSecond})
                duk_push_int(ctx, x);
            duk_new(ctx, 7);
            if (early) {
                duk_push_string(ctx, "setFullYear");
                duk_push_int(ctx, c.Year);
                // The call replaces the method name and the year with its result; popping that
                // leaves the date on top.
                duk_call_prop(ctx, -3, 1);
                duk_pop(ctx);
            }
            return;
        }
        case VT_DISPATCH: PushDispatch(v.VDispatch); return;
        case VT_UNKNOWN: {
            // An object that offers no IDispatch reaches the script as null.
            ComPtr<IDispatch> d = v.VUnknown ? ComPtr<IUnknown>(v.VUnknown).As<IDispatch>() : ComPtr<IDispatch>();
            PushDispatch(d.Get());
            return;
        }
        default: {
            // Types without a case of their own, such as decimals, go through a double and may
            // lose digits.
            Variant r;
            VarCast(r, v, VT_R8);
            duk_push_number(ctx, r.VDouble);
            return;
        }
    }
}

// ---- script values as dispatch objects ----

namespace {

// A script value for the host and other scripts. Names are looked up on the value (exactly, then
// without regard to case among its own names); a method call calls a function-valued property with
// the value as `this`; reading a property with arguments indexes its value; calling DISPID_VALUE
// calls the value itself. An error in the script is recorded and answered with DISP_E_EXCEPTION, its
// text carrying the source suffix of the script.
class TJsObjectDispatch final : public TComObject, public IDispatch, public IJsObjectRef {
public:
    // Takes over the reference that ToVariant obtained with AddRef; the destructor gives it back,
    // unless the heap has closed by then.
    TJsObjectDispatch(std::shared_ptr<TJsHeap> heap, uint32_t ref) : heap_(std::move(heap)), ref_(ref) {}
    ~TJsObjectDispatch() override {
        if (heap_->Alive()) heap_->DropRef(ref_);
    }

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        // Both identifiers get the same pointer. COM tells objects apart by their IUnknown
        // pointer, so it must not vary between queries.
        if (iid == IID_IUnknown || iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IJsObjectRef)
            *out = static_cast<IJsObjectRef*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ComAddRef();
        return S_OK;
    }
    uint32_t AddRef() noexcept override { return ComAddRef(); }
    uint32_t Release() noexcept override { return ComRelease(); }
    TJsHeap* Heap() override { return heap_->Alive() ? heap_.get() : nullptr; }
    uint32_t RefId() override { return ref_; }

    HRESULT GetTypeInfoCount(uint32_t* count) noexcept override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) noexcept override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const GUID&, const char16_t* const* names, uint32_t cNames, LCID,
                          DISPID* ids) noexcept override;
    HRESULT Invoke(DISPID dispId, const GUID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t*) noexcept override;

private:
    // The gate before any use of the engine in GetIDsOfNames and Invoke: a closed heap and a call
    // from a foreign thread are refused with different codes.
    HRESULT enter() const {
        if (!heap_->Alive()) return E_UNEXPECTED;
        if (!heap_->OnThread()) return RPC_E_WRONG_THREAD;
        return S_OK;
    }
    // Keeps the heap object in memory after it closes, so that Alive() can still be asked.
    std::shared_ptr<TJsHeap> heap_;
    uint32_t ref_;
    // Entries are only appended, so an id once given out keeps its name as long as this object
    // lives. Numbering starts at 1 because DISPID_VALUE is 0.
    std::vector<std::u16string> names_;  // DISPID i is names_[i - 1]
    // Also holds the spellings callers asked for, so several keys may share one id.
    std::unordered_map<std::u16string, DISPID> ids_;
};

// If the value owns "foo" and "FOO" is asked for, the exact test fails, the enumeration finds
// "foo", and both spellings are stored under one id. The next request for either is answered from
// ids_ without entering the engine.
HRESULT TJsObjectDispatch::GetIDsOfNames(const GUID&, const char16_t* const* names, uint32_t cNames, LCID,
                                         DISPID* ids) noexcept {
    if (cNames == 0 || !names || !ids) return E_INVALIDARG;
    // Only names[0] is looked up. Those after it name arguments and stay DISPID_UNKNOWN.
    for (uint32_t i = 0; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
    if (HRESULT hr = enter(); Failed(hr)) return hr;
    try {
        std::u16string asked(names[0]);
        if (auto it = ids_.find(asked); it != ids_.end()) {
            ids[0] = it->second;
            return S_OK;
        }
        TJsHeap& heap = *heap_;
        std::u16string found;
        heap.Protected([&] {
            duk_context* ctx = heap.Ctx;
            heap.PushRef(ref_);
            pushWide(ctx, asked);
            // duk_has_prop consumes the key, which leaves the object on top for the next test. If
            // the value is no object the key is still on top, and the enumeration is skipped.
            if (duk_is_object(ctx, -2) && duk_has_prop(ctx, -2)) {
                found = asked;
            } else if (duk_is_object(ctx, -1)) {
                // Lists enumerable properties only, so a non-enumerable one is found by its exact
                // spelling alone. Among names differing in case, the first enumerated wins.
                duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
                while (duk_next(ctx, -1, 0)) {
                    WideString key = getWide(ctx, -1);
                    duk_pop(ctx);
                    if (WideSameText(key.View(), asked)) {
                        found = key.ToU16();
                        break;
                    }
                }
            }
        });
        // An error raised during the lookup shows only as an unknown name; it must not linger as
        // the error of a later call.
        heap.Errors->ClearScriptError();
        if (found.empty()) return DISP_E_UNKNOWNNAME;
        // The true name may already have an id from another spelling, so it is looked up before a
        // new one is made.
        auto it = ids_.find(found);
        if (it == ids_.end()) {
            names_.push_back(found);
            it = ids_.emplace(found, DISPID(names_.size())).first;
        }
        ids_.emplace(asked, it->second);
        ids[0] = it->second;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TJsObjectDispatch::Invoke(DISPID dispId, const GUID&, LCID, uint16_t flags, DISPPARAMS* params,
                                  Variant* result, EXCEPINFO* excepInfo, uint32_t*) noexcept {
    if (HRESULT hr = enter(); Failed(hr)) return hr;
    if (dispId != DISPID_VALUE && (dispId < 1 || size_t(dispId) > names_.size())) return DISP_E_MEMBERNOTFOUND;
    const uint32_t argCount = params ? params->cArgs : 0;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // A put carries the new value as its single argument; indexed puts are refused.
    if (put && argCount != 1) return DISP_E_BADPARAMCOUNT;
    if (argCount > uint32_t(kMaxArgs)) return DISP_E_BADPARAMCOUNT;
    try {
        // Host and script can call each other to any depth on the native stack, so the check comes
        // before the engine is entered. The text is written here because no script error has been
        // recorded.
        if (nativeStackLow()) {
            if (excepInfo) {
                excepInfo->Clear();
                excepInfo->bstrDescription = u"stack overflow";
                excepInfo->scode = E_FAIL;
            }
            return DISP_E_EXCEPTION;
        }
        TJsHeap& heap = *heap_;
        // Drops an older error, so that the text formatted after a failure belongs to this call.
        heap.Errors->ClearScriptError();
        Variant out;
        bool ok = heap.Protected([&] {
            duk_context* ctx = heap.Ctx;
            heap.PushRef(ref_);  // [obj]
            const duk_idx_t obj = duk_get_top_index(ctx);
            if (put) {
                pushWide(ctx, names_[size_t(dispId) - 1]);
                heap.PushVariant(params->rgvarg[0]);
                duk_put_prop(ctx, obj);
                return;
            }
            if (dispId == DISPID_VALUE) {
                duk_dup(ctx, obj);
                duk_push_undefined(ctx);
            } else {
                pushWide(ctx, names_[size_t(dispId) - 1]);
                duk_get_prop(ctx, obj);
                duk_dup(ctx, obj);
            }
            // [obj value this]
            const bool call = duk_is_callable(ctx, -2) && ((flags & DISPATCH_METHOD) || argCount > 0);
            // Arguments force a call even when the caller asked for a property read. A function
            // read without arguments and without the method flag is returned as an object.
            if (call) {
                // Automation passes arguments last first: for f(1, 2, 3) rgvarg is {3, 2, 1}, and
                // i = 0 pushes rgvarg[2], which is 1.
                for (uint32_t i = 0; i < argCount; ++i) heap.PushVariant(params->rgvarg[argCount - 1 - i]);
                duk_call_method(ctx, duk_idx_t(argCount));
            } else {
                duk_pop(ctx);
                if (argCount == 1 && duk_is_object(ctx, -1)) {
                    heap.PushVariant(params->rgvarg[0]);
                    // One argument on a value that is not callable is an index: items(2) reads
                    // items[2].
                    duk_get_prop(ctx, -2);
                } else if (argCount > 0) {
                    throwError(ctx, OleErrorMessage(DISP_E_BADPARAMCOUNT), DISP_E_BADPARAMCOUNT);
                } else if (dispId == DISPID_VALUE && !(flags & DISPATCH_METHOD)) {
                    // Reading the object itself asks for its default value, so valueOf or toString
                    // decides what the host gets.
                    duk_to_primitive(ctx, -1, DUK_HINT_NONE);
                }
            }
            // Stays inside Protected because the conversion can run script code and raise errors,
            // for instance in a date's getters.
            out = heap.ToVariant(-1);
        });
        if (!ok) {
            std::string message;
            heap.Errors->FormatScriptError(message);
            if (excepInfo) {
                excepInfo->Clear();
                excepInfo->bstrSource = u"JScript";
                excepInfo->bstrDescription = WideString::FromUtf8(message);
                excepInfo->scode = E_FAIL;
            }
            return DISP_E_EXCEPTION;
        }
        if (result) *result = std::move(out);
        return S_OK;
    } catch (...) {
        // The method is noexcept, so an exception that got past this point would end the process.
        return E_UNEXPECTED;
    }
}

}  // namespace

Variant TJsHeap::ToVariant(duk_idx_t idx) {
    duk_context* ctx = Ctx;
    // The pushes below would shift what a negative index refers to.
    idx = duk_normalize_index(ctx, idx);
    switch (duk_get_type(ctx, idx)) {
        case DUK_TYPE_NONE:
        case DUK_TYPE_UNDEFINED: return Variant();
        case DUK_TYPE_NULL: return Variant::Null();
        case DUK_TYPE_BOOLEAN: return Variant::Bool(duk_get_boolean(ctx, idx) != 0);
        case DUK_TYPE_NUMBER: {
            double d = duk_get_number(ctx, idx);
            // 3.0 becomes Int32 3, while 2147483648 stays a double. So does negative zero, whose
            // sign an integer would lose, and NaN, which fails the range comparisons.
            if (d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d) && !(d == 0 && std::signbit(d)))
                return Variant::Int32(int32_t(d));
            return Variant::Double(d);
        }
        case DUK_TYPE_STRING:
            if (duk_is_symbol(ctx, idx)) break;
            return Variant(getWide(ctx, idx));
        case DUK_TYPE_OBJECT: {
            // Host values that were boxed on the way in are unwrapped first, before the tests for
            // script objects.
            if (THeapObject* o = objectOf<THeapObject>(ctx, idx)) {
                if (auto* box = dynamic_cast<TDispBox*>(o)) return Variant(box->Obj.Get());
                if (auto* arr = dynamic_cast<TSafeArrayBox*>(o)) return arr->Value;
            }
            duk_get_global_string(ctx, "Date");
            const bool date = duk_instanceof(ctx, idx, -1);
            duk_pop(ctx);
            if (date) {
                int parts[7];
                const char* getters[] = {"getFullYear", "getMonth",   "getDate",        "getHours",
                                         "getMinutes",  "getSeconds", "getMilliseconds"};
                for (int i = 0; i < 7; ++i) {
                    callMethod(ctx, idx, getters[i]);
                    double d = duk_get_number(ctx, -1);
                    duk_pop(ctx);
                    // An invalid date answers its getters with NaN and becomes Null.
                    if (std::isnan(d)) return Variant::Null();
                    parts[i] = int(d);
                }
                TCivilDateTime c{parts[0], parts[1] + 1, parts[2], parts[3], parts[4], parts[5], parts[6]};
                try {
                    return Variant::Date(EncodeDateTime(c).Value);
                } catch (const std::exception&) {
                    return Variant::Null();  // beyond what a date value holds
                }
            }
            // Each conversion makes a new wrapper, so pointers to the same script object differ
            // between calls.
            return Variant(static_cast<IDispatch*>(new TJsObjectDispatch(Self.lock(), AddRef(idx))));
        }
        case DUK_TYPE_LIGHTFUNC:
            return Variant(static_cast<IDispatch*>(new TJsObjectDispatch(Self.lock(), AddRef(idx))));
        default: break;
    }
    // duk_to_string converts in place, so it works on a duplicate and the caller's slot keeps its
    // value. For a symbol it raises a script error.
    duk_dup(ctx, idx);
    duk_to_string(ctx, -1);
    Variant r(getWide(ctx, -1));
    duk_pop(ctx);
    return r;
}

}  // namespace nc
