#pragma once
// Scanning a whole text with either language's scanner, for the scanners' tests: every token with
// its positions, up to and with the end of the text, or the compile error it raises.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/WideString.h"

namespace nc::test {

template <class TToken>
struct TScannedToken {
    TToken Token;
    int Start, End;
};

template <class TScanner, class TToken>
std::vector<TScannedToken<TToken>> ScanAll(TScanner& s, std::u16string_view text, TToken eof) {
    s.Start(WideString(text));
    std::vector<TScannedToken<TToken>> r;
    for (;;) {
        r.push_back({s.Token(), s.TokenStartPos(), s.TokenEndPos()});
        if (s.Token() == eof) return r;
        s.SkipToken();
    }
}

template <class TToken>
std::vector<TToken> TokensOf(const std::vector<TScannedToken<TToken>>& scanned) {
    std::vector<TToken> r;
    for (const auto& t : scanned) r.push_back(t.Token);
    return r;
}

// The message and position of the compile error that scan() raises; empty and 0 for none.
template <class TError, class F>
std::pair<std::string, int> CompileErrorOf(F scan) {
    try {
        scan();
    } catch (const TError& e) {
        return {e.what(), e.FSourcePos};
    }
    return {"", 0};
}

}  // namespace nc::test
