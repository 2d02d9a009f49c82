/*
 * Keeps the list of automation classes a server offers and creates objects from it by class
 * string. Classes enter through RegisterClass; CreateObject and GetActiveObject both look them up
 * with FindClass.
 */
#include "platform/automation/ComServer.h"

#include "platform/SysUtils.h"
#include "platform/automation/AutomationErrors.h"
#include "platform/automation/TypeLibrary.h"

namespace nc {

void TComServer::RegisterClass(TComClass c) {
    for (TComClass& existing : classes_)
        if (existing.ClassID == c.ClassID) {
            // Registering a ClassID again replaces the entry in place, so each ClassID occurs
            // once.
            existing = std::move(c);
            return;
        }
    classes_.push_back(std::move(c));
}

std::string TComServer::ProgID(const TComClass& c) const { return serverName_ + "." + c.ClassName; }

const TComClass* TComServer::FindClass(std::u16string_view classString) const {
    std::string text = WideString(classString).ToUtf8();
    GUID id;
    // Text that starts with a brace but does not parse as a GUID is still compared as a ProgID.
    bool braced = !text.empty() && text.front() == '{' && StringToGUID(text, id);
    for (const TComClass& c : classes_)
        if (braced ? c.ClassID == id : SameText(text, ProgID(c))) return &c;
    return nullptr;
}

ComPtr<IDispatch> TComServer::CreateObject(std::u16string_view classString) const {
    const TComClass* c = FindClass(classString);
    if (!c) throw EOleSysError(OleErrorMessage(CO_E_CLASSSTRING), CO_E_CLASSSTRING);
    return c->Factory();
}

ComPtr<IDispatch> TComServer::GetActiveObject(std::u16string_view classString) const {
    if (!FindClass(classString)) throw EOleSysError(OleErrorMessage(CO_E_CLASSSTRING), CO_E_CLASSSTRING);
    // No running object is ever returned: a known class reports "Operation unavailable", an
    // unknown one "Invalid class string".
    throw EOleSysError(OleErrorMessage(MK_E_UNAVAILABLE), MK_E_UNAVAILABLE);
}

}  // namespace nc
