/*
 * Calls members of automation objects late bound and turns failed results into exceptions. A
 * caller resolves a name with GetDispIdOfName, then passes the identifier to DispatchInvoke or
 * DispatchPut; both build the argument block in the shared invoke helper, which hands failures to
 * RaiseInvokeError. GetEnumVariant uses the same path to fetch a collection's enumerator.
 */
#include "platform/automation/ComObject.h"

#include <string>
#include <vector>

#include "platform/automation/AutomationErrors.h"

namespace nc {

DISPID GetDispIdOfName(IDispatch* obj, std::u16string_view name) {
    if (!obj) throw EOleSysError(OleErrorMessage(E_POINTER), E_POINTER);
    // A string_view need not end in a null character, but GetIDsOfNames takes plain pointers, so
    // the name is copied first.
    std::u16string n(name);
    const char16_t* names[] = {n.c_str()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    // An unknown name is an answer, not an error; any other failure raises.
    if (hr == DISP_E_UNKNOWNNAME) return DISPID_UNKNOWN;
    if (Failed(hr)) throw EOleSysError(OleErrorMessage(hr), hr);
    return id;
}

void RaiseInvokeError(HRESULT hr, const EXCEPINFO& info) {
    if (hr == DISP_E_EXCEPTION) {
        // An object may leave scode at 0; the exception then carries DISP_E_EXCEPTION, and without
        // a description its text is "Exception occurred."
        HRESULT code = info.scode ? info.scode : hr;
        std::string message = info.bstrDescription.ToUtf8();
        if (message.empty()) message = OleErrorMessage(code);
        throw EOleException(message, code, info.bstrSource.ToUtf8(), info.bstrHelpFile.ToUtf8(),
                            int(info.dwHelpContext));
    }
    throw EOleSysError(OleErrorMessage(hr), hr);
}

namespace {

Variant invoke(IDispatch* obj, DISPID dispId, uint16_t flags, std::initializer_list<Variant> args,
               const Variant* putValue) {
    if (!obj) throw EOleSysError(OleErrorMessage(E_POINTER), E_POINTER);
    // Automation order: the put value first, then the arguments last to first.
    std::vector<Variant> slots;
    slots.reserve(args.size() + 1);
    if (putValue) slots.push_back(*putValue);
    // For arguments a, b and put value v the slots become v, b, a, with cArgs 3 and cNamedArgs 1.
    for (auto it = args.end(); it != args.begin();) slots.push_back(*--it);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{slots.data(), putValue ? &named : nullptr, uint32_t(slots.size()), putValue ? 1u : 0u};
    Variant result;
    EXCEPINFO info;
    uint32_t argErr = 0;
    // A put passes no result slot, so the Variant returned for it is untouched and DispatchPut
    // drops it.
    HRESULT hr = obj->Invoke(dispId, IID_NULL, 0, flags, &params, putValue ? nullptr : &result, &info, &argErr);
    if (Failed(hr)) RaiseInvokeError(hr, info);
    return result;
}

}  // namespace

Variant DispatchInvoke(IDispatch* obj, DISPID dispId, uint16_t flags, std::initializer_list<Variant> args) {
    return invoke(obj, dispId, flags, args, nullptr);
}

void DispatchPut(IDispatch* obj, DISPID dispId, const Variant& value, std::initializer_list<Variant> args) {
    invoke(obj, dispId, DISPATCH_PROPERTYPUT, args, &value);
}

ComPtr<IEnumVARIANT> GetEnumVariant(IDispatch* collection) {
    Variant e = DispatchInvoke(collection, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    const Variant& v = e.Deref();
    // v may point into e, which lives until the return. As obtains its own reference, so the
    // enumerator outlasts both e and the temporary pointer.
    if (v.VType == VT_UNKNOWN && v.VUnknown) return ComPtr<IUnknown>(v.VUnknown).As<IEnumVARIANT>();
    if (v.VType == VT_DISPATCH && v.VDispatch) return ComPtr<IDispatch>(v.VDispatch).As<IEnumVARIANT>();
    return {};
}

}  // namespace nc
