/*
 * Turns Pascal-like source text into statement and expression trees by recursive descent, one
 * token at a time. Parse reads a whole program and hands its units, globals and statements to
 * FCbs; ParseStmt and ParseExpr read a single fragment and return its tree. The statement routines
 * call the expression routines, which descend from the binary operator levels through factors to
 * designators, whose arguments are expressions again. They share the scanner's current token,
 * FLastSkippedPos for source positions, FTryState for the innermost try section, and nest_ for
 * recursion depth. Each routine starts on its own first token and leaves the token after its
 * construct current.
 */
#include "scriptengine/NSPasParser.h"

#include <algorithm>
#include <span>
#include <fmt/printf.h>

namespace nc {

namespace {

// else, end, until and the semicolon are here because an empty statement may stand before them;
// ParseStatement accepts them without consuming them. except and finally are absent, so ParseTry
// has to test for them itself.
constexpr std::initializer_list<TNSPasToken> kStmtStart = {
    ptIdentifier, ptBegin, ptCase, ptElse, ptEnd, ptFor, ptIf, ptRaise, ptRepeat, ptTry, ptUntil, ptWhile, ptSemiColon};
// Besides guarding ParseFactor, this set decides whether raise has an operand and whether another
// case selector follows, so a new kind of factor must be added here as well as in ParseFactor.
constexpr std::initializer_list<TNSPasToken> kExprStart = {
    ptIdentifier, ptCString, ptCInteger, ptCFloat, ptArray, ptNil, ptMinus, ptNot, ptPlus, ptOpenBlock, ptOpenRound,
    ptReference};

using TNest = TNSNest<ENSPasCompiler>;

}  // namespace

// Only tests the current token and leaves it in place, so a caller can still branch on which
// member of the set it found.
void TNSPasParser::Expect(TTokens set) const {
    if (Is(set)) return;
    // The end of the text lies just past its last character, where no line and column exist: an
    // error there points at the last character.
    int pos = FScanner.TokenEndPos();
    if (Tok() == ptEOf && pos > 1) --pos;
    Error(fmt::sprintf("Invalid token: %s.", TNSPasScanner::TokenToStr(Tok())), pos);
}

// The try state and nesting count are reset here, as in ParseStmt and ParseExpr, so nothing
// carries over from an earlier parse.
void TNSPasParser::Parse(const WideString& source) {
    FTryState = ptsNowhere;
    nest_ = 0;
    FScanner.Start(source);
    ParseProgram();
}

// Reads exactly one statement and requires the text to end there. Empty text is an error, and so
// is a semicolon after the statement, because the semicolon belongs to statement lists.
std::unique_ptr<INSEmitable> TNSPasParser::ParseStmt(const WideString& source) {
    FTryState = ptsNowhere;
    nest_ = 0;
    FScanner.Start(source);
    TNSStmtPtr s = ParseStatement();
    Expect({ptEOf});
    return s;
}

// The expression must use up the whole text: "a + b c" fails at c rather than returning a + b.
std::unique_ptr<INSEmitable> TNSPasParser::ParseExpr(const WideString& source) {
    FTryState = ptsNowhere;
    nest_ = 0;
    FScanner.Start(source);
    TNSExprPtr e = ParseExpression();
    Expect({ptEOf});
    return e;
}

// A uses clause may come only first; var, const and routine declarations may then follow in any
// order and repeat. The main block is optional, so a text holding only declarations, or nothing,
// is accepted.
void TNSPasParser::ParseProgram() {
    Expect({ptBegin, ptConst, ptFunction, ptProcedure, ptUses, ptVar, ptEOf});
    if (Tok() == ptUses) ParseUsesClause();
    for (;;) {
        if (Tok() == ptVar)
            ParseVarSection();
        else if (Tok() == ptConst)
            ParseConstSection();
        else if (Tok() == ptProcedure || Tok() == ptFunction)
            ParseProcDecl();
        else
            break;
    }
    if (Tok() == ptBegin) {
        Skip();
        TNSStmtList main;
        ParseStmtList(main);
        ExpectSkip({ptEnd});
        ExpectSkip({ptSemiColon});
        Expect({ptEOf});
        // The main statements are held back until the text after the block has been checked, so a
        // syntax error in the block delivers none of them. Global initialisers were delivered
        // while their sections were read and therefore come before these statements.
        for (auto& s : main.FItems) FCbs->GlobalStmtParsed(std::move(s));
    }
    Expect({ptEOf});
}

void TNSPasParser::ParseUsesClause() {
    Skip();
    for (;;) {
        Expect({ptIdentifier});
        // The name is copied before Skip, because Skip moves the scanner on to the next token. The
        // same order is kept wherever a name is read.
        WideString name(FScanner.SData());
        Skip();
        // Starts as False, and the callback reports a unit that is already in use by setting it.
        bool dup = false;
        FCbs->UsedUnitParsed(name, dup);
        if (dup) Duplicate(name);
        if (Tok() != ptComma) break;
        Skip();
    }
    ExpectSkip({ptSemiColon});
}

// Names carry no type, and each may have its own initialiser: "var a = 1, b; c = 2;" declares
// three variables and sends two initialisers. The section goes on after a semicolon as long as an
// identifier follows.
void TNSPasParser::ParseVarSection() {
    Skip();
    do {
        for (;;) {
            Expect({ptIdentifier});
            WideString name(FScanner.SData());
            Skip();
            std::unique_ptr<TNSGlobalObject> var = std::make_unique<TNSVarObject>(NameId(name), name);
            if (Tok() == ptEqual) {
                Skip();
                auto initer = std::make_unique<TNSGlobalVarIniter>();
                // The initialiser only points at the variable. Ownership passes on through
                // GlobalParsed below, and moving the unique_ptr leaves the object's address
                // unchanged.
                initer->FVar = static_cast<TNSVarObject*>(var.get());
                initer->FIniter = ParseExpression();
                FCbs->GlobalStmtParsed(std::move(initer));
            }
            GlobalParsed(std::move(var), name);
            Expect({ptComma, ptSemiColon});
            if (Tok() == ptSemiColon) break;
            Skip();
        }
        Skip();
    } while (Tok() == ptIdentifier);
}

// Unlike a variable, a constant must have a value, and each one ends with its own semicolon; there
// are no comma lists.
void TNSPasParser::ParseConstSection() {
    Skip();
    do {
        Expect({ptIdentifier});
        WideString name(FScanner.SData());
        Skip();
        std::unique_ptr<TNSGlobalObject> obj = std::make_unique<TNSConstObject>(NameId(name), name);
        ExpectSkip({ptEqual});
        auto initer = std::make_unique<TNSGlobalConstIniter>();
        initer->FVar = static_cast<TNSConstObject*>(obj.get());
        initer->FIniter = ParseExpression();
        FCbs->GlobalStmtParsed(std::move(initer));
        GlobalParsed(std::move(obj), name);
        ExpectSkip({ptSemiColon});
    } while (Tok() == ptIdentifier);
}

// Builds the whole declaration, with parameters, locals and body, before passing it to
// GlobalParsed, so a syntax error part way through delivers nothing of the routine.
void TNSPasParser::ParseProcDecl() {
    const TNSProcKind kind = Tok() == ptFunction ? pkFunction : pkProcedure;
    Skip();
    // Saved before the name is read, because the declaration's source position is that of the
    // procedure or function keyword.
    const int keywordEnd = FLastSkippedPos;
    Expect({ptIdentifier});
    WideString name(FScanner.SData());
    Skip();
    auto proc = std::make_unique<TNSProcedureDecl>(NameId(name), name, kind);
    proc->FSourcePos = keywordEnd;
    // Result goes in ahead of the parameters and locals, so it is the function's first local.
    if (kind == pkFunction)
        proc->AddLocal(std::make_unique<TNSLocalResultDecl>(NameId(WideString(u"Result")), WideString(u"Result")));
    Expect({ptOpenRound, ptSemiColon});
    if (Tok() == ptOpenRound) {
        Skip();
        if (Tok() != ptCloseRound) {
            for (;;) {
                TNSParamKind pk = pkSimple;
                // var and out both become by-reference parameters. "(a; var b; const c)" gives
                // pkSimple, pkByRef and pkConst; a prefix covers one name only, since parameters
                // are separated by semicolons and pk starts afresh for each.
                if (Is({ptVar, ptOut, ptConst})) {
                    pk = Tok() == ptConst ? pkConst : pkByRef;
                    Skip();
                }
                Expect({ptIdentifier});
                WideString pname(FScanner.SData());
                Skip();
                if (!proc->AddLocal(std::make_unique<TNSParamDecl>(NameId(pname), pname, pk))) Duplicate(pname);
                Expect({ptSemiColon, ptCloseRound});
                if (Tok() == ptCloseRound) break;
                Skip();
            }
        }
        ExpectSkip({ptCloseRound});
    }
    ExpectSkip({ptSemiColon});
    // Local var and const sections may alternate and repeat. Any other token ends the loop and
    // must be begin, so routines cannot be nested.
    for (;;) {
        if (Tok() == ptVar) {
            Skip();
            do {
                for (;;) {
                    Expect({ptIdentifier});
                    WideString vname(FScanner.SData());
                    Skip();
                    auto v = std::make_unique<TNSPasLocalVarDecl>(NameId(vname), vname);
                    v->FSourcePos = FLastSkippedPos;
                    // A local's initialiser is stored in its own declaration, whereas a global's
                    // is sent out as a separate statement.
                    if (Tok() == ptEqual) {
                        Skip();
                        v->FExpr = ParseExpression();
                    }
                    if (!proc->AddLocal(std::move(v))) Duplicate(vname);
                    Expect({ptComma, ptSemiColon});
                    if (Tok() == ptSemiColon) break;
                    Skip();
                }
                Skip();
            } while (Tok() == ptIdentifier);
        } else if (Tok() == ptConst) {
            Skip();
            do {
                Expect({ptIdentifier});
                WideString cname(FScanner.SData());
                Skip();
                auto k = std::make_unique<TNSPasLocalConstDecl>(NameId(cname), cname);
                k->FSourcePos = FLastSkippedPos;
                ExpectSkip({ptEqual});
                k->FExpr = ParseExpression();
                if (!proc->AddLocal(std::move(k))) Duplicate(cname);
                ExpectSkip({ptSemiColon});
            } while (Tok() == ptIdentifier);
        } else {
            break;
        }
    }
    ExpectSkip({ptBegin});
    ParseStmtList(proc->FStmtList);
    ExpectSkip({ptEnd});
    proc->FEndSourcePos = FLastSkippedPos;
    ExpectSkip({ptSemiColon});
    GlobalParsed(std::move(proc), name);
}

// Reads statements separated by semicolons, drops empty ones, and leaves the closing token for the
// caller to check. In "a; b; end" the semicolon after b leads to one more round, where
// ParseStatement returns an empty statement at end, which is dropped before the list returns.
void TNSPasParser::ParseStmtList(TNSStmtList& list) {
    for (;;) {
        TNSStmtPtr s = ParseStatement();
        if (!s->IsEmpty()) list.FItems.push_back(std::move(s));
        if (Is({ptElse, ptEnd, ptUntil})) return;
        Expect({ptSemiColon});
        Skip();
        // After a semicolon, a token that cannot start a statement ends the list without an error
        // here. This is how a list in a try part stops at except or finally.
        if (!Is(kStmtStart)) return;
    }
}

TNSStmtPtr TNSPasParser::ParseStatement() {
    Expect(kStmtStart);
    // Nested statements recurse through here and nested expressions through ParseFactor, so
    // holding this guard in both routines covers every recursive path of the parser.
    TNest nest(nest_, FScanner.TokenEndPos());
    switch (Tok()) {
        case ptIdentifier: {
            std::unique_ptr<TNSDesignatorExpr> d = ParseDesignator();
            if (Tok() == ptAssignment) return Assignment<TNSAssignmentStmt>(std::move(d));
            auto s = NSNode<TNSExpressionStmt>(d->FSourcePos);
            // In a call used as a statement, only the last item's result is dropped. In "a.b(c)"
            // the value of a is still needed to reach b.
            d->FItems.back()->FIsResultUsed = false;
            s->FExpr = std::move(d);
            return s;
        }
        case ptBegin: {
            Skip();
            auto c = std::make_unique<TNSCompound>();
            ParseStmtList(c->FStmtList);
            ExpectSkip({ptEnd});
            // A block takes the position of its closing end, while the keyword statements below
            // take that of their opening keyword.
            c->FSourcePos = FLastSkippedPos;
            return c;
        }
        case ptIf: {
            Skip();
            auto s = NSNode<TNSIfStmt>(FLastSkippedPos);
            s->FIfExpr = ParseExpression();
            ExpectSkip({ptThen});
            s->FThenStmt = ParseStatement();
            // The inner statement has already had its chance at else, so else joins the nearest
            // if: in "if a then if b then x else y", y belongs to the test of b.
            if (Tok() == ptElse) {
                Skip();
                s->FElseStmt = ParseStatement();
            }
            return s;
        }
        case ptCase: return ParseCase();
        case ptRepeat: {
            Skip();
            auto s = NSNode<TNSRepeatStmt>(FLastSkippedPos);
            ParseStmtList(s->FStmtList);
            ExpectSkip({ptUntil});
            s->FRepeatExpr = ParseExpression();
            return s;
        }
        case ptWhile: {
            Skip();
            auto s = NSNode<TNSWhileStmt>(FLastSkippedPos);
            s->FWhileExpr = ParseExpression();
            ExpectSkip({ptDo});
            s->FStmt = ParseStatement();
            return s;
        }
        case ptFor: return ParseFor();
        case ptTry: return ParseTry();
        case ptRaise: {
            Skip();
            auto s = NSNode<TNSRaiseStmt>(FLastSkippedPos);
            if (Is(kExprStart))
                s->FExpr = ParseExpression();
            else if (FTryState != ptsInExcept)
                Error("Re-raising an exception only allowed in exception handler", FLastSkippedPos);
            return s;
        }
        // Reached for else, end, until and the semicolon. The token is not consumed, because the
        // enclosing construct needs it.
        default: return std::make_unique<TNSPasEmptyStmt>();
    }
}

// Needs at least one selector. In "1, 3..5: x;" the first label has only FFirstExpr, and the
// second has 3 and 5 as its two bounds.
TNSStmtPtr TNSPasParser::ParseCase() {
    Skip();
    auto s = NSNode<TNSCaseStmt>(FLastSkippedPos);
    s->FCaseExpr = ParseExpression();
    ExpectSkip({ptOf});
    do {
        auto sel = std::make_unique<TNSCaseSelector>();
        for (;;) {
            auto l = std::make_unique<TNSCaseLabel>();
            l->FFirstExpr = ParseExpression();
            if (Tok() == ptDoublePeriod) {
                Skip();
                l->FSecondExpr = ParseExpression();
            }
            l->FSourcePos = FLastSkippedPos;
            sel->FLabels.push_back(std::move(l));
            if (Tok() != ptComma) break;
            Skip();
        }
        ExpectSkip({ptColon});
        sel->FStmt = ParseStatement();
        s->FSelectors.push_back(std::move(sel));
        // The semicolon is required even before else or end. It closes any if inside the
        // selector's statement, so an else that follows belongs to the case.
        ExpectSkip({ptSemiColon});
        if (!Is(kExprStart)) Expect({ptElse, ptEnd});
    } while (Is(kExprStart));
    if (Tok() == ptElse) {
        Skip();
        ParseStmtList(s->FElseStmts);
    }
    ExpectSkip({ptEnd});
    return s;
}

// The loop variable must be a single plain name. It is built by hand as a one-item designator
// instead of through ParseDesignator, which would also accept members and brackets.
TNSStmtPtr TNSPasParser::ParseFor() {
    Skip();
    auto s = NSNode<TNSForStmt>(FLastSkippedPos);
    Expect({ptIdentifier});
    auto d = std::make_unique<TNSDesignatorExpr>();
    auto item = std::make_unique<TNSDesignatorItem>();
    item->FStrName = WideString(FScanner.SData());
    item->FName = NameId(item->FStrName);
    Skip();
    item->FSourcePos = d->FSourcePos = FLastSkippedPos;
    d->FItems.push_back(std::move(item));
    s->FVarExpr = std::move(d);
    ExpectSkip({ptAssignment});
    s->FFromExpr = ParseExpression();
    Expect({ptTo, ptDownto});
    s->FCounterKind = Tok() == ptTo ? ckTo : ckDownto;
    Skip();
    s->FToExpr = ParseExpression();
    ExpectSkip({ptDo});
    s->FStmt = ParseStatement();
    return s;
}

TNSStmtPtr TNSPasParser::ParseTry() {
    Skip();
    auto s = NSNode<TNSTryStmt>(FLastSkippedPos);
    const TNSPasParserTryState saved = FTryState;
    // Puts the outer state back on every way out, including an exception from a parse error. After
    // a try nested in an except part has ended, a bare raise is accepted again in the outer one.
    struct TRestore {
        TNSPasParserTryState& state;
        TNSPasParserTryState saved;
        ~TRestore() { state = saved; }
    } restore{FTryState, saved};
    // Allows an empty try part: except and finally cannot start a statement, so ParseStmtList
    // would reject them as its first token.
    if (!Is(kStmtStart)) Expect({ptExcept, ptFinally});
    FTryState = ptsInTry;
    if (Is(kStmtStart)) ParseStmtList(s->FTryStmtList);
    Expect({ptExcept, ptFinally});
    if (Tok() == ptExcept) {
        Skip();
        s->FTryStmtType = ttExcept;
        FTryState = ptsInExcept;
        if (Is({ptOn, ptElse})) {
            s->FExceptionBlock = std::make_unique<TNSExceptionBlock>();
            ParseHandlers(*s->FExceptionBlock);
        } else {
            ParseStmtList(s->FExceptStmtList);
        }
    } else {
        Skip();
        s->FTryStmtType = ttFinally;
        FTryState = ptsInFinally;
        ParseStmtList(s->FFinallyStmtList);
    }
    ExpectSkip({ptEnd});
    return s;
}

// Reads the on handlers, each closed by a semicolon, and then an optional else part. The final end
// is left to ParseTry.
void TNSPasParser::ParseHandlers(TNSExceptionBlock& block) {
    while (Tok() == ptOn) {
        Skip();
        Expect(kExprStart);
        auto h = std::make_unique<TNSExceptionSubBlock>();
        if (Tok() == ptIdentifier) {
            // on E: Class do ... names the exception; on Class do ... does not.
            const size_t save = FScanner.GetSavepoint();
            const int lastSkipped = FLastSkippedPos;
            const TNSPasParserTryState state = FTryState;
            std::u16string name = FScanner.SData();
            Skip();
            if (Tok() == ptColon) {
                Skip();
                h->FStrName = WideString(name);
                h->FName = NameId(h->FStrName);
            } else {
                // Only the token after the identifier tells an exception's name from the start of
                // a class expression. Without a colon the scanner returns to the identifier so
                // that ParseExpression can read it again, and the position and try state are
                // restored as if nothing had been read.
                FScanner.Rollback(save);
                FLastSkippedPos = lastSkipped;
                FTryState = state;
            }
        }
        h->FExpr = ParseExpression();
        ExpectSkip({ptDo});
        h->FSourcePos = FLastSkippedPos;
        h->FStmt = ParseStatement();
        ExpectSkip({ptSemiColon});
        block.FBlocks.push_back(std::move(h));
    }
    if (Tok() == ptElse) {
        Skip();
        // Kept apart from the list because an else part may be empty: "else end" leaves no
        // statements but still counts as having an else.
        block.FHasElse = true;
        block.FElseSourcePos = FLastSkippedPos;
        ParseStmtList(block.FElseStmtList);
    }
}

TNSExprPtr TNSPasParser::Binary(TNSExprPtr left, TNSBinaryOp op, TNSExprPtr right) {
    auto b = NSNode<TNSBinaryExpr>(FLastSkippedPos);
    // The depths must be read before the operands are moved away. A chain such as a + b + c is
    // built by a loop, so its height shows up here rather than in nest_: the names have depth 1, a
    // + b has 2 and the whole has 3.
    b->depth_ = std::max(left->depth_, right->depth_) + 1;
    b->FLeftExpr = std::move(left);
    b->FRightExpr = std::move(right);
    b->FOperator = op;
    Check(b.get());
    return b;
}

namespace {

struct TOperatorToken {
    TNSPasToken Token;
    TNSBinaryOp Op;
};
// The binary operators by precedence level: relational, adding, multiplying.
constexpr TOperatorToken kRelOps[] = {{ptEqual, bopEqual}, {ptGreater, bopGreater}, {ptGreaterEqual, bopGreaterEqual},
                                      {ptIn, bopIn},       {ptIs, bopIs},           {ptLess, bopLess},
                                      {ptLessEqual, bopLessEqual}, {ptNotEqual, bopNotEqual}};
constexpr TOperatorToken kAddOps[] = {{ptMinus, bopMinus}, {ptOr, bopOr}, {ptPlus, bopPlus}, {ptXor, bopXor}};
constexpr TOperatorToken kMulOps[] = {{ptAnd, bopAnd}, {ptDiv, bopDiv}, {ptDivide, bopDivide}, {ptMod, bopMod},
                                      {ptMultiply, bopMultiply}, {ptShl, bopShl}, {ptShr, bopShr}};
// The index is the level, loosest binding first. Since and binds tighter than the comparisons, "a
// = 1 and b = 2" groups as (a = (1 and b)) = 2, so scripts need brackets around each comparison.
constexpr std::span<const TOperatorToken> kLevels[] = {kRelOps, kAddOps, kMulOps};

}  // namespace

// Expression = Simple { RelOp Simple }, Simple = Term { AddOp Term }, Term = Factor { MulOp Factor }:
// one routine per level, each associating to the left.
TNSExprPtr TNSPasParser::ParseLevel(int level) {
    // An operand comes from the next tighter level, and past the last level it is a factor. This
    // keeps b * c together in a - b * c.
    auto operand = [&] { return level + 1 < int(std::size(kLevels)) ? ParseLevel(level + 1) : ParseFactor(); };
    TNSExprPtr left = operand();
    for (;;) {
        const auto& ops = kLevels[level];
        auto it = std::find_if(ops.begin(), ops.end(), [&](const TOperatorToken& o) { return o.Token == Tok(); });
        if (it == ops.end()) return left;
        Skip();
        TNSExprPtr right = operand();
        // The result becomes the left operand of the next operator on this level, so 10 - 4 - 3
        // groups as (10 - 4) - 3.
        left = Binary(std::move(left), it->Op, std::move(right));
    }
}

// Reads one operand together with any signs or not in front of it. Round brackets add no node;
// they only shape the tree by having the inner expression read first.
TNSExprPtr TNSPasParser::ParseFactor() {
    Expect(kExprStart);
    TNest nest(nest_, FScanner.TokenEndPos());
    auto literal = [&](Variant v) { return Literal<TNSLiteral>(std::move(v)); };
    switch (Tok()) {
        case ptCInteger: return literal(Variant::Int32(FScanner.IData()));
        case ptCFloat: return literal(Variant::Double(double(FScanner.FData())));
        case ptCString: return literal(Variant(WideString(FScanner.SData())));
        // The cast selects the Variant constructor for object pointers, so nil is an object
        // reference that points to nothing.
        case ptNil: return literal(Variant(static_cast<IDispatch*>(nullptr)));
        case ptOpenRound: {
            Skip();
            TNSExprPtr e = ParseExpression();
            ExpectSkip({ptCloseRound});
            return e;
        }
        case ptNot:
        case ptMinus:
        case ptPlus: {
            TNSUnaryOp op = Tok() == ptNot ? uopNot : Tok() == ptMinus ? uopMinus : uopPlus;
            Skip();
            // The operand is a factor, not an expression, so a prefix operator binds tighter than
            // every binary one: "not a = b" means (not a) = b, and "-a * b" means (-a) * b.
            TNSExprPtr operand = ParseFactor();
            auto u = NSNode<TNSUnaryExpr>(FLastSkippedPos);
            u->FOperator = op;
            u->depth_ = operand->depth_ + 1;
            u->FExpr = std::move(operand);
            Check(u.get());
            return u;
        }
        case ptOpenBlock: return ParseSet();
        case ptArray: return ParseArray();
        case ptReference: {
            Skip();
            Expect({ptIdentifier});
            // Records the routine by name only. Nothing is looked up here, so the name may belong
            // to a routine declared further down.
            auto e = std::make_unique<TNSEventMakeExpr>();
            e->FStrProcName = WideString(FScanner.SData());
            e->FProcName = NameId(e->FStrProcName);
            Skip();
            e->FSourcePos = FLastSkippedPos;
            return e;
        }
        default: return ParseDesignator();
    }
}

// Reads a name followed by any chain of members and bracket groups, as one item per step.
// "a.b[1](2)" gives three items: a, b with [1], and a nameless one with (2).
std::unique_ptr<TNSDesignatorExpr> TNSPasParser::ParseDesignator() {
    Expect({ptIdentifier});
    auto d = std::make_unique<TNSDesignatorExpr>();
    auto newItem = [&]() {
        auto item = std::make_unique<TNSDesignatorItem>();
        item->FStrName = WideString(FScanner.SData());
        item->FName = NameId(item->FStrName);
        Skip();
        item->FSourcePos = FLastSkippedPos;
        d->FItems.push_back(std::move(item));
    };
    newItem();
    // Only arguments add depth; a longer chain of members does not. In f(g(x)), x has depth 1,
    // g(x) has 2 and the whole has 3.
    int depth = 1;
    for (;;) {
        if (Tok() == ptPeriod) {
            Skip();
            Expect({ptIdentifier});
            newItem();
            continue;
        }
        if (Tok() != ptOpenBlock && Tok() != ptOpenRound) break;
        const bool block = Tok() == ptOpenBlock;
        const TNSPasToken close = block ? ptCloseBlock : ptCloseRound;
        // An item holds one bracket group, so a second group in a row goes to a new item without a
        // name.
        if (d->FItems.back()->FBracketType != bkNon) {
            auto item = std::make_unique<TNSDesignatorItem>();
            d->FItems.push_back(std::move(item));
        }
        TNSDesignatorItem& item = *d->FItems.back();
        item.FBracketType = block ? bkBlock : bkRound;
        Skip();
        // Round brackets may be empty, as in f(), but square ones need at least one index: for a[]
        // the closing bracket is passed to ParseExpression, which rejects it.
        if (block || Tok() != ptCloseRound) {
            for (;;) {
                TNSExprPtr arg = ParseExpression();
                depth = std::max(depth, arg->depth_ + 1);
                item.FArgs.push_back(std::move(arg));
                if (Tok() != ptComma) break;
                Skip();
            }
        }
        ExpectSkip({close});
        item.FSourcePos = FLastSkippedPos;
    }
    d->FSourcePos = FLastSkippedPos;
    d->depth_ = depth;
    Check(d.get());
    return d;
}

// Reads a set such as [1, 3..5]. A single value leaves FRightExpr empty, a range fills both sides,
// and [] gives a set without elements.
TNSExprPtr TNSPasParser::ParseSet() {
    Skip();
    auto s = std::make_unique<TNSPasSetExpr>();
    int depth = 1;
    if (Tok() != ptCloseBlock) {
        for (;;) {
            auto e = std::make_unique<TNSSetElement>();
            e->FLeftExpr = ParseExpression();
            depth = std::max(depth, e->FLeftExpr->depth_ + 1);
            if (Tok() == ptDoublePeriod) {
                Skip();
                e->FRightExpr = ParseExpression();
                depth = std::max(depth, e->FRightExpr->depth_ + 1);
            }
            e->FSourcePos = FLastSkippedPos;
            s->FSetElements.push_back(std::move(e));
            if (Tok() != ptComma) break;
            Skip();
        }
    }
    ExpectSkip({ptCloseBlock});
    s->FSourcePos = FLastSkippedPos;
    s->depth_ = depth;
    Check(s.get());
    return s;
}

// Reads "array[bounds, ...]" with an optional "of" and element type. At least one dimension is
// required.
TNSExprPtr TNSPasParser::ParseArray() {
    Skip();
    ExpectSkip({ptOpenBlock});
    auto a = std::make_unique<TNSArrayExpr>();
    int depth = 1;
    for (;;) {
        auto dim = std::make_unique<TNSArrayDim>();
        TNSExprPtr first = ParseExpression();
        if (Tok() == ptDoublePeriod) {
            Skip();
            dim->FLeftExpr = std::move(first);
            dim->FRightExpr = ParseExpression();
        } else {
            // A dimension with one value gets a lower bound of 0, so array[5] yields the same pair
            // as array[0..5]. The added literal takes its position from the given bound, which
            // must be read before that bound is moved.
            auto zero = NSNode<TNSLiteral>(first->FSourcePos);
            zero->FValue = Variant::Int32(0);
            dim->FLeftExpr = std::move(zero);
            dim->FRightExpr = std::move(first);
        }
        depth = std::max({depth, dim->FLeftExpr->depth_ + 1, dim->FRightExpr->depth_ + 1});
        dim->FSourcePos = FLastSkippedPos;
        a->FArrayDims.push_back(std::move(dim));
        if (Tok() != ptComma) break;
        Skip();
    }
    ExpectSkip({ptCloseBlock});
    if (Tok() == ptOf) {
        Skip();
        Expect({ptIdentifier});
        std::u16string name = FScanner.SData();
        Skip();
        // Only a type name known to NSArrayElemType is accepted. When there is no "of",
        // FElemVarType keeps its initial value.
        if (!NSArrayElemType(name, a->FElemVarType)) Error("Type identifier expected", FLastSkippedPos);
    }
    a->FSourcePos = FLastSkippedPos;
    a->depth_ = depth;
    Check(a.get());
    return a;
}

}  // namespace nc
