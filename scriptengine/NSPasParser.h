#pragma once
// The recursive-descent parser of the Pascal-like language: one routine per production, one token
// of look-ahead. It hands the script's globals and global statements to the machine through the
// parser callbacks; a statement or expression typed into a debugger is returned to the caller.
//
// Nesting is bounded (NSCompiler.h): statements, factors and expression trees deeper than the bound
// fail with a compile error at the token where it was passed.
#include <initializer_list>
#include <memory>

#include "scriptengine/NSCompiler.h"
#include "scriptengine/NSPasScanner.h"
#include "scriptengine/NSPasTree.h"

namespace nc {

enum TNSPasParserTryState : uint8_t { ptsNowhere, ptsInTry, ptsInExcept, ptsInFinally };

class TNSPasParser : public INSParserBase {
public:
    static constexpr int kMaxNesting = kNSMaxNesting;

    explicit TNSPasParser(INSParserCallbacks* cbs) : FCbs(cbs), FScanner(true) {}
    void Parse(const WideString& source) override;
    std::unique_ptr<INSEmitable> ParseStmt(const WideString& source) override;
    std::unique_ptr<INSEmitable> ParseExpr(const WideString& source) override;

private:
    using TTokens = std::initializer_list<TNSPasToken>;
    TNSPasToken Tok() const { return FScanner.Token(); }
    bool Is(TTokens set) const;
    void Expect(TTokens set) const;
    void ExpectSkip(TTokens set);
    void Skip();
    [[noreturn]] void Error(const std::string& message, int pos) const { throw ENSPasCompiler(message, pos); }
    [[noreturn]] void Duplicate(const WideString& name) const;
    int NameId(const WideString& name) { return FCbs->GetNameId(name); }
    template <class T>
    T* Check(T* node);  // bounds the expression tree's height

    void ParseProgram();
    void ParseUsesClause();
    void ParseVarSection();
    void ParseConstSection();
    void ParseProcDecl();
    void ParseStmtList(TNSStmtList& list);
    TNSStmtPtr ParseStatement();
    TNSStmtPtr ParseCase();
    TNSStmtPtr ParseFor();
    TNSStmtPtr ParseTry();
    void ParseHandlers(TNSExceptionBlock& block);
    TNSExprPtr ParseExpression() { return ParseLevel(0); }
    TNSExprPtr ParseLevel(int level);
    TNSExprPtr ParseFactor();
    std::unique_ptr<TNSDesignatorExpr> ParseDesignator();
    TNSExprPtr ParseSet();
    TNSExprPtr ParseArray();
    TNSExprPtr Binary(TNSExprPtr left, TNSBinaryOp op, TNSExprPtr right);

    INSParserCallbacks* FCbs;
    TNSPasScanner FScanner;
    TNSPasParserTryState FTryState = ptsNowhere;
    int FLastSkippedPos = 0;
    int nest_ = 0;
};

}  // namespace nc
