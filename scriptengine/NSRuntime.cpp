/*
 * Supplies the machine's error texts and exceptions, and translates between source positions and
 * lines. The RaiseError overloads build a message from an error type or a failed automation call
 * and throw. TNSVMSource::SetText records where each line starts, and the lookups in both
 * directions rely on that table. Lines count from 0, positions and columns from 1.
 */
#include "scriptengine/NSRuntime.h"

#include <algorithm>

#include "platform/automation/AutomationErrors.h"

namespace nc {

const char* const kVMShouldBeNotInitialized = "Virtual machine should be not initialized.";
const char* const kVMShouldBeInitialized = "Virtual machine should be initialized.";
const char* const kVMShouldBeActive = "Virtual machine should be active.";

std::string NSRuntimeErrorMessage(int type) {
    // The error type's number is the index, so the order here must follow the enum; any other
    // number gets the fallback text below.
    static const char* const messages[] = {
        "Undeclared identifier: '%s'",
        "BREAK or CONTINUE outside of loop",
        "Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause",
        "Invalid assignment",
        "Invalid argument count",
        "Invalid type cast or type mismatch",
        "Object required but nil found",
        "For loop control variable must be simple local variable",
        "Cannot raise nil exception",
        "Cannot raise locked exception",
        "Low can be applied only to an array",
        "High can be applied only to an array",
        "Constant expression violates subrange bounds",
        "Invalid DispId",
        "Procedural type required.",
        "Variable or constant required.",
        "Script execution has been aborted.",
        "Internal error: Invalid object kind",
        "Internal error: Invalid bracket type",
        "Internal error: Invalid instruction code",
        "Internal error: No breakpoint info found",
    };
    if (type < 0 || size_t(type) >= std::size(messages)) return "Internal error: Invalid exception type";
    return messages[type];
}

void ENSVMRuntime::RaiseError(TNSRuntimeErrorType type) { throw ENSVMRuntime(NSRuntimeErrorMessage(type), type); }

void ENSVMRuntime::RaiseError(TNSRuntimeErrorType type, const WideString& strName) {
    std::string m = NSRuntimeErrorMessage(type);
    auto at = m.find("%s");
    // Replaces the marker as plain text, so a percent sign in the name does no harm: Foo gives
    // "Undeclared identifier: 'Foo'". A message without the marker ignores the name.
    if (at != std::string::npos) m.replace(at, 2, strName.ToUtf8());
    throw ENSVMRuntime(std::move(m), type);
}

void ENSVMRuntime::RaiseError(HRESULT invokeRes, const EXCEPINFO& info) {
    std::string message;
    if (invokeRes == DISP_E_TYPEMISMATCH) {
        message = NSRuntimeErrorMessage(retTypeMismatch);
    } else if (invokeRes == DISP_E_BADPARAMCOUNT) {
        message = NSRuntimeErrorMessage(retInvalidParamCount);
    } else if (invokeRes == DISP_E_EXCEPTION) {
        message = info.bstrDescription.ToUtf8();
        // The callee's own code replaces the general DISP_E_EXCEPTION, so with an empty
        // description the message below is looked up for the actual error.
        if (info.scode != 0) invokeRes = info.scode;
    }
    if (message.empty()) message = OleErrorMessage(invokeRes);
    throw ENSVMRuntime(std::move(message));
}

void ENSVMRuntime::RaiseStackOverflow() { throw ENSVMRuntime("stack overflow"); }

void TNSVMSource::SetText(WideString text) {
    text_ = std::move(text);
    lineStarts_.assign(1, 0);
    std::u16string_view t = text_.View();
    for (size_t i = 0; i < t.size(); ++i) {
        // Steps over the CR of a CR LF pair so that it counts as one break. "a", CR LF, "b", LF,
        // "c" gives the starts 0, 3 and 5.
        if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') ++i;
        if (t[i] == u'\r' || t[i] == u'\n') lineStarts_.push_back(int(i + 1));
    }
}

void TNSVMSource::PosToLine(int srcPos, int& line, int& linePos) const {
    // Length + 1 is allowed, as errors at the end of the text are placed just past its last
    // character.
    if (srcPos < 1 || size_t(srcPos) > text_.Length() + 1) {
        line = linePos = -1;
        return;
    }
    auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), srcPos - 1);
    line = int(it - lineStarts_.begin()) - 1;
    linePos = srcPos - lineStarts_[size_t(line)];
}

int TNSVMSource::PosToLine(int srcPos) const {
    int line, linePos;
    PosToLine(srcPos, line, linePos);
    return line;
}

void TNSVMSource::LineToPos(int line, int& srcPos, int& length) const {
    if (line < 0 || size_t(line) >= lineStarts_.size() ||
        (size_t(line) == lineStarts_.size() - 1 && size_t(lineStarts_.back()) >= text_.Length() && line > 0)) {
        srcPos = -1;
        length = 0;
        return;
    }
    int start = lineStarts_[size_t(line)];
    int end = size_t(line) + 1 < lineStarts_.size() ? lineStarts_[size_t(line) + 1] : int(text_.Length());
    std::u16string_view t = text_.View();
    while (end > start && (t[size_t(end) - 1] == u'\n' || t[size_t(end) - 1] == u'\r')) --end;
    srcPos = start + 1;
    length = end - start;
}

}  // namespace nc
