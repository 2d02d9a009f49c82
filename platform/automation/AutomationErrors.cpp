/*
 * Turns automation result codes and variant type codes into exceptions and message text.
 * VarResultCheck chooses an exception class for a failed HRESULT and, for several codes, goes
 * through the small raising functions, so the failure looks the same as when a caller raises it
 * directly. OleErrorText is the shared message table; it answers an unlisted code with an empty
 * string, which OleErrorMessage replaces with the code in hex. Nothing here keeps state between
 * calls.
 */
#include "platform/automation/AutomationErrors.h"

#include <fmt/printf.h>

#include <new>

namespace nc {

std::string VarTypeAsText(VARTYPE vt) {
    // Indexed by the type code itself, so the entries must stay in code order without gaps. Code
    // 15 has no name; its hex text fills the slot and keeps ShortInt at 16.
    static const char* const kNames[] = {"Empty",   "Null",    "Smallint", "Integer", "Single", "Double",
                                         "Currency", "Date",   "String",   "Dispatch", "Error", "Boolean",
                                         "Variant", "Unknown", "Decimal",  "$000F",   "ShortInt", "Byte",
                                         "Word",    "LongWord", "Int64",   "UInt64"};
    std::string prefix;
    // The two flags are tested separately and can both apply: an array of code 3 passed by
    // reference reads "Ref to Array of Integer".
    if (vt & VT_BYREF) prefix = "Ref to ";
    if (vt & VT_ARRAY) prefix += "Array of ";
    VARTYPE base = vt & VT_TYPEMASK;
    // The flag bits are masked off first; otherwise an array type would always fall outside the
    // table.
    if (base < std::size(kNames)) return prefix + kNames[base];
    // Codes past the end of the table are shown as four hex digits, so 22 gives "$0016".
    return prefix + fmt::sprintf("$%.4X", unsigned(base));
}

void VarCastError() { throw EVariantTypeCastError("Invalid variant type conversion"); }

// Both types are spelled out by VarTypeAsText: from 8 to 3 reads "(String) into type (Integer)".
void VarCastError(VARTYPE from, VARTYPE to) {
    throw EVariantTypeCastError(fmt::sprintf("Could not convert variant of type (%s) into type (%s)",
                                             VarTypeAsText(from), VarTypeAsText(to)));
}

void VarOverflowError(VARTYPE from, VARTYPE to) {
    throw EVariantOverflowError(fmt::sprintf("Overflow while converting variant of type (%s) into type (%s)",
                                             VarTypeAsText(from), VarTypeAsText(to)));
}

void VarOverflowError() { throw EVariantOverflowError("Variant overflow"); }
void VarInvalidOp() { throw EVariantInvalidOpError("Invalid variant operation"); }
void VarInvalidNullOp() { throw EVariantInvalidNullOpError("Invalid NULL variant operation"); }
void VarArrayCreateError() { throw EVariantArrayCreateError("Error creating variant or safe array"); }
void VarBadIndexError() { throw EVariantBadIndexError("Variant or safe array index out of bounds"); }
void VarNotArrayError() { throw EVariantNotAnArrayError("Variant is not an array"); }
void VarBadTypeError() { throw EVariantBadVarTypeError("Invalid variant type"); }

void VarResultCheck(HRESULT hr) {
    // Every success code passes, not just S_OK, so a caller that cares about S_FALSE must look at
    // the result itself.
    if (Succeeded(hr)) return;
    switch (hr) {
        case E_INVALIDARG: throw EVariantInvalidArgError("Invalid argument");
        // The raising functions called here are [[noreturn]], which is why these cases need no
        // break and cannot fall into the next one.
        case DISP_E_TYPEMISMATCH: VarCastError();
        case DISP_E_BADVARTYPE: VarBadTypeError();
        case DISP_E_OVERFLOW: VarOverflowError();
        case DISP_E_BADINDEX: VarBadIndexError();
        case DISP_E_ARRAYISLOCKED: throw EVariantArrayLockedError("Variant or safe array is locked");
        case E_NOTIMPL: throw EVariantNotImplError("Operation not supported");
        // Running out of memory leaves the variant error family: a handler for EVariantError does
        // not catch it.
        case E_OUTOFMEMORY: throw std::bad_alloc();
        default:
            // When OleErrorText has no text for the code, the message simply ends after the line
            // break; the hex code still identifies the failure.
            throw EVariantError(fmt::sprintf("Invalid variant operation ($%.8x)\n%s", uint32_t(hr), OleErrorText(hr)));
    }
}

std::string OleErrorText(HRESULT hr) {
    switch (hr) {
        case E_NOTIMPL: return "Not implemented";
        case E_NOINTERFACE: return "No such interface supported";
        case E_POINTER: return "Invalid pointer";
        case E_ABORT: return "Operation aborted";
        case E_UNEXPECTED: return "Catastrophic failure";
        case E_ACCESSDENIED: return "Access is denied.";
        case E_OUTOFMEMORY: return "Not enough memory resources are available to complete this operation.";
        case E_INVALIDARG: return "The parameter is incorrect.";
        case DISP_E_UNKNOWNINTERFACE: return "Unknown interface.";
        case DISP_E_MEMBERNOTFOUND: return "Member not found.";
        case DISP_E_PARAMNOTFOUND: return "Parameter not found.";
        case DISP_E_TYPEMISMATCH: return "Type mismatch.";
        case DISP_E_UNKNOWNNAME: return "Unknown name.";
        case DISP_E_NONAMEDARGS: return "No named arguments.";
        case DISP_E_BADVARTYPE: return "Bad variable type.";
        case DISP_E_EXCEPTION: return "Exception occurred.";
        case DISP_E_OVERFLOW: return "Out of present range.";
        case DISP_E_BADINDEX: return "Invalid index.";
        case DISP_E_ARRAYISLOCKED: return "Memory is locked.";
        case DISP_E_BADPARAMCOUNT: return "Invalid number of parameters.";
        case DISP_E_PARAMNOTOPTIONAL: return "Parameter not optional.";
        case DISP_E_DIVBYZERO: return "Division by zero.";
        case TYPE_E_ELEMENTNOTFOUND: return "Element not found.";
        case MK_E_UNAVAILABLE: return "Operation unavailable";
        case CO_E_CLASSSTRING: return "Invalid class string";
        case RPC_E_WRONG_THREAD:
            return "The application called an interface that was marshalled for a different thread.";
        // Callers test for this empty result, so a generic text here would hide the code that
        // OleErrorMessage prints instead.
        default: return {};
    }
}

std::string OleErrorMessage(HRESULT hr) {
    std::string text = OleErrorText(hr);
    // A code missing from the table, such as 0x80004005, becomes "OLE error 80004005".
    return text.empty() ? fmt::sprintf("OLE error %.8x", uint32_t(hr)) : text;
}

}  // namespace nc
