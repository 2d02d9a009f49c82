/*
 * Puts WinHTTP and system error numbers into English and finds fields in a parsed response head.
 * EHttpTransport's constructor without a message takes its text from here, so a changed wording
 * changes what callers show. The head look-ups go through Fields in order, comparing names with
 * SameText, and change nothing.
 */
#include "platform/HttpRequest.h"

#include "platform/SysUtils.h"

namespace nc {

std::string WinHttpErrorMessage(int code) {
    switch (code) {
    case 5: return "Access is denied.";
    case 8: return "Not enough memory was available to complete the requested operation.";
    case 87: return "Invalid parameter";
    case 12002: return "The request timed out.";
    case 12004: return "An internal error has occurred.";
    case 12005: return "The URL is invalid.";
    case 12006: return "The URL specified a scheme other than \"http:\" or \"https:\".";
    case 12007: return "The server name cannot be resolved.";
    // Has no name in TWinHttpError: curl() raises it by number and appends the load failure's
    // reason in parentheses.
    case 12012: return "The WinHTTP function support is shut down or unloaded.";
    case 12015: return "The login attempt failed.";
    case 12017:
        return "The operation was canceled, usually because the handle on which the request was operating was "
               "closed before the operation completed.";
    case 12018: return "The type of handle supplied is incorrect for this operation.";
    case 12019:
        return "The requested operation cannot be carried out because the handle supplied is not in the correct "
               "state.";
    case 12029: return "Connection to the server failed.";
    case 12030:
        return "The connection with the server has been reset or terminated, or an incompatible SSL protocol was "
               "encountered.";
    case 12032:
        return "The application must call WinHttpSendRequest again due to a redirect or authentication challenge.";
    case 12044: return "The secure HTTP server requires a client certificate.";
    case 12175: return "One or more errors were found in the Secure Sockets Layer (SSL) certificate sent by the server.";
    // Exchange raises this number too, for a body longer than its maxBody.
    case 12184: return "An incoming response exceeds an internal WinHTTP size limit.";
    // Some named codes end here as well: whRedirectFailed gives "WinHttp error code 12156."
    default: return "WinHttp error code " + std::to_string(code) + ".";
    }
}

std::string THttpResponseHead::Value(std::string_view name) const {
    // With a repeated field, such as two Set-Cookie lines, the later values are reached only
    // through Fields.
    for (const auto& [n, v] : Fields)
        if (SameText(n, name)) return v;
    return {};
}

// Tells a field sent with an empty value from an absent one, which Value answers alike.
bool THttpResponseHead::Has(std::string_view name) const {
    for (const auto& f : Fields)
        if (SameText(f.first, name)) return true;
    return false;
}

}  // namespace nc
