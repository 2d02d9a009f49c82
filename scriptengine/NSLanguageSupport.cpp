/*
 * Builds the literal in one pass: it's in single quotes becomes 'it''s', empty text ''.
 */
#include "scriptengine/NSLanguageSupport.h"

namespace nc {

WideString NSQuoteString(const WideString& text, char16_t quote) {
    std::u16string r(1, quote);
    for (char16_t c : text.View()) {
        r.push_back(c);
        if (c == quote) r.push_back(quote);
    }
    r.push_back(quote);
    return WideString(r);
}

}  // namespace nc
