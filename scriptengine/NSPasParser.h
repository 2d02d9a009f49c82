#pragma once
// The recursive-descent parser of the Pascal-like language: one routine per production, one token
// of look-ahead. It hands the script's globals and global statements to the machine through the
// parser callbacks; a statement or expression typed into a debugger is returned to the caller.
//
// Nesting is bounded (NSCompiler.h): statements, factors and expression trees deeper than the bound
// fail with a compile error at the token where it was passed.
#include <initializer_list>
#include <memory>

#include "scriptengine/NSParserCore.h"
#include "scriptengine/NSPasScanner.h"
#include "scriptengine/NSPasTree.h"

namespace nc {

enum TNSPasParserTryState : uint8_t { ptsNowhere, ptsInTry, ptsInExcept, ptsInFinally };

class TNSPasParser : public TNSParserCore<TNSPasParser, TNSPasScanner, TNSPasToken> {
public:
    static constexpr int kMaxNesting = kNSMaxNesting;

    explicit TNSPasParser(INSParserCallbacks* cbs) : TNSParserCore(cbs, true) {}
    void Parse(const WideString& source) override;
    std::unique_ptr<INSEmitable> ParseStmt(const WideString& source) override;
    std::unique_ptr<INSEmitable> ParseExpr(const WideString& source) override;

private:
    friend TNSParserCore;
    // At the end of the text, which lies past its last character, an unexpected token is reported
    // at the last character.
    void Expect(TTokens set) const;
    [[noreturn]] void Error(const std::string& message, int pos) const { throw ENSPasCompiler(message, pos); }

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

    TNSPasParserTryState FTryState = ptsNowhere;
};

}  // namespace nc
