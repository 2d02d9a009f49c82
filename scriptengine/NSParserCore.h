#pragma once
// What the two languages' parsers share: the scanner with one token of look-ahead, the end of the
// token last consumed (where most messages point), the nesting depth, the names the machine gives
// and the registration of the script's globals. TParser adds its own Expect(tokens) and
// Error(message, pos), which differ in where an error at the end of the text points.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include <fmt/printf.h>

#include "scriptengine/NSCompiler.h"

namespace nc {

template <class TParser, class TScanner, class TToken>
class TNSParserCore : public INSParserBase {
protected:
    using TTokens = std::initializer_list<TToken>;

    template <class... TScannerArgs>
    explicit TNSParserCore(INSParserCallbacks* cbs, TScannerArgs&&... scannerArgs)
        : FCbs(cbs), FScanner(std::forward<TScannerArgs>(scannerArgs)...) {}

    TToken Tok() const { return FScanner.Token(); }
    static bool In(TToken t, TTokens set) { return std::find(set.begin(), set.end(), t) != set.end(); }
    bool Is(TTokens set) const { return In(Tok(), set); }
    void Skip() {
        FLastSkippedPos = FScanner.TokenEndPos();
        FScanner.SkipToken();
    }
    void ExpectSkip(TTokens set) {
        self().Expect(set);
        Skip();
    }
    [[noreturn]] void Duplicate(const WideString& name) const {
        self().Error(fmt::sprintf("Object or value named '%s' already exists.", name.ToUtf8()), FLastSkippedPos);
    }
    int NameId(const WideString& name) { return FCbs->GetNameId(name); }
    // The current token, which must be an identifier, consumed: its text and name index.
    WideString ParseName(TToken identifier, int& id) {
        self().Expect({identifier});
        WideString name(FScanner.SData());
        id = NameId(name);
        Skip();
        return name;
    }
    // Bounds the expression tree's height.
    template <class T>
    T* Check(T* node) {
        if (node->depth_ > kNSMaxNesting) self().Error(kNSNestedTooDeeply, node->FSourcePos);
        return node;
    }
    // A literal of value, whose token is the current one: consumed.
    template <class TLiteral>
    std::unique_ptr<TLiteral> Literal(Variant value) {
        Skip();
        auto l = NSNode<TLiteral>(FLastSkippedPos);
        l->FValue = std::move(value);
        return l;
    }
    // An assignment of an expression to left, at its operator (the current token).
    template <class TAssignment, class TDesignator>
    std::unique_ptr<TAssignment> Assignment(std::unique_ptr<TDesignator> left) {
        Skip();
        auto a = NSNode<TAssignment>(FLastSkippedPos);
        a->FLeftExpr = std::move(left);
        a->FRightExpr = self().ParseExpression();
        return a;
    }
    // A global of the script (a variable, a constant, a procedure) handed to the machine; its name
    // must be new.
    void GlobalParsed(std::unique_ptr<TNSGlobalObject> obj, const WideString& name) {
        bool dup = false;
        FCbs->GlobalObjParsed(obj, dup);
        if (dup) Duplicate(name);
    }

    INSParserCallbacks* FCbs;
    TScanner FScanner;
    int FLastSkippedPos = 0;
    int nest_ = 0;

private:
    const TParser& self() const { return static_cast<const TParser&>(*this); }
    TParser& self() { return static_cast<TParser&>(*this); }
};

}  // namespace nc
