#pragma once
// The recursive-descent parser of the VB-like language: one routine per production, one token of
// look-ahead (two where a Catch names its variable). Statements end at a colon or a line end (only
// a colon inside a single-line If). The script's Functions, Subs and top-level Dim variables reach
// the machine as global objects, its top-level statements as its global code; a statement or
// expression typed into a debugger is returned to the caller.
//
// Nesting is bounded (NSCompiler.h): statements, primaries and expression trees deeper than the
// bound fail with a compile error at the token where it was passed.
#include <functional>
#include <initializer_list>
#include <memory>

#include "scriptengine/NSParserCore.h"
#include "scriptengine/NSVbScanner.h"
#include "scriptengine/NSVbTree.h"

namespace nc {

enum TNSVbParserTryState : uint8_t { ptsNowhere, ptsInTry, ptsInCatch, ptsInFinally };

class TNSVbParser : public TNSParserCore<TNSVbParser, TVBScanner, vb::TNSVbToken> {
public:
    // today: the current date for date constants without a year (the machine's clock when empty).
    explicit TNSVbParser(INSParserCallbacks* cbs, std::function<TDateTime()> today = {})
        : TNSParserCore(cbs, true, std::move(today)) {}
    void Parse(const WideString& source) override;
    std::unique_ptr<INSEmitable> ParseStmt(const WideString& source) override;
    std::unique_ptr<INSEmitable> ParseExpr(const WideString& source) override;

private:
    friend TNSParserCore;
    using TExprPtr = vb::TNSVbExprPtr;
    using TStmtPtr = vb::TNSVbStmtPtr;
    using TDesignatorPtr = std::unique_ptr<vb::TNSVbDesignatorExpr>;

    void Expect(TTokens set) const;
    // A position past the end of the text points just after its last line.
    [[noreturn]] void Error(const std::string& message, int pos) const;
    // The current identifier, consumed: its text and name index.
    WideString ParseName(int& id) { return TNSParserCore::ParseName(vb::ptIdentifier, id); }
    void Start(const WideString& source);

    bool AtStmtEnd() const;
    void SkipStmtEnd();
    void ParseStmtList(vb::TNSVbStmtList& list);
    void ParseProgram();
    void ParseProcDecl();
    TStmtPtr ParseStatement();
    TStmtPtr ParseDesignatorStmt();
    TStmtPtr ParseDim();
    TStmtPtr ParseRedim();
    TStmtPtr ParseFor();
    TStmtPtr ParseDo();
    TStmtPtr ParseIf();
    TStmtPtr ParseSelect();
    TStmtPtr ParseTry();
    VARTYPE ParseTypeName();
    void ParseArrayShape(std::vector<TExprPtr>& dims, VARTYPE& elemType, bool allowNone);
    void ParseArgs(vb::TNSVbDesignatorItem& item, vb::TNSVbToken close);

    TExprPtr ParseExpression() { return ParseBinary(0); }
    TExprPtr ParseBinary(int minLevel);
    TExprPtr ParseTypeOf();
    TExprPtr ParsePrimary();
    TDesignatorPtr ParseDesignator(TDesignatorPtr d = nullptr);
    TDesignatorPtr ParseVariable();
    TExprPtr ParseNew();
    TExprPtr Binary(TExprPtr left, vb::TNSVbBinaryOp op, TExprPtr right, int pos);

    vb::TNSVbProcDecl* FCurrentProc = nullptr;
    int FExitPntCounts[4] = {};  // by TNSVbExitType
    int FOnlyColonBRCount = 0;
    TNSVbParserTryState FTryState = ptsNowhere;
};

}  // namespace nc
