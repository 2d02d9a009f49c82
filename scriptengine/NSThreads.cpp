/*
 * Each machine takes a slot in one registry, and each thread keeps its data for that slot at the
 * same index, so one number leads to both. AsquireId hands out a slot still closed, MarkOpened
 * lets threads lock it, MarkClosingAndWait shuts them out again and ReleaseId frees it for reuse.
 * InitThread extends a thread's data when it meets an index beyond what it has. Global names are
 * answered from the thread's own cache, which is rebuilt when the slot's host-object change number
 * differs from the one it was filled at.
 */
#include "scriptengine/NSThreads.h"

#include <sched.h>

#include <algorithm>

#include "platform/automation/SafeArray.h"
#include "scriptengine/NSCodeObject.h"
#include "scriptengine/NSVirtMachine.h"

namespace nc {

namespace {

// Guards limits, which are handed out as a copy. A thread takes its call depth and native reserve
// once, in its constructor, so later changes to those reach only threads prepared afterwards;
// MaxStackCells is read again for each new block.
std::mutex limitsSection;
TNSLimits limits;

TNSNameSearchResKind KindOf(TNSGlobalObjType t) {
    switch (t) {
        case gtVar: return srGlobalVar;
        case gtConst: return srGlobalConst;
        case gtProcedure: return srProcedure;
        case gtExit: return srExit;
        case gtBreak: return srBreak;
        case gtContinue: return srContinue;
        case gtIntrinsic: return srIntrinsic;
        case gtExtern: return srExternal;
    }
    return srNotFound;
}

// Frees the thread's data when its thread ends.
struct TThreadHolder {
    std::unique_ptr<TNSThread> Thread;
    // The body runs before the member is destroyed, so the registry drops its pointers to the
    // thread's data while that data still exists.
    ~TThreadHolder() {
        if (Thread) TVMIndexes::Instance().ThreadEnded(Thread.get());
    }
};
thread_local TThreadHolder threadHolder;

}  // namespace

TNSLimits NSLimits() {
    std::lock_guard<std::mutex> lock(limitsSection);
    return limits;
}

void NSSetLimits(const TNSLimits& l) {
    std::lock_guard<std::mutex> lock(limitsSection);
    limits = l;
}

// Stack pool.

Variant TNSStackPool::noCells_[1];

// Called when the current block has too few free cells, whose rest then stays unused until the new
// block is dropped. A request for 10 cells makes a block of 256 with 246 left; one for 300 makes a
// block of exactly 300. The limit is tested before anything changes, so a refused request leaves
// the pool as it was.
Variant* TNSStackPool::AsquireNewBlock(int size) {
    int cells = std::max(256, size);
    if (totalCells_ + size_t(cells) > NSLimits().MaxStackCells) ENSVMRuntime::RaiseStackOverflow();
    Block b;
    b.Data.reset(new Variant[size_t(cells) + 3]);
    b.Size = cells;
    // Remembers how far the block below was filled; DropBlock needs it to put next_ back.
    if (!blocks_.empty()) blocks_.back().Used = int(next_ - start_);
    blocks_.push_back(std::move(b));
    totalCells_ += size_t(cells);
    start_ = blocks_.back().Data.get();
    next_ = start_ + size;
    end_ = start_ + cells;
    return start_;
}

// Needs at least two blocks, as ReleaseStack checks: the one below becomes current again, and the
// first block is kept for reuse.
void TNSStackPool::DropBlock() {
    totalCells_ -= size_t(blocks_.back().Size);
    blocks_.pop_back();
    Block& b = blocks_.back();
    start_ = b.Data.get();
    next_ = start_ + b.Used;
    end_ = start_ + b.Size;
}

// Threads.

thread_local TNSThread* TNSThread::tls_ = nullptr;
thread_local int TNSThread::tlsLength_ = 0;

TNSThread::TNSThread() {
    TNSLimits l = NSLimits();
    nativeLimit_ = NativeStackLimit(l.NativeStackReserve);
    // Copies of nested arrays recurse too: they end where calls end, with the same error.
    SafeArray::SetThreadCopyGuard(nativeLimit_, &ENSVMRuntime::RaiseStackOverflow);
    maxDepth_ = l.MaxCallDepth;
}

TNSThread* TNSThread::Prepare(int index) { return TVMIndexes::Instance().InitThread(index); }

// Registry.

TVMIndexes& TVMIndexes::Instance() {
    static TVMIndexes* instance = new TVMIndexes;  // outlives every thread's data
    return *instance;
}

TNSVMId TVMIndexes::AsquireId(TNSVirtMachine* vm) {
    std::lock_guard<std::mutex> lock(section_);
    TNSVMLock* slot = nullptr;
    // A slot without a machine is free, whether it was released or made ahead by InitThread.
    for (auto& l : locks_)
        if (!l->FVM.load()) {
            slot = l.get();
            break;
        }
    if (!slot) {
        locks_.push_back(std::make_unique<TNSVMLock>());
        slot = locks_.back().get();
        slot->FIndex = int(locks_.size()) - 1;
    }
    slot->FVM = vm;
    slot->FId = nextVMId_;
    slot->FInactiveOrClosing = true;
    slot->externChangeNumber_ = 0;
    // Threads keep their data for a slot across machines. Their caches may point at the former
    // machine's objects, so they are emptied, and the locks stay closed until MarkOpened.
    for (TNSThreadVM* t : slot->FVMDataList) {
        t->FFlag = -1;
        t->FGlobals.Clear();
    }
    return {nextVMId_++, slot->FIndex, slot};
}

// The slot itself stays in locks_, so indexes and pointers to it held by threads remain valid.
void TVMIndexes::ReleaseId(const TNSVMId& id) {
    std::lock_guard<std::mutex> lock(section_);
    id.Lock->FVM = nullptr;
    id.Lock->FId = 0;
}

TNSThread* TVMIndexes::InitThread(int index) {
    std::lock_guard<std::mutex> lock(section_);
    TNSThread*& t = TNSThread::tls_;
    if (!t) {
        threadHolder.Thread = std::make_unique<TNSThread>();
        t = threadHolder.Thread.get();
        threads_.push_back(t);
    }
    size_t old = t->FVMData.size();
    if (size_t(index) >= old) {
        // At least doubles, starting from 4: with 4 entries, index 4 gives 8 and index 20 gives
        // 21.
        size_t length = std::max(old == 0 ? size_t(4) : old * 2, size_t(index) + 1);
        // Each entry of thread data needs a slot to refer to, so free ones are made ahead for
        // AsquireId to find later.
        while (locks_.size() < length) {
            locks_.push_back(std::make_unique<TNSVMLock>());
            locks_.back()->FIndex = int(locks_.size()) - 1;
        }
        for (size_t i = old; i < length; ++i) {
            TNSVMLock* slot = locks_[i].get();
            auto vm = std::make_unique<TNSThreadVM>(slot, t);
            // Flag and list entry are set under the registry lock, so a thread arriving during an
            // open or a close gets the right state either way.
            vm->FFlag = slot->FInactiveOrClosing ? -1 : 0;
            slot->FVMDataList.push_back(vm.get());
            t->FVMData.push_back(std::move(vm));
        }
        // Raised last: ForSlot skips this method for indexes below it.
        TNSThread::tlsLength_ = int(length);
    }
    return t;
}

void TVMIndexes::ThreadEnded(TNSThread* t) {
    std::lock_guard<std::mutex> lock(section_);
    for (auto& vm : t->FVMData) {
        auto& list = vm->FVMLock->FVMDataList;
        list.erase(std::remove(list.begin(), list.end(), vm.get()), list.end());
    }
    threads_.erase(std::remove(threads_.begin(), threads_.end(), t), threads_.end());
    TNSThread::tls_ = nullptr;
    TNSThread::tlsLength_ = 0;
}

// The flags are overwritten without a look at their value, so no thread may hold the slot here.
// AsquireId and MarkClosingAndWait both leave them at -1.
void TVMIndexes::MarkOpened(const TNSVMId& id) {
    std::lock_guard<std::mutex> lock(section_);
    id.Lock->FInactiveOrClosing = false;
    for (TNSThreadVM* t : id.Lock->FVMDataList) t->FFlag = 0;
}

// Returns at once and leaves each thread's FFlag alone; MarkClosingAndWait closes those.
void TVMIndexes::MarkClosing(const TNSVMId& id, std::atomic<int>& terminateFlag) {
    std::lock_guard<std::mutex> lock(section_);
    id.Lock->FInactiveOrClosing = true;
    terminateFlag = 0;
}

// The callback runs with section_ held, and that mutex is not recursive, so it must not call back
// into a registry method that locks it.
void TVMIndexes::MarkAllOpenClosing(const std::function<void(TNSVirtMachine&)>& interrupt) {
    std::lock_guard<std::mutex> lock(section_);
    for (auto& slot : locks_) {
        TNSVirtMachine* vm = slot->FVM.load();
        if (!vm || slot->FInactiveOrClosing.load()) continue;
        slot->FInactiveOrClosing = true;
        interrupt(*vm);
    }
}

// The caller must not hold the slot itself, or its own flag stays 1 and the wait never ends.
void TVMIndexes::MarkClosingAndWait(const TNSVMId& id, std::atomic<int>& terminateFlag) {
    MarkClosing(id, terminateFlag);
    // Each thread's lock is closed once it is free; the list is read under the registry lock
    // every round, so a thread that ends meanwhile takes its data out first.
    for (;;) {
        bool busy = false;
        {
            std::lock_guard<std::mutex> lock(section_);
            for (TNSThreadVM* t : id.Lock->FVMDataList) {
                int expected = 0;
                // A free lock goes from 0 to -1 and stays closed in later rounds. On failure
                // expected receives the actual value: 1 means still running, -1 already closed.
                if (!t->FFlag.compare_exchange_strong(expected, -1) && expected == 1) busy = true;
            }
            if (!busy) {
                // Only now can another thread's cache be touched, since no owner can be using it.
                // steppingCount_ counts slots, so it drops by one only where this slot was being
                // stepped.
                for (TNSThreadVM* t : id.Lock->FVMDataList) {
                    t->FGlobals.Clear();
                    if (t->stepMode_ != TNSThreadVM::smNone) --t->FThread->steppingCount_;
                    t->stepMode_ = TNSThreadVM::smNone;
                    t->FSteppingBase = nullptr;
                }
                return;
            }
        }
        // Outside the lock's scope, so that other threads can enter the registry between rounds.
        sched_yield();
    }
}

// If machine 5 left the slot and machine 9 took it, an identity with Id 5 no longer matches FId
// and gives null.
TNSVirtMachine* TVMIndexes::MachineOf(const TNSVMId& id) const {
    if (id.Lock->FId.load() != id.Id) return nullptr;
    return id.Lock->FVM.load();
}

// Host objects.

bool TNSExternObjects::Add(IDispatch* obj, const WideString& name, bool publishMembers) {
    int index = NameTable().GetNameIndex(name, true);
    ComPtr<INSCodeObject> code = ComPtr<IDispatch>(obj).As<INSCodeObject>();
    auto item = std::make_unique<TNSExternObject>(index, name, ComPtr<IDispatch>(obj),
                                                  static_cast<TNSCodeObject*>(code.Get()), publishMembers);
    std::lock_guard<std::mutex> lock(section_);
    TNSExternObject* raw = item.get();
    // On a duplicate name the unique_ptr still owns the item and frees it; on success the table
    // has it, hence the release. pubs_ only borrows the pointer.
    if (!objects_.Add(raw)) return false;
    item.release();
    if (publishMembers) pubs_.push_back(raw);
    // Raised while the list is locked, so Read passes on a list and a number that belong together.
    slot_->externChangeNumber_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// pubs_ goes first because it points into objects_. Setting the number to 0 does not outdate a
// cache filled at 0, so the threads' caches must be emptied as well, as MarkClosingAndWait does.
void TNSExternObjects::Close() {
    std::lock_guard<std::mutex> lock(section_);
    pubs_.clear();
    objects_.Clear();
    slot_->externChangeNumber_ = 0;
}

// One thread's global names.

void TNSThreadGlobals::Clear() {
    recent_.fill({});
    items_.Clear();
    procsCache_.Clear();
    valObjCache_.Clear();
    pubs_.clear();
    // The slot's number starts at 0 and counts up, so -1 sends the next search through update.
    changeNumber_ = -1;
}

// Precedence is the order of adding: script globals, then host objects, then intrinsics. An
// intrinsic can still be hidden by a published member, which is looked for only when its name is
// first asked.
void TNSThreadGlobals::update(TNSVirtMachine* vm) {
    vm->ExternObjects().Read([&](const std::vector<TNSNamedItem*>& all, const std::vector<TNSExternObject*>& pubs,
                                 int changeNumber) {
        Clear();
        auto add = [&](TNSGlobalObject* obj, bool trySearchInPubs) {
            if (items_.Find(obj->FName)) return;  // the first of a name hides the later ones
            auto item = std::make_unique<TThreadGlobalsItem>(obj->FName);
            item->SearchRes.ObjKind = KindOf(obj->GetGlobalObjType());
            item->SearchRes.NamedObject = obj;
            item->TrySearchInPubs = trySearchInPubs;
            items_.Add(item.release());
        };
        std::vector<TNSNamedItem*> list;
        vm->ScriptGlobals().GetAll(list);
        for (TNSNamedItem* i : list) add(static_cast<TNSGlobalObject*>(i), false);
        for (TNSNamedItem* i : all) add(static_cast<TNSGlobalObject*>(i), false);
        list.clear();
        vm->Intrinsics().GetAll(list);
        for (TNSNamedItem* i : list) add(static_cast<TNSGlobalObject*>(i), true);
        pubs_ = pubs;
        changeNumber_ = changeNumber;
    });
}

// Asks the published objects in the order added, and the first that knows the name wins. The hit
// is stored in items_, over an intrinsic's entry if there is one, so later searches find it there.
TThreadGlobalsItem* TNSThreadGlobals::searchPublished(TNSVirtMachine*, int name, const WideString& strName) {
    for (TNSExternObject* ext : pubs_) {
        DISPID id = DISPID_UNKNOWN;
        bool found;
        if (ext->FCodeObject) {
            found = ext->FCodeObject->GetIdOfName(name, id);
        } else {
            const char16_t* names[] = {strName.Data()};
            found = Succeeded(ext->FObj->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
        }
        if (!found) continue;
        auto* item = static_cast<TThreadGlobalsItem*>(items_.Find(name));
        if (!item) {
            item = new TThreadGlobalsItem(name);
            items_.Add(item);
        }
        item->SearchRes = {};
        item->SearchRes.ObjKind = srExternalMember;
        item->SearchRes.NamedObject = ext;
        item->SearchRes.DispId = id;
        item->TrySearchInPubs = false;
        return item;
    }
    return nullptr;
}

// The caller must hold the slot, which keeps the machine in place. A name found nowhere is not
// remembered and is searched for again next time.
TNSNameSearchRes TNSThreadGlobals::SlowSearch(int name, const WideString& strName) {
    TNSVirtMachine* vm = slot_->FVM.load(std::memory_order_relaxed);
    if (changeNumber_ != vm->ExternObjects().ChangeNumber()) update(vm);
    if (auto* item = static_cast<TThreadGlobalsItem*>(items_.Find(name))) [[likely]] {
        if (item->TrySearchInPubs) {
            // Cleared before the search, so a fruitless one is not repeated: the intrinsic then
            // answers directly from Search.
            item->TrySearchInPubs = false;
            if (TThreadGlobalsItem* pub = searchPublished(vm, name, strName)) return pub->SearchRes;
        }
        return item->SearchRes;
    }
    if (TThreadGlobalsItem* pub = searchPublished(vm, name, strName)) return pub->SearchRes;
    return {};
}

namespace {

// A cache entry: the object found under the string as a caller gave it.
struct TCachedObject : TNSIdentifierItem {
    using TNSIdentifierItem::TNSIdentifierItem;
};

template <class T>
T* findByStrName(TNSIdentifierHashTable& cache, const TNSNameHashTable& globals, const WideString& strName) {
    // The cast relies on each cache holding objects of one T only, hence the two separate caches.
    if (TNSIdentifierItem* hit = cache.Find(strName)) return static_cast<T*>(hit->Data);
    // Does not add the name to the table; a name without an index cannot belong to a global.
    int index = NameTable().GetNameIndex(strName, false);
    if (index < 0) return nullptr;
    // A global of another kind gives null, and misses are not cached.
    T* obj = dynamic_cast<T*>(globals.Find(index));
    if (obj) cache.Add(new TCachedObject(strName, obj));
    return obj;
}

}  // namespace

// Looks only among the script's own globals, so host objects and intrinsics are not found. An
// update also empties procsCache_.
TNSProcObject* TNSThreadGlobals::FindProcByStrName(const WideString& strName) {
    TNSVirtMachine* vm = slot_->FVM.load(std::memory_order_relaxed);
    if (changeNumber_ != vm->ExternObjects().ChangeNumber()) update(vm);
    return findByStrName<TNSProcObject>(procsCache_, vm->ScriptGlobals(), strName);
}

TNSGlobalValuedObject* TNSThreadGlobals::FindValObjByStrName(const WideString& strName) {
    TNSVirtMachine* vm = slot_->FVM.load(std::memory_order_relaxed);
    if (changeNumber_ != vm->ExternObjects().ChangeNumber()) update(vm);
    return findByStrName<TNSGlobalValuedObject>(valObjCache_, vm->ScriptGlobals(), strName);
}

// Global namespace.

TNSNameSearchRes TGlobalObjectsNamespace::Find(TNSThread* thread, int name, const WideString* strName) {
    static const WideString none;
    return thread->VM(slot_)->FGlobals.Search(name, strName ? *strName : none);
}

// The global scope has no locals to list. The callback gets the address of the live value, not a
// copy.
void TGlobalObjectsNamespace::EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) {
    if (localsOnly) return;
    for (TNSGlobalValuedObject* c : vm_->GlobalConsts()) proc(data, c->FStrName, &c->Value);
    for (TNSGlobalValuedObject* v : vm_->GlobalVars()) proc(data, v->FStrName, &v->Value);
}

}  // namespace nc
