/*
 * Turns script text into trees of statements and expressions, taking one token at a time from the
 * scanner. Each production begins on its own first token and stops on the first one it does not
 * use, which its caller then tests. Start has to run first: it clears the shared state and scans
 * the first token. Procedures, variables and statements at the top level go out through callbacks,
 * while ParseStmt and ParseExpr return their tree. The current procedure, the open Exit targets,
 * the single-line If count and the Try state are context that outer productions set, inner ones
 * read and TRestore puts back, even after an error.
 */
#include "scriptengine/NSVbParser.h"

#include <algorithm>
#include <fmt/printf.h>

namespace nc {

using namespace vb;

namespace {

// This set also decides where a statement list ends: End, Next, Loop, Else, Case and Catch are not
// in it, so they stop the list. A token added here needs its own case in ParseStatement, whose
// default branch takes what is left for Return.
constexpr std::initializer_list<TNSVbToken> kStmtStart = {
    ptIdentifier, ptDim, ptSet, ptRedim, ptFor, ptIf, ptDo, ptErase, ptCall, prSelect, ptExit, ptTry, ptThrow, ptReturn};
// Decides too whether a bare argument or an optional expression follows. As the signs are in it,
// the statement `Foo -1` is a call of Foo with -1, not a subtraction.
constexpr std::initializer_list<TNSVbToken> kExprStart = {
    ptIdentifier, ptCString, ptCInteger, ptCFloat, ptCDate, ptNot, ptTypeOf, ptPlus, ptMinus, ptOpenRound,
    ptTrue, ptFalse, ptNothing, ptEmpty, ptNull, ptNew};

using TNest = TNSNest<ENSVbCompiler>;

// Restores a value when it goes out of scope, however the parse ends.
template <class T>
class TRestore {
public:
    // Takes its copy at construction, so it must be declared before the variable is changed, and
    // the variable must outlive it.
    explicit TRestore(T& ref) : ref_(ref), saved_(ref) {}
    ~TRestore() { ref_ = saved_; }
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

private:
    T& ref_;
    T saved_;
};

// The binary operators by precedence level, lowest first; every level associates to the left.
constexpr int kCompareLevel = 5, kConcatLevel = 6;
bool BinaryOperator(TNSVbToken t, int& level, TNSVbBinaryOp& op) {
    switch (t) {
        case ptImp: level = 0, op = boImp; return true;
        case ptEqv: level = 1, op = boEqv; return true;
        case ptXor: level = 2, op = boXor; return true;
        case ptOr: level = 3, op = boOr; return true;
        case ptAnd: level = 4, op = boAnd; return true;
        case ptGreater: level = kCompareLevel, op = boGreater; return true;
        case ptGreaterEqual: level = kCompareLevel, op = boGreaterEqual; return true;
        case ptLess: level = kCompareLevel, op = boLess; return true;
        case ptLessEqual: level = kCompareLevel, op = boLessEqual; return true;
        case ptEqual: level = kCompareLevel, op = boEqual; return true;
        case ptNotEqual: level = kCompareLevel, op = boNotEqual; return true;
        case ptIs: level = kCompareLevel, op = boIs; return true;
        case ptStrConcat: level = kConcatLevel, op = boStrConcat; return true;
        case ptPlus: level = 7, op = boPlus; return true;
        case ptMinus: level = 7, op = boMinus; return true;
        case ptMod: level = 8, op = boMod; return true;
        case ptIntDivide: level = 9, op = boIntDivide; return true;
        case ptMultiply: level = 10, op = boMult; return true;
        case ptDivide: level = 10, op = boDivide; return true;
        case ptExp: level = 11, op = boExp; return true;
        default: return false;
    }
}

}  // namespace

void TNSVbParser::Error(const std::string& message, int pos) const {
    throw ENSVbCompiler(message, FScanner.MessagePos(pos));
}

// Tests the current token without consuming it, so a caller can still branch on which token of the
// set it is.
void TNSVbParser::Expect(TTokens set) const {
    if (Is(set)) return;
    Error(fmt::sprintf("Invalid token: %s.", TVBScanner::TokenToStr(Tok())), FScanner.TokenEndPos());
}

// Clears what a previous parse may have left, so one parser can take several sources. The scanner
// comes last because its Start already scans a token and can throw.
void TNSVbParser::Start(const WideString& source) {
    FCurrentProc = nullptr;
    std::fill(std::begin(FExitPntCounts), std::end(FExitPntCounts), 0);
    FOnlyColonBRCount = 0;
    FTryState = ptsNowhere;
    FLastSkippedPos = 0;
    nest_ = 0;
    FScanner.Start(source);
}

void TNSVbParser::Parse(const WideString& source) {
    Start(source);
    ParseProgram();
}

// Accepts exactly one statement. `a = 1 : b = 2` fails at the colon, because only line ends may
// stand before the end of the text.
std::unique_ptr<INSEmitable> TNSVbParser::ParseStmt(const WideString& source) {
    Start(source);
    // The scanner reports a line end before the end of the text even when none was typed, so at
    // least one is waiting after the statement.
    TStmtPtr s = ParseStatement();
    while (Tok() == ptEOl) Skip();
    Expect({ptEOf});
    return s;
}

// An equals sign at this level compares: `a = 1` given here yields a comparison, while ParseStmt
// makes an assignment of it.
std::unique_ptr<INSEmitable> TNSVbParser::ParseExpr(const WideString& source) {
    Start(source);
    TExprPtr e = ParseExpression();
    while (Tok() == ptEOl) Skip();
    Expect({ptEOf});
    return e;
}

// Statement ends.

bool TNSVbParser::AtStmtEnd() const { return Tok() == ptColon || (FOnlyColonBRCount == 0 && Tok() == ptEOl); }

// Demands at least one separator and then swallows the whole run, so blank lines and doubled
// colons cost nothing. Callers for which the separator is optional ask AtStmtEnd first.
void TNSVbParser::SkipStmtEnd() {
    // Within a single-line If the line end is what closes the If. It must stay the current token
    // for the enclosing list, or the If would run on into the next line.
    if (FOnlyColonBRCount > 0) {
        Expect({ptColon});
        while (Tok() == ptColon) Skip();
    } else {
        Expect({ptColon, ptEOl});
        while (Is({ptColon, ptEOl})) Skip();
    }
}

// Requires a separator after each statement, the last one included, and leaves the token that
// stopped it unread. The caller checks that token, which is how a wrong or missing closing keyword
// is found.
void TNSVbParser::ParseStmtList(TNSVbStmtList& list) {
    while (Is(kStmtStart)) {
        list.FItems.push_back(ParseStatement());
        // Leaves the line end in place. With nested single-line Ifs each inner list returns here
        // in turn, until the list outside them all consumes it.
        if (FOnlyColonBRCount > 0 && Tok() == ptEOl) return;
        SkipStmtEnd();
    }
}

// Program and procedures.

void TNSVbParser::ParseProgram() {
    // Empty lines may open the text. Later ones are consumed by the statement list or by the
    // procedure before them.
    if (AtStmtEnd()) SkipStmtEnd();
    for (;;) {
        if (Is(kStmtStart)) {
            TNSVbStmtList run;
            ParseStmtList(run);
            // A run is handed over in source order, and only once all of it has parsed. Variables
            // declared in it have gone out earlier, from ParseDim.
            for (auto& s : run.FItems) FCbs->GlobalStmtParsed(std::move(s));
        } else if (Is({ptFunction, ptSub})) {
            ParseProcDecl();
        } else {
            break;
        }
    }
    // A closing keyword without its opening, such as a stray Next, ends the loop above and is
    // reported here.
    ExpectSkip({ptEOf});
}

void TNSVbParser::ParseProcDecl() {
    const TNSVbProcKind kind = Tok() == ptFunction ? pkFunction : pkSub;
    Skip();
    int id;
    const WideString name = ParseName(id);
    auto proc = std::make_unique<TNSVbProcDecl>(id, name, kind);
    proc->FSourcePos = FLastSkippedPos;
    // In a function its own name is a local variable that stands for the result. It is added
    // before the parameters and before the body can refer to it.
    if (kind == pkFunction) proc->AddLocal(std::make_unique<TNSVbLocalResultDecl>(id, name));
    if (Tok() == ptOpenRound) {
        Skip();
        // `Sub S` and `Sub S()` are both accepted. After a comma a further parameter is required.
        if (Tok() != ptCloseRound) {
            for (;;) {
                // A parameter without a keyword is passed by reference; ByVal has to be written
                // out.
                TNSParamKind pk = pkByRef;
                if (Is({ptByVal, ptByRef})) {
                    pk = Tok() == ptByVal ? pkSimple : pkByRef;
                    Skip();
                }
                int pid;
                WideString pname = ParseName(pid);
                if (!proc->AddLocal(std::make_unique<TNSVbParamDecl>(pid, pname, pk))) Duplicate(pname);
                if (Tok() != ptComma) break;
                Skip();
            }
        }
        ExpectSkip({ptCloseRound});
    }
    SkipStmtEnd();
    {
        // From here to the end of the block Dim declares locals. Once the old value is back, Dim
        // in top-level statements makes globals again.
        TRestore<TNSVbProcDecl*> current(FCurrentProc);
        const TNSVbExitType exit = kind == pkFunction ? etFunction : etSub;
        TRestore<int> exits(FExitPntCounts[exit]);
        FCurrentProc = proc.get();
        // Opens only the exit that matches the kind: in a Function `Exit Sub` still finds a count
        // of 0 and fails. Procedures do not nest, as Function and Sub cannot start a statement.
        ++FExitPntCounts[exit];
        ParseStmtList(proc->FStmtList);
    }
    ExpectSkip({ptEnd});
    ExpectSkip({kind == pkFunction ? ptFunction : ptSub});
    proc->FEndSourcePos = FLastSkippedPos;
    // Handed over only after its closing keywords, so a half-parsed procedure never gets out. The
    // end position has to be stored before this move.
    GlobalParsed(std::move(proc), name);
    SkipStmtEnd();
}

// Statements.

TNSVbParser::TStmtPtr TNSVbParser::ParseStatement() {
    // ParseStmt arrives here without having looked at the token. The check also guarantees that
    // the default branch below sees nothing but Return.
    Expect(kStmtStart);
    TNest nest(nest_, FScanner.TokenEndPos());
    switch (Tok()) {
        case ptIdentifier: return ParseDesignatorStmt();
        // Set makes the equals sign compulsory, where a plain designator without one becomes a
        // call. Both forms build the same kind of node.
        case ptSet: {
            Skip();
            TDesignatorPtr d = ParseDesignator();
            Expect({ptEqual});
            return Assignment<TNSVbAssignmentStmt>(std::move(d));
        }
        // Arguments must be in brackets here. `Call Foo(a, b)` is therefore valid although `Foo(a,
        // b)` alone is rejected, and `Call Foo a` fails at the a.
        case ptCall: {
            Skip();
            auto s = NSNode<TNSVbCallStmt>(FLastSkippedPos);
            s->FDesignator = ParseDesignator();
            return s;
        }
        // Takes one designator; a comma after it is an error.
        case ptErase: {
            Skip();
            auto s = NSNode<TNSVbEraseStmt>(FLastSkippedPos);
            s->FExpr = ParseDesignator();
            return s;
        }
        case ptExit: {
            Skip();
            Expect({ptFor, ptDo, ptFunction, ptSub});
            const TNSVbExitType type = Tok() == ptFor ? etFor : Tok() == ptDo ? etDo : Tok() == ptFunction ? etFunction : etSub;
            // The counts are raised by the enclosing loops and procedures, so 0 means there is
            // nothing of that type to leave. Testing before the Skip makes the error point at the
            // word after Exit.
            if (FExitPntCounts[type] == 0) Error("Invalid \"exit\" instruction", FScanner.TokenEndPos());
            Skip();
            auto s = NSNode<TNSVbExitStmt>(FLastSkippedPos);
            s->FExitType = type;
            return s;
        }
        case ptDim: return ParseDim();
        case ptRedim: return ParseRedim();
        case ptFor: return ParseFor();
        case ptDo: return ParseDo();
        case ptIf: return ParseIf();
        case prSelect: return ParseSelect();
        case ptTry: return ParseTry();
        case ptThrow: {
            Skip();
            auto s = NSNode<TNSVbThrowStmt>(FLastSkippedPos);
            // Without an expression Throw raises the caught exception again, which needs a Catch
            // as the innermost part of a Try. In a Try nested inside that Catch the state is
            // ptsInTry, and a bare Throw is refused.
            if (Is(kExprStart))
                s->FExpr = ParseExpression();
            else if (FTryState != ptsInCatch)
                Error("Re-raising an exception only allowed in exception handler", FLastSkippedPos);
            return s;
        }
        default: {  // Return
            Skip();
            auto s = NSNode<TNSVbReturnStmt>(FLastSkippedPos);
            // A value is read only in a Function, where it may also be missing. In a Sub or at the
            // top level it stays unread and fails as a missing statement end.
            if (FCurrentProc && FCurrentProc->FProcKind == pkFunction && Is(kExprStart)) s->FExpr = ParseExpression();
            return s;
        }
    }
}

// An assignment, or a call: `Foo a, b`, `Foo(a)`, `Foo (a), b`; `Foo(a, b)` alone is no call.
TNSVbParser::TStmtPtr TNSVbParser::ParseDesignatorStmt() {
    TDesignatorPtr d = ParseDesignator();
    if (Tok() == ptEqual) return Assignment<TNSVbAssignmentStmt>(std::move(d));
    // Arguments go to the last item: in `a.b(1).Foo 2` the 2 belongs to Foo. The equals sign was
    // tested first, so `m(1, 2) = 3` never reaches the bracket rules below.
    TNSVbDesignatorItem& last = *d->FItems.back();
    auto addArg = [&] {
        TExprPtr arg = ParseExpression();
        // ParseDesignator worked out the depth before these arguments existed, so it is raised and
        // checked again for each. The argument's depth has to be read before the move.
        d->depth_ = std::max(d->depth_, arg->depth_ + 1);
        last.FArgs.push_back(std::move(arg));
        Check(d.get());
    };
    // A comma straight after the name enters as well and fails in ParseExpression, since an
    // argument cannot be left out.
    if (last.FBracketType == bkNon && (Is(kExprStart) || Tok() == ptComma)) {
        for (;;) {
            addArg();
            if (Tok() != ptComma) break;
            Skip();
        }
    } else if (last.FBracketType == bkVbRound && last.FArgs.size() == 1 && Tok() == ptComma) {
        // In `Foo (a), b` the brackets were first read as the whole argument list. The comma shows
        // that they held just the first argument, so b is appended to the same list.
        while (Tok() == ptComma) {
            Skip();
            addArg();
        }
    } else if (last.FBracketType == bkVbRound && last.FArgs.size() > 1) {
        Error("Invalid use of parentheses in procedure call.", FScanner.TokenEndPos());
    }
    auto s = NSNode<TNSVbExpressionStmt>(d->FSourcePos);
    s->FExpr = std::move(d);
    return s;
}

VARTYPE TNSVbParser::ParseTypeName() {
    VARTYPE type = VT_VARIANT;
    if (Tok() != ptIdentifier) Error("Type identifier expected", FLastSkippedPos);
    // Copied before the Skip, because the scanner overwrites its text with the next token.
    // Skipping before the lookup makes an unknown type be reported at its own name.
    std::u16string name = FScanner.SData();
    Skip();
    if (!NSArrayElemType(name, type)) Error("Type identifier expected", FLastSkippedPos);
    return type;
}

// ( Bounds ) [As TypeName]: the upper bounds of an array's dimensions (none only where allowed) and
// its element type.
void TNSVbParser::ParseArrayShape(std::vector<TExprPtr>& dims, VARTYPE& elemType, bool allowNone) {
    ExpectSkip({ptOpenRound});
    if (!allowNone || Tok() != ptCloseRound) {
        for (;;) {
            dims.push_back(ParseExpression());
            if (Tok() != ptComma) break;
            Skip();
        }
    }
    ExpectSkip({ptCloseRound});
    // Without As the caller's element type stays as it was.
    if (Tok() == ptAs) {
        Skip();
        elemType = ParseTypeName();
    }
}

TNSVbParser::TStmtPtr TNSVbParser::ParseDim() {
    Skip();
    auto s = NSNode<TNSVbDimStmt>(FLastSkippedPos);
    for (;;) {
        int id;
        const WideString name = ParseName(id);
        auto decl = std::make_unique<TNSVbDimVarDecl>();
        decl->FIdentifier = id;
        decl->FSourcePos = FLastSkippedPos;
        // Declared at once: the initial value may already name it (it is Empty then).
        if (FCurrentProc) {
            auto local = std::make_unique<TNSVbLocalVarDecl>(id, name);
            // The declaration keeps a bare pointer while the procedure takes ownership, so the
            // pointer has to be fetched before the move. The global branch does the same with the
            // object it hands over.
            decl->FLocal = local.get();
            if (!FCurrentProc->AddLocal(std::move(local))) Duplicate(name);
        } else {
            auto var = std::make_unique<TNSVarObject>(id, name);
            decl->FVar = var.get();
            GlobalParsed(std::move(var), name);
        }
        // Bounds and an initial value exclude each other: after `Dim a(3)` an equals sign is left
        // over and fails as a missing statement end.
        if (Tok() == ptOpenRound) {
            decl->FIsArray = true;
            ParseArrayShape(decl->FArrayDims, decl->FElemType, true);
        } else if (Tok() == ptEqual) {
            Skip();
            decl->FIniter = ParseExpression();
        }
        s->FVarDecls.push_back(std::move(decl));
        if (Tok() != ptComma) break;
        Skip();
    }
    return s;
}

TNSVbParser::TStmtPtr TNSVbParser::ParseRedim() {
    Skip();
    auto s = NSNode<TNSVbRedimStmt>(FLastSkippedPos);
    if (Tok() == ptPreserve) {
        Skip();
        s->FPreserve = true;
    }
    for (;;) {
        auto decl = std::make_unique<TNSVbRedimVarDecl>();
        // Only the name may be read here. ParseDesignator would take the brackets after it as
        // arguments, and they hold the new bounds.
        decl->FVarExpr = ParseVariable();
        decl->FSourcePos = FLastSkippedPos;
        ParseArrayShape(decl->FArrayDims, decl->FElemType, false);
        s->FVarDecls.push_back(std::move(decl));
        if (Tok() != ptComma) break;
        Skip();
    }
    return s;
}

TNSVbParser::TStmtPtr TNSVbParser::ParseFor() {
    Skip();
    auto s = NSNode<TNSVbForStmt>(FLastSkippedPos);
    s->FVarExpr = ParseVariable();
    ExpectSkip({ptEqual});
    s->FFromExpr = ParseExpression();
    ExpectSkip({ptTo});
    s->FToExpr = ParseExpression();
    if (Tok() == ptStep) {
        Skip();
        s->FStepExpr = ParseExpression();
    }
    SkipStmtEnd();
    {
        TRestore<int> exits(FExitPntCounts[etFor]);
        ++FExitPntCounts[etFor];
        ParseStmtList(s->FStmts);
    }
    // Next takes no variable: in `Next i` the i is left over and rejected where a statement end is
    // due.
    ExpectSkip({ptNext});
    return s;
}

TNSVbParser::TStmtPtr TNSVbParser::ParseDo() {
    Skip();
    auto s = NSNode<TNSVbDoLoopStmt>(FLastSkippedPos);
    // Entered with While or Until as the current token; it serves both the head and the foot of
    // the loop.
    auto condition = [&](TNSVbConditionCheck check) {
        s->FLoopType = Tok() == ptWhile ? ltWhile : ltUntil;
        Skip();
        s->FCondCheck = check;
        s->FExpr = ParseExpression();
    };
    if (Is({ptWhile, ptUntil})) {
        condition(ccBeforeStmts);
        // After a condition the separator is optional, whereas a bare Do requires one.
        if (AtStmtEnd()) SkipStmtEnd();
    } else {
        SkipStmtEnd();
    }
    {
        TRestore<int> exits(FExitPntCounts[etDo]);
        ++FExitPntCounts[etDo];
        ParseStmtList(s->FStmts);
    }
    ExpectSkip({ptLoop});
    // A loop has one condition at most. In `Do While a` closed by `Loop Until b` the Until stays
    // unread and becomes an error.
    if (s->FCondCheck == ccNoCondition && Is({ptWhile, ptUntil})) condition(ccAfterStmts);
    return s;
}

TNSVbParser::TStmtPtr TNSVbParser::ParseIf() {
    Skip();
    auto s = NSNode<TNSVbIfStmt>(FLastSkippedPos);
    auto block = NSNode<TNSVbIfBlock>(FLastSkippedPos);
    block->FCondition = ParseExpression();
    ExpectSkip({ptThen});
    // The block lives on the heap, so this reference stays good after the pointer moves into
    // FBlocks and while ElseIf blocks are added there.
    TNSVbIfBlock& first = *block;
    s->FBlocks.push_back(std::move(block));
    if (Is(kStmtStart)) {
        // On one line: statements separated by colons, `: Else` and more of them, no End If.
        TRestore<int> colonOnly(FOnlyColonBRCount);
        // A block statement on such a line must use colons too: `If a Then For i = 1 To 3 : Foo i
        // : Next`.
        ++FOnlyColonBRCount;
        ParseStmtList(first.FStmtList);
        // With nested Ifs on one line the innermost, which gets here first, takes the Else.
        if (Tok() == ptElse) {
            Skip();
            s->FHasElse = true;
            ParseStmtList(s->FElseStmtList);
        }
        return s;
    }
    // A colon right after Then also leads here, so `If a Then : b` is the block form and needs its
    // End If.
    SkipStmtEnd();
    ParseStmtList(first.FStmtList);
    while (Tok() == ptElseIf) {
        Skip();
        auto b = NSNode<TNSVbIfBlock>(FLastSkippedPos);
        b->FCondition = ParseExpression();
        ExpectSkip({ptThen});
        SkipStmtEnd();
        ParseStmtList(b->FStmtList);
        s->FBlocks.push_back(std::move(b));
    }
    if (Tok() == ptElse) {
        Skip();
        s->FHasElse = true;
        SkipStmtEnd();
        ParseStmtList(s->FElseStmtList);
    }
    ExpectSkip({ptEnd});
    ExpectSkip({ptIf});
    return s;
}

TNSVbParser::TStmtPtr TNSVbParser::ParseSelect() {
    Skip();
    auto s = NSNode<TNSVbSelectStmt>(FLastSkippedPos);
    ExpectSkip({ptCase});
    s->FExpr = ParseExpression();
    SkipStmtEnd();
    while (Tok() == ptCase) {
        Skip();
        if (Tok() == ptElse) {
            Skip();
            if (AtStmtEnd()) SkipStmtEnd();
            ParseStmtList(s->FElseStmts);
            // Case Else has to be last, since after it only End Select is accepted.
            break;
        }
        auto sel = NSNode<TNSVbCaseSelector>(FLastSkippedPos);
        for (;;) {
            // Labels are ordinary expressions, so `Case 1, 2` works but `Case 1 To 3` and `Case Is
            // > 5` do not parse.
            sel->FLabels.push_back(ParseExpression());
            if (Tok() != ptComma) break;
            Skip();
        }
        if (AtStmtEnd()) SkipStmtEnd();
        ParseStmtList(sel->FStmts);
        s->FSelectors.push_back(std::move(sel));
    }
    ExpectSkip({ptEnd});
    ExpectSkip({prSelect});
    return s;
}

TNSVbParser::TStmtPtr TNSVbParser::ParseTry() {
    Skip();
    auto s = NSNode<TNSVbTryStmt>(FLastSkippedPos);
    TRestore<TNSVbParserTryState> state(FTryState);
    SkipStmtEnd();
    FTryState = ptsInTry;
    ParseStmtList(s->FTryStmts);
    while (Tok() == ptCatch) {
        Skip();
        auto c = NSNode<TNSVbCatch>(FLastSkippedPos);
        // `Catch E As Class` names the exception; a name without As belongs to no Catch.
        bool typed = false;
        if (Tok() == ptIdentifier) {
            // Looks at the token after the name and goes back. FLastSkippedPos belongs to the
            // parser, not to the scanner's savepoint, so it is put back by hand. If no As follows,
            // the name is current again and SkipStmtEnd below rejects it.
            const TVBScanner::TSavepoint save = FScanner.GetSavepoint();
            const int lastSkipped = FLastSkippedPos;
            const TNSVbParserTryState tryState = FTryState;
            Skip();
            typed = Tok() == ptAs;
            FScanner.Rollback(save);
            FLastSkippedPos = lastSkipped;
            FTryState = tryState;
        }
        if (typed) {
            c->FStrName = ParseName(c->FName);
            ExpectSkip({ptAs});
            c->FExpr = ParseExpression();
        }
        SkipStmtEnd();
        // Set anew for each handler, because the Try body before it left ptsInTry. Finally gets a
        // state of its own, in which a bare Throw is refused.
        FTryState = ptsInCatch;
        ParseStmtList(c->FStmts);
        s->FCatches.push_back(std::move(c));
        if (!typed) break;  // catches everything: no Catch after it
    }
    // A Try needs at least one Catch or a Finally.
    if (s->FCatches.empty()) Expect({ptFinally});
    if (Tok() == ptFinally) {
        Skip();
        s->FHasFinally = true;
        SkipStmtEnd();
        FTryState = ptsInFinally;
        ParseStmtList(s->FFinallyStmts);
    }
    ExpectSkip({ptEnd});
    ExpectSkip({ptTry});
    return s;
}

// Expressions.

TNSVbParser::TExprPtr TNSVbParser::Binary(TExprPtr left, TNSVbBinaryOp op, TExprPtr right, int pos) {
    auto b = NSNode<TNSVbBinaryOpExpr>(pos);
    // Both depths are read before the moves below. The check matters because a chain grows the
    // tree without deep recursion: a is 1 deep, a + b is 2, a + b + c is 3.
    b->depth_ = std::max(left->depth_, right->depth_) + 1;
    b->FLeftExpr = std::move(left);
    b->FRightExpr = std::move(right);
    b->FOpType = op;
    Check(b.get());
    return b;
}

// Precedence climbing: an operand, then each operator of at least minLevel with its right operand,
// which takes only the operators binding more tightly. A long chain of one level is a loop, so only
// brackets and unary operators make the parse deeper.
TNSVbParser::TExprPtr TNSVbParser::ParseBinary(int minLevel) {
    TExprPtr left = ParsePrimary();
    for (;;) {
        int level;
        TNSVbBinaryOp op;
        // level has a value only when BinaryOperator returned true, so the order of these tests
        // matters.
        if (!BinaryOperator(Tok(), level, op) || level < minLevel) return left;
        Skip();
        const int pos = FLastSkippedPos;
        // `a Is Not b` is one operator. Left alone, the Not would be read as a unary operator on
        // b.
        if (op == boIs && Tok() == ptNot) {
            Skip();
            op = boIsNot;
        }
        // Asking for level + 1 gives the left association. In `a - b - c` the right side is read
        // at level 8 and stops at the second minus, which is 7, giving (a - b) - c; likewise 2 ^ 3
        // ^ 2 is (2 ^ 3) ^ 2 = 64.
        TExprPtr right = ParseBinary(level + 1);
        left = Binary(std::move(left), op, std::move(right), pos);
    }
}

// TypeOf Object Is Class.
TNSVbParser::TExprPtr TNSVbParser::ParseTypeOf() {
    Skip();
    // Both sides start above the comparison level, so the first does not swallow the Is and the
    // second stops at a comparison or And. As the whole is a primary, `Not TypeOf a Is B` negates
    // the result of the test.
    TExprPtr object = ParseBinary(kConcatLevel);
    ExpectSkip({ptIs});
    const int pos = FLastSkippedPos;
    TExprPtr type = ParseBinary(kConcatLevel);
    return Binary(std::move(object), boTypeOfIs, std::move(type), pos);
}

TNSVbParser::TExprPtr TNSVbParser::ParsePrimary() {
    Expect(kExprStart);
    TNest nest(nest_, FScanner.TokenEndPos());
    auto literal = [&](Variant v) { return Literal<TNSVbLiteralExpr>(std::move(v)); };
    switch (Tok()) {
        case ptCInteger: return literal(Variant::Int32(FScanner.IData()));
        // Narrowing cannot give an infinity: the scanner refuses a constant that is not finite as
        // a double.
        case ptCFloat: return literal(Variant::Double(double(FScanner.FData())));
        case ptCString: return literal(Variant(WideString(FScanner.SData())));
        case ptCDate: return literal(Variant::Date(FScanner.DData()));
        case ptTrue: return literal(Variant::Bool(true));
        case ptFalse: return literal(Variant::Bool(false));
        case ptNothing: return literal(Variant(static_cast<IDispatch*>(nullptr)));
        case ptEmpty: return literal(Variant());
        case ptNull: return literal(Variant::Null());
        case ptNot:
        case ptPlus:
        case ptMinus: {
            // Binds to the primary after it: Not a = b is (Not a) = b, -2 ^ 2 is (-2) ^ 2.
            const TNSVbUnaryOp op = Tok() == ptNot ? uoNot : Tok() == ptPlus ? uoPlus : uoMinus;
            Skip();
            auto u = NSNode<TNSVbUnaryOpExpr>(FLastSkippedPos);
            u->FOpType = op;
            u->FOperand = ParsePrimary();
            u->depth_ = u->FOperand->depth_ + 1;
            Check(u.get());
            return u;
        }
        // Brackets leave no node, they only shape the tree. A dot or a second pair of brackets
        // cannot follow them, as only a designator has a tail.
        case ptOpenRound: {
            Skip();
            TExprPtr e = ParseExpression();
            ExpectSkip({ptCloseRound});
            return e;
        }
        case ptTypeOf: return ParseTypeOf();
        case ptNew: return ParseNew();
        default: return ParseDesignator();
    }
}

void TNSVbParser::ParseArgs(TNSVbDesignatorItem& item, TNSVbToken close) {
    // An empty list is fine, but a comma must be followed by another argument. The closing bracket
    // is left for the caller.
    if (Tok() == close) return;
    for (;;) {
        item.FArgs.push_back(ParseExpression());
        if (Tok() != ptComma) return;
        Skip();
    }
}

// A variable by its name alone, as For and Redim name it.
TNSVbParser::TDesignatorPtr TNSVbParser::ParseVariable() {
    auto d = std::make_unique<TNSVbDesignatorExpr>();
    auto item = std::make_unique<TNSVbDesignatorItem>();
    item->FStrName = ParseName(item->FName);
    item->FSourcePos = d->FSourcePos = FLastSkippedPos;
    d->FItems.push_back(std::move(item));
    return d;
}

// Name { . Name | ( Args ) }; a second pair of brackets on one item calls what the first gave.
TNSVbParser::TDesignatorPtr TNSVbParser::ParseDesignator(TDesignatorPtr d) {
    auto named = [&](TNSVbDesignatorExpr& to) {
        auto item = std::make_unique<TNSVbDesignatorItem>();
        item->FStrName = ParseName(item->FName);
        item->FSourcePos = FLastSkippedPos;
        to.FItems.push_back(std::move(item));
    };
    // ParseNew passes a designator that already has its items, and then only the tail is read.
    if (!d) {
        d = std::make_unique<TNSVbDesignatorExpr>();
        named(*d);
    }
    for (;;) {
        if (Tok() == ptDot) {
            Skip();
            named(*d);
            continue;
        }
        if (Tok() != ptOpenRound) break;
        // `a.b(1)(2)` gives three items: a, b with the argument 1, and one without a name that
        // holds the 2.
        if (d->FItems.back()->FBracketType != bkNon) d->FItems.push_back(std::make_unique<TNSVbDesignatorItem>());
        TNSVbDesignatorItem& item = *d->FItems.back();
        item.FBracketType = bkVbRound;
        Skip();
        ParseArgs(item, ptCloseRound);
        ExpectSkip({ptCloseRound});
        item.FSourcePos = FLastSkippedPos;
    }
    // Counted afresh over all items, including those ParseNew brought along. Only arguments add
    // depth, not the number of names: in `f(g(a))` a is 1, g(a) is 2 and the whole is 3.
    int depth = 1;
    for (auto& item : d->FItems)
        for (auto& arg : item->FArgs) depth = std::max(depth, arg->depth_ + 1);
    d->FSourcePos = FLastSkippedPos;
    d->depth_ = depth;
    Check(d.get());
    return d;
}

// New Name {. Name} [( Args )] and a designator's tail: the last name is the class made.
TNSVbParser::TExprPtr TNSVbParser::ParseNew() {
    Skip();
    auto d = std::make_unique<TNSVbNewExpr>();
    for (;;) {
        auto item = std::make_unique<TNSVbDesignatorItem>();
        item->FStrName = ParseName(item->FName);
        item->FSourcePos = FLastSkippedPos;
        d->FItems.push_back(std::move(item));
        if (Tok() != ptDot) break;
        Skip();
    }
    TNSVbDesignatorItem& created = *d->FItems.back();
    // Marked as a call even without brackets, so `New A` creates with no arguments. A second pair
    // of brackets then opens a new item in ParseDesignator instead of adding to these arguments.
    created.FBracketType = bkVbRound;
    if (Tok() == ptOpenRound) {
        Skip();
        ParseArgs(created, ptCloseRound);
        ExpectSkip({ptCloseRound});
        created.FSourcePos = FLastSkippedPos;
    }
    // Must come before ParseDesignator adds the tail, while the created class is still the last
    // item: for `New A.B(1).C` the index is 1, that of B.
    d->SetNewCallItem(int(d->FItems.size()) - 1);
    return ParseDesignator(std::move(d));
}

}  // namespace nc
