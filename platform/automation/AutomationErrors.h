#pragma once
// Failures of the automation layer. The class names and texts are those of the original platform's
// variant and OLE errors, because scripts catch them by class name and show their messages.
#include <string>

#include "platform/Exception.h"
#include "platform/automation/ComTypes.h"

namespace nc {

NC_DECLARE_EXCEPTION(EVariantError, Exception);
NC_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);     // "Invalid variant type conversion"
NC_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError);    // "Invalid variant operation"
NC_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);     // "Variant overflow"
NC_DECLARE_EXCEPTION(EVariantInvalidNullOpError, EVariantError);  // "Invalid NULL variant operation"
NC_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError);   // "Invalid argument"
NC_DECLARE_EXCEPTION(EVariantBadVarTypeError, EVariantError);   // "Invalid variant type"
NC_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);     // "Variant or safe array index out of bounds"
NC_DECLARE_EXCEPTION(EVariantArrayLockedError, EVariantError);  // "Variant or safe array is locked"
NC_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError);   // "Variant is not an array"
NC_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError);  // "Error creating variant or safe array"
NC_DECLARE_EXCEPTION(EVariantNotImplError, EVariantError);      // "Operation not supported"

NC_DECLARE_EXCEPTION(EOleError, Exception);

// An automation failure with its result code (the platform's COM error exception).
class EOleSysError : public EOleError {
public:
    EOleSysError(std::string message, HRESULT errorCode, int helpContext = 0)
        : EOleError(std::move(message)), errorCode_(errorCode), helpContext_(helpContext) {}
    std::string ClassName() const override { return "EOleSysError"; }
    HRESULT ErrorCode() const { return errorCode_; }
    int HelpContext() const { return helpContext_; }

private:
    HRESULT errorCode_;
    int helpContext_;
};

// A failure that an automation object reported through its exception information.
class EOleException : public EOleSysError {
public:
    EOleException(std::string message, HRESULT errorCode, std::string source, std::string helpFile = {},
                  int helpContext = 0)
        : EOleSysError(std::move(message), errorCode, helpContext),
          source_(std::move(source)),
          helpFile_(std::move(helpFile)) {}
    std::string ClassName() const override { return "EOleException"; }
    const std::string& Source() const { return source_; }
    const std::string& HelpFile() const { return helpFile_; }

private:
    std::string source_, helpFile_;
};

// The name of a type code in messages: "Smallint", "String", "Int64", "Array of Integer" ...
std::string VarTypeAsText(VARTYPE vt);

[[noreturn]] void VarCastError();                      // "Invalid variant type conversion"
[[noreturn]] void VarCastError(VARTYPE from, VARTYPE to);  // "Could not convert variant of type (%s) into type (%s)"
[[noreturn]] void VarOverflowError(VARTYPE from, VARTYPE to);  // "Overflow while converting ..."
[[noreturn]] void VarOverflowError();                  // "Variant overflow"
[[noreturn]] void VarInvalidOp();                      // "Invalid variant operation"
[[noreturn]] void VarInvalidNullOp();                  // "Invalid NULL variant operation"
[[noreturn]] void VarArrayCreateError();               // "Error creating variant or safe array"
[[noreturn]] void VarBadIndexError();                  // "Variant or safe array index out of bounds"
[[noreturn]] void VarNotArrayError();                  // "Variant is not an array"
[[noreturn]] void VarBadTypeError();                   // "Invalid variant type"
// Raises the variant error that a failed array or variant call stands for; does nothing on success.
void VarResultCheck(HRESULT hr);

// The platform's text for a result code ("Member not found." ...); empty when it has none.
std::string OleErrorText(HRESULT hr);
// OleErrorText, or "OLE error %.8x" when there is no text.
std::string OleErrorMessage(HRESULT hr);

}  // namespace nc
