#pragma once
// The byte-code machine's error vocabulary, and script texts with their line index: source
// positions are 1-based character indexes, shown as 0-based lines and 1-based columns.
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/automation/ComObject.h"
#include "platform/automation/WideString.h"

namespace nc {

enum TNSRuntimeErrorType : int {
    retUndeclaredId,
    retOutsideOfLoop,
    retEBCFromFinally,
    retCannotAssign,
    retInvalidParamCount,
    retTypeMismatch,
    retObjectRequired,
    retLoopVar,
    retCannotRaiseNil,
    retCannotRaiseLocked,
    retLowOnlyArray,
    retHighOnlyArray,
    retViolatesBounds,
    retInvalidDispId,
    retProcRequired,
    retValObjRequired,
    retAborted,
    retIEInvalidObjKind,
    retIEInvalidBracketType,
    retIEInvalidInstr,
    retIENoBreakpointInfo,
};

// The message of an error type; "Internal error: Invalid exception type" outside the table.
std::string NSRuntimeErrorMessage(int type);

// A script's run-time error. ErrorType() is the table's value, or -1 for errors outside it (a failed
// automation call, the stack overflow).
class ENSVMRuntime : public Exception {
public:
    ENSVMRuntime(std::string message, int errorType = -1) : Exception(std::move(message)), errorType_(errorType) {}
    std::string ClassName() const override { return "ENSVMRuntime"; }
    int ErrorType() const { return errorType_; }

    [[noreturn]] static void RaiseError(TNSRuntimeErrorType type);
    // retUndeclaredId with the identifier as the script wrote it.
    [[noreturn]] static void RaiseError(TNSRuntimeErrorType type, const WideString& strName);
    // A failed late-bound call: the mismatch and count codes by their own messages, DISP_E_EXCEPTION
    // by the object's description (its code replacing the result), else the code's system text or
    // "OLE error %.8x".
    [[noreturn]] static void RaiseError(HRESULT invokeRes, const EXCEPINFO& info);
    // Script recursion or its stacks went beyond their bounds.
    [[noreturn]] static void RaiseStackOverflow();

private:
    int errorType_;
};

// Misuse of the machine: state errors, evaluation from the wrong thread.
NC_DECLARE_EXCEPTION(ENSVirtMachine, Exception);

extern const char* const kVMShouldBeNotInitialized;  // "Virtual machine should be not initialized."
extern const char* const kVMShouldBeInitialized;     // "Virtual machine should be initialized."
extern const char* const kVMShouldBeActive;          // "Virtual machine should be active."

// A script or snippet text and where its lines begin. A line ends at CR, LF or CR LF.
class TNSVMSource {
public:
    TNSVMSource() = default;
    explicit TNSVMSource(WideString text) { SetText(std::move(text)); }
    void SetText(WideString text);
    void Clear() { SetText(WideString()); }
    const WideString& Text() const { return text_; }

    // Position 1 .. length + 1 (the end of the text, just after its last character): its 0-based
    // line and 1-based column; otherwise -1 and -1.
    void PosToLine(int srcPos, int& line, int& linePos) const;
    int PosToLine(int srcPos) const;
    // The line's first position and its length without the line end; -1 and 0 when there is none.
    void LineToPos(int line, int& srcPos, int& length) const;

private:
    WideString text_;
    std::vector<int> lineStarts_;  // 0-based index of each line's first character
};

}  // namespace nc
