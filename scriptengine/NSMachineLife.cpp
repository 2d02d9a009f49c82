// TNSVirtMachine's life and its doors: compiling a script, opening and closing it, the calls of its
// procedures and variables from any thread, and expressions and statements prepared for later runs.
#include "scriptengine/NSVirtMachine.h"

#include <algorithm>
#include <utility>

#include "platform/automation/Variants.h"
#include "scriptengine/NSCodeObject.h"

namespace nc {

// Parser callbacks of a machine's own script.
class TNSVirtMachine::TParserCallbacks : public INSParserCallbacks {
public:
    explicit TParserCallbacks(TNSVirtMachine& vm) : vm_(vm) {}
    int GetNameId(const WideString& name) override { return NameTable().GetNameIndex(name, true); }
    void GlobalStmtParsed(std::unique_ptr<INSEmitable> stmt) override { vm_.globalStmts_.push_back(std::move(stmt)); }
    void GlobalObjParsed(std::unique_ptr<TNSGlobalObject>& obj, bool& duplicateName) override {
        TNSGlobalObject* raw = obj.get();
        vm_.RegisterGlobal(std::move(obj), duplicateName);
        if (!duplicateName && raw->GetGlobalObjType() == gtProcedure) vm_.EmitProc(static_cast<TNSProcObject*>(raw));
    }
    void UsedUnitParsed(const WideString&, bool& duplicateName) override { duplicateName = false; }

private:
    TNSVirtMachine& vm_;
};

namespace {

// The parser callbacks of snippets, which can declare nothing.
class TVMEvalParserCallbacks : public INSParserCallbacks {
public:
    int GetNameId(const WideString& name) override { return NameTable().GetNameIndex(name, true); }
    void GlobalStmtParsed(std::unique_ptr<INSEmitable>) override {}
    void GlobalObjParsed(std::unique_ptr<TNSGlobalObject>&, bool& duplicateName) override { duplicateName = true; }
    void UsedUnitParsed(const WideString&, bool& duplicateName) override { duplicateName = true; }
};

}  // namespace

TNSVirtMachine::TNSVirtMachine(std::shared_ptr<INSLanguage> language)
    : language_(std::move(language)),
      id_(TVMIndexes::Instance().AsquireId(this)),
      externObjects_(id_.Lock),
      globalNamespace_(this, id_.Index) {}

TNSVirtMachine::~TNSVirtMachine() {
    try {
        Close();
    } catch (...) {
        // Destroying a machine from its own code cannot wait for itself; the slot is still released.
    }
    TVMIndexes::Instance().ReleaseId(id_);
}

void TNSVirtMachine::RegisterGlobal(std::unique_ptr<TNSGlobalObject> obj, bool& duplicateName) {
    duplicateName = scriptGlobals_.Find(obj->FName) != nullptr;
    if (duplicateName) return;
    TNSGlobalObject* raw = obj.release();
    scriptGlobals_.Add(raw);
    if (auto* d = dynamic_cast<TNSDispIdObject*>(raw)) {
        d->FDispId = int(byDispId_.size());
        byDispId_.push_back(d);
    }
    switch (raw->GetGlobalObjType()) {
        case gtVar: globalVars_.push_back(static_cast<TNSGlobalValuedObject*>(raw)); break;
        case gtConst: globalConsts_.push_back(static_cast<TNSGlobalValuedObject*>(raw)); break;
        case gtProcedure: procedures_.push_back(static_cast<TNSProcObject*>(raw)); break;
        default: break;
    }
}

// A procedure is emitted as soon as it is parsed, so that the memory of its syntax serves the next
// one (a compiler's byte code never depends on globals declared after it: the global scope answers
// no compile-time lookups). The first failure is raised once the whole text has parsed, so that a
// syntax error anywhere still comes first, and later procedures are not emitted.
void TNSVirtMachine::EmitProc(TNSProcObject* p) {
    if (emitError_) return;
    try {
        p->EmitByteCode(&globalNamespace_);
        TNSByteCode& code = *p->FByteCode;
        code.EndEmit();
        // A procedure that reads more parameters than its callers pass would read outside them.
        if (code.ParamsUsed() > p->FParamCount)
            throw ENSCompileBase("Internal error: parameter index out of range in " + p->FStrName.ToUtf8(),
                                 code.MinSourcePos());
    } catch (...) {
        emitError_ = std::current_exception();
    }
}

void TNSVirtMachine::Initialize(const WideString& source) {
    std::lock_guard<std::recursive_mutex> lock(section_);
    if (state_ != msUninitialized) throw ENSVirtMachine(kVMShouldBeNotInitialized);
    try {
        source_.SetText(source);
        {
            TParserCallbacks callbacks(*this);
            std::unique_ptr<INSParserBase> parser = language_->CreateParser(&callbacks);
            parser->Parse(source);
        }
        language_->EnumIntrinsics(
            [](void* data, std::unique_ptr<TNSGlobalObject> obj) {
                auto* self = static_cast<TNSVirtMachine*>(data);
                if (self->intrinsics_.Add(obj.get())) obj.release();
            },
            this);
        if (emitError_) std::rethrow_exception(std::exchange(emitError_, nullptr));
        globalByteCode_ = std::make_unique<TNSByteCode>();
        globalByteCode_->BeginEmit(u"Global code", &globalNamespace_, 0);
        for (auto& stmt : globalStmts_) stmt->Emit(&globalNamespace_, *globalByteCode_);
        globalByteCode_->Emit(icRet);
        globalByteCode_->EndEmit();
        if (globalByteCode_->ParamsUsed() > 0)
            throw ENSCompileBase("Internal error: parameter in the global code", globalByteCode_->MinSourcePos());
        codeObject_ = ComPtr<IDispatch>(MakeCom<TNSCodeObject>(*this).Get());
        life_ = (uint64_t(id_.Id) << 32) | ++lives_;
    } catch (const ENSCompileBase& e) {
        if (FOnFormatException) {
            int line, col;
            source_.PosToLine(e.FSourcePos, line, col);
            FOnFormatException(*this, line, col, std::current_exception());
        }
        Discard();
        throw;
    } catch (...) {
        Discard();
        throw;
    }
    state_ = msInitialized;
}

void TNSVirtMachine::Open(TNSVMDebugger* debugger) {
    std::lock_guard<std::recursive_mutex> lock(section_);
    if (state_ != msInitialized) throw ENSVirtMachine(kVMShouldBeInitialized);
    state_ = msActive;
    terminateFlag_ = 255;
    debugger_ = debugger;
    if (debugger_) debugger_->Attach(this);
    TVMIndexes::Instance().MarkOpened(id_);
    // A Close waiting for this Open interrupts the global code at once.
    if (closeRequests_.load() > 0) TVMIndexes::Instance().MarkClosing(id_, terminateFlag_);
    TNSThreadVM* tvm = LockSlot();
    struct Unlock {
        TNSThreadVM* t;
        ~Unlock() { t->Unlock(); }
    } unlock{tvm};
    Variant result;
    TNSVMInterpretContext ctx{globalByteCode_.get(), nullptr, 0, &result, nullptr};
    Interpret(tvm->FThread, ctx);
}

void TNSVirtMachine::Close() {
    TNSThread* th = TNSThread::ForSlot(id_.Index);
    if (th->VM(id_.Index)->Held()) throw ENSVirtMachine("A script cannot close its own machine.");
    // Interrupt running code before waiting for the life-cycle lock: the global code may be running
    // under it (or about to, in an Open that sees the request), and it must not keep Close waiting.
    ++closeRequests_;
    struct TDone {
        std::atomic<int>& n;
        ~TDone() { --n; }
    } done{closeRequests_};
    if (state_ == msActive) TVMIndexes::Instance().MarkClosing(id_, terminateFlag_);
    std::lock_guard<std::recursive_mutex> lock(section_);
    if (state_ == msUninitialized) return;
    TVMIndexes::Instance().MarkClosingAndWait(id_, terminateFlag_);
    if (debugger_) debugger_->Detach(this);
    debugger_ = nullptr;
    state_ = msUninitialized;
    breakpoints_.Clear();  // before the code it writes into goes
    Discard();
}

void TNSVirtMachine::AbortAll() {
    TVMIndexes::Instance().MarkAllOpenClosing([](TNSVirtMachine& vm) { vm.terminateFlag_ = 0; });
}

void TNSVirtMachine::Discard() {
    emitError_ = nullptr;
    codeObject_.Reset();
    source_.Clear();
    globalByteCode_.reset();
    byDispId_.assign(1, nullptr);
    procedures_.clear();
    globalVars_.clear();
    globalConsts_.clear();
    scriptGlobals_.Clear();
    globalStmts_.clear();
    intrinsics_.Clear();
    externObjects_.Close();
}

bool TNSVirtMachine::AddExternObject(IDispatch* obj, const WideString& name, bool publishMembers) {
    std::lock_guard<std::recursive_mutex> lock(section_);
    if (state_ == msUninitialized) throw ENSVirtMachine(kVMShouldBeInitialized);
    return externObjects_.Add(obj, name, publishMembers);
}

ComPtr<IDispatch> TNSVirtMachine::GetCodeObject() {
    std::lock_guard<std::recursive_mutex> lock(section_);
    if (state_ == msUninitialized) throw ENSVirtMachine(kVMShouldBeInitialized);
    return codeObject_;
}

TNSThreadVM* TNSVirtMachine::LockSlot() {
    TNSThreadVM* tvm = TNSThread::ForSlot(id_.Index)->VM(id_.Index);
    if (!tvm->Lock()) throw ENSVirtMachine(kVMShouldBeActive);
    return tvm;
}

void TNSVirtMachine::Lock() { LockSlot(); }

void TNSVirtMachine::Unlock() {
    TNSThreadVM* tvm = TNSThread::ForSlot(id_.Index)->VM(id_.Index);
    if (tvm->Held()) tvm->Unlock();
}

namespace {

struct TSlotGuard {
    TNSThreadVM* t;
    ~TSlotGuard() { t->Unlock(); }
};

// The script's global variable or constant of that name as the thread sees it; a procedure of that
// name, or no global at all, is the script's error.
TNSGlobalValuedObject* valuedGlobal(TNSThreadVM* t, const TNSNameHashTable& scriptGlobals, const WideString& name) {
    TNSGlobalValuedObject* obj = t->FGlobals.FindValObjByStrName(name);
    if (!obj) {
        int index = NameTable().GetNameIndex(name, false);
        if (index >= 0 && scriptGlobals.Find(index)) ENSVMRuntime::RaiseError(retValObjRequired);
        ENSVMRuntime::RaiseError(retUndeclaredId, name);
    }
    return obj;
}

}  // namespace

Variant TNSVirtMachine::RunProc(const WideString& name, std::span<const Variant> args) {
    TSlotGuard guard{LockSlot()};
    TNSThread* th = guard.t->FThread;
    TNSProcObject* proc = guard.t->FGlobals.FindProcByStrName(name);
    if (!proc) {
        int index = NameTable().GetNameIndex(name, false);
        if (index >= 0 && scriptGlobals_.Find(index)) ENSVMRuntime::RaiseError(retProcRequired);
        ENSVMRuntime::RaiseError(retUndeclaredId, name);
    }
    if (int(args.size()) != proc->FParamCount) ENSVMRuntime::RaiseError(retInvalidParamCount);
    TNSPoolCells cells(th, int(args.size()) + 1);
    std::copy(args.begin(), args.end(), cells.cells);
    Variant& result = cells.cells[args.size()];
    CallProc(th, proc, cells.cells, int(args.size()), result);
    return std::move(result);
}

Variant TNSVirtMachine::ReadVar(const WideString& name) {
    TSlotGuard guard{LockSlot()};
    return valuedGlobal(guard.t, scriptGlobals_, name)->Value;
}

void TNSVirtMachine::WriteVar(const WideString& name, const Variant& value) {
    TSlotGuard guard{LockSlot()};
    TNSGlobalValuedObject* obj = valuedGlobal(guard.t, scriptGlobals_, name);
    if (obj->GetGlobalObjType() == gtConst) ENSVMRuntime::RaiseError(retCannotAssign);
    obj->Value = value.Deref();
}

std::unique_ptr<TPreparedDynCode> TNSVirtMachine::Prepare(const WideString& text, bool isExpr,
                                                          TNSAbstractNamespace* ns) {
    if (!ns) ns = &globalNamespace_;
    std::lock_guard<std::recursive_mutex> lock(section_);
    if (state_ == msUninitialized) throw ENSVirtMachine(kVMShouldBeInitialized);
    auto p = std::make_unique<TPreparedDynCode>();
    p->FVMId = id_.Id;
    p->FLife = life_.load();
    p->FSource.SetText(text);
    p->isExpr_ = isExpr;
    try {
        static TVMEvalParserCallbacks callbacks;
        std::unique_ptr<INSParserBase> parser = language_->CreateParser(&callbacks);
        p->FParsed = isExpr ? parser->ParseExpr(text) : parser->ParseStmt(text);
        if (!p->FParsed) throw ENSCompileBase("Internal error: the language gave no code for the text", 1);
        p->FByteCode.BeginEmit(text, ns, 0);
        p->FParsed->Emit(ns, p->FByteCode);
        if (isExpr) p->FByteCode.Emit(icAssignResult);
        p->FByteCode.Emit(icRet);
        p->FByteCode.EndEmit();
        if (p->FByteCode.ParamsUsed() > 0) throw ENSCompileBase("Internal error: parameter in a snippet", 1);
    } catch (const ENSCompileBase& e) {
        if (FOnFormatException) {
            int line, col;
            p->FSource.PosToLine(e.FSourcePos, line, col);
            FOnFormatException(*this, line, col, std::current_exception());
        }
        throw;
    }
    return p;
}

std::unique_ptr<TPreparedDynCode> TNSVirtMachine::PrepareExpr(const WideString& expr) { return Prepare(expr, true); }

std::unique_ptr<TPreparedDynCode> TNSVirtMachine::PrepareStmt(const WideString& stmt) { return Prepare(stmt, false); }

Variant TNSVirtMachine::Eval(const TPreparedDynCode& prepared) {
    TSlotGuard guard{LockSlot()};
    // Code prepared before a Close names globals that are gone with it.
    if (const uint64_t life = life_.load(); prepared.FLife.load() != life) {
        prepared.FByteCode.ForgetGlobals();
        prepared.FLife = life;
    }
    Variant result;
    TNSVMInterpretContext ctx{&prepared.FByteCode, nullptr, 0, &result, &prepared.FSource};
    Interpret(guard.t->FThread, ctx);
    return result;
}

void TNSVirtMachine::ExecStmt(const TPreparedDynCode& prepared) { Eval(prepared); }

}  // namespace nc
