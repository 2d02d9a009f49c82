#pragma once
// What lets any thread run code of any open machine, and a machine be closed while other threads are
// inside it: the process-wide machine registry (one slot per machine), each thread's data (its stack
// pool, its running frames, and per slot a re-entrant lock and a cache of the machine's global
// names), a machine's host objects and its global namespace.
//
// A thread runs code of a machine only while it holds its own lock of the machine's slot. Closing
// interrupts every thread running the machine (they fail with "Script execution has been aborted."
// at their next instruction) and waits until each has let go of its lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/NativeStack.h"
#include "scriptengine/NSByteCode.h"
#include "scriptengine/NSRuntime.h"

namespace nc {

class TNSVirtMachine;
class TNSThread;
class TNSThreadVM;
struct TNSCallStackFrame;

// Bounds that keep script recursion and runaway stacks from taking the host down: beyond them a call
// fails with the ENSVMRuntime "stack overflow" at the script's position.
struct TNSLimits {
    int MaxCallDepth = 10000;             // nested byte-code runs on one thread
    size_t MaxStackCells = size_t(1) << 22;  // cells of one thread's stack pool (16 bytes each)
    size_t NativeStackReserve = 256 * 1024;  // bytes of the thread's own stack kept free
};
TNSLimits NSLimits();
void NSSetLimits(const TNSLimits& limits);

// One registry slot.
class TNSVMLock {
public:
    std::atomic<TNSVirtMachine*> FVM{nullptr};
    std::atomic<int64_t> FId{0};  // the identity of the machine in the slot, 0 when free
    std::atomic<bool> FInactiveOrClosing{true};
    std::atomic<int> externChangeNumber_{0};  // the machine's host-object list's change number
    std::vector<TNSThreadVM*> FVMDataList;  // under the registry lock
    int FIndex = 0;
};

// A machine's identity: one count for the process, never given twice (a new machine may get a freed
// machine's address and slot, never its identity).
struct TNSVMId {
    int64_t Id = 0;
    int Index = -1;
    TNSVMLock* Lock = nullptr;
};

// A script global as one thread's cache answers for it.
class TThreadGlobalsItem : public TNSNamedItem {
public:
    using TNSNamedItem::TNSNamedItem;
    bool TrySearchInPubs = false;
    TNSNameSearchRes SearchRes;
};

// One thread's cache of one machine's global names; used by that thread alone.
class TNSThreadGlobals {
public:
    explicit TNSThreadGlobals(TNSVMLock* slot) : slot_(slot) {}
    TNSNameSearchRes Search(int name, const WideString& strName) {
        if (changeNumber_ == slot_->externChangeNumber_.load(std::memory_order_acquire)) [[likely]] {
            TRecent& recent = recent_[unsigned(name) % kRecent];
            if (recent.Name == name) [[likely]]
                return recent.Item->SearchRes;
            if (auto* item = static_cast<TThreadGlobalsItem*>(items_.Find(name)); item && !item->TrySearchInPubs) {
                recent = {name, item};
                return item->SearchRes;
            }
        }
        return SlowSearch(name, strName);
    }
    TNSProcObject* FindProcByStrName(const WideString& strName);
    TNSGlobalValuedObject* FindValObjByStrName(const WideString& strName);
    void Clear();

private:
    TNSNameSearchRes SlowSearch(int name, const WideString& strName);
    void update(TNSVirtMachine* vm);
    TThreadGlobalsItem* searchPublished(TNSVirtMachine* vm, int name, const WideString& strName);
    TNSVMLock* slot_;
    // The items found last, by name index modulo kRecent (a script's calls ask for few names, often):
    // each an item of items_ whose search in the published members is done; forgotten with them.
    static constexpr unsigned kRecent = 64;
    struct TRecent {
        int Name = -1;
        TThreadGlobalsItem* Item = nullptr;
    };
    std::array<TRecent, kRecent> recent_{};
    TNSNameHashTable items_{true};
    TNSIdentifierHashTable procsCache_{true}, valObjCache_{true};
    std::vector<TNSExternObject*> pubs_;
    int changeNumber_ = -1;
};

// One thread's view of one slot.
class TNSThreadVM {
public:
    TNSThreadVM(TNSVMLock* slot, TNSThread* thread) : FVMLock(slot), FThread(thread), FGlobals(slot) {}
    // Re-entrant on the owning thread; fails while the slot is closed.
    bool Lock() {
        if (FLockCount > 0) {
            ++FLockCount;
            return true;
        }
        int expected = 0;
        if (!FFlag.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return false;
        FLockCount = 1;
        return true;
    }
    void Unlock() {
        if (--FLockCount == 0) {
            aborting_ = false;
            FFlag.store(0, std::memory_order_release);
        }
    }
    bool Held() const { return FLockCount > 0; }

    TNSVMLock* FVMLock;
    TNSThread* FThread;
    TNSThreadGlobals FGlobals;
    int FLockCount = 0;
    std::atomic<int> FFlag{-1};  // 0 free, 1 held by this thread, -1 closed
    // Stepping of this thread in this machine: none, any frame, or FSteppingBase and its callers.
    enum TStepMode : uint8_t { smNone, smAnyFrame, smFrame };
    TStepMode stepMode_ = smNone;
    const TNSCallStackFrame* FSteppingBase = nullptr;
    bool FInBreak = false;  // stopped in the debugger
    bool aborting_ = false;  // the debugger aborted this thread's run: no handler takes it
};

// Value stacks of one thread: blocks of cells handed out and given back last first. Cells are Empty
// while they are in the pool. The current block's free cells are two pointers, so that a call takes
// and gives back its cells with a comparison and an addition; each block has three cells more than
// it hands out, so that cells given back are cleared four at a time (past the last one given back
// lie only free cells, Empty already).
class TNSStackPool {
public:
    [[gnu::always_inline]] Variant* AsquireStack(int size) {
        if (end_ - next_ >= size) [[likely]] {
            Variant* cells = next_;
            next_ += size;
            return cells;
        }
        return AsquireNewBlock(size);
    }
    // Clears the cells and gives them back.
    [[gnu::always_inline]] void ReleaseStack(Variant* cells, int size) {
        // The codes below VT_BSTR own nothing, nor does their union: four cells at a time, one test.
        for (Variant *c = cells, *last = cells + size; c < last; c += 4) {
            if ((c[0].VType | c[1].VType | c[2].VType | c[3].VType) < VT_BSTR) [[likely]] {
                c[0].VType = c[1].VType = c[2].VType = c[3].VType = VT_EMPTY;
            } else {
                for (int k = 0; k < 4; ++k) ReleaseCell(c[k]);
            }
        }
        next_ = cells;
        if (cells == start_ && blocks_.size() > 1) [[unlikely]]
            DropBlock();
    }
    size_t BlockCount() const { return blocks_.size(); }
    int BlockSize(size_t i) const { return blocks_[i].Size; }

private:
    static void ReleaseCell(Variant& v) {
        if (v.VType >= VT_BSTR && Variant::Owns(v.VType))
            v.Clear();
        else
            v.VType = VT_EMPTY;
    }
    struct Block {
        std::unique_ptr<Variant[]> Data;
        int Size = 0;
        int Used = 0;  // of a block below the current one
    };
    Variant* AsquireNewBlock(int size);
    void DropBlock();
    // Before the first block: no cells, but an address (a run that needs none has its cells there).
    static Variant noCells_[1];
    std::vector<Block> blocks_;
    Variant* start_ = noCells_;  // the current block's first cell
    Variant* next_ = noCells_;   // its first free one
    Variant* end_ = noCells_;    // past its last
    size_t totalCells_ = 0;
};

// One operating-system thread's data.
class TNSThread {
public:
    TNSThread();
    // The calling thread's data, prepared for the slot.
    static TNSThread* ForSlot(int index) {
        if (index < tlsLength_) [[likely]]
            return tls_;
        return Prepare(index);
    }
    TNSThreadVM* VM(int index) const { return FVMData[size_t(index)].get(); }
    // Raises the stack overflow when one more nested run would pass the bounds. A run the machine's
    // loop enters without a native call of its own takes no native stack.
    [[gnu::always_inline]] void EnterInlineCall() {
        if (++depth_ > maxDepth_) [[unlikely]] {
            --depth_;
            ENSVMRuntime::RaiseStackOverflow();
        }
    }
    void EnterCall() {
        if (++depth_ > maxDepth_ || NativeStackHere() < nativeLimit_) [[unlikely]] {
            --depth_;
            ENSVMRuntime::RaiseStackOverflow();
        }
    }
    void LeaveCall() { --depth_; }

    TNSStackPool FStackPool;
    TNSCallStackFrame* FCallStack = nullptr;
    std::vector<std::unique_ptr<TNSThreadVM>> FVMData;
    Variant V;  // scratch cell of the instructions
    int depth_ = 0;
    std::atomic<int> steppingCount_{0};  // slots in which this thread steps

private:
    friend class TVMIndexes;
    static TNSThread* Prepare(int index);
    static thread_local TNSThread* tls_;
    static thread_local int tlsLength_;
    const char* nativeLimit_ = nullptr;
    int maxDepth_ = 0;
};

// Cells of the calling thread's pool for one call made from outside the byte code.
struct TNSPoolCells {
    TNSThread* th;
    Variant* cells;
    int n;
    TNSPoolCells(TNSThread* t, int count) : th(t), cells(t->FStackPool.AsquireStack(count)), n(count) {}
    ~TNSPoolCells() { th->FStackPool.ReleaseStack(cells, n); }
    TNSPoolCells(const TNSPoolCells&) = delete;
    TNSPoolCells& operator=(const TNSPoolCells&) = delete;
};

// The process-wide registry of machines.
class TVMIndexes {
public:
    static TVMIndexes& Instance();
    TNSVMId AsquireId(TNSVirtMachine* vm);
    void ReleaseId(const TNSVMId& id);
    // Prepares the calling thread for the slot.
    TNSThread* InitThread(int index);
    void MarkOpened(const TNSVMId& id);
    // Interrupts every thread running the machine (its terminate flag) and keeps new runs out.
    void MarkClosing(const TNSVMId& id, std::atomic<int>& terminateFlag);
    // MarkClosing, then waits until no thread holds the slot, and empties the threads' caches.
    void MarkClosingAndWait(const TNSVMId& id, std::atomic<int>& terminateFlag);
    // Marks every open machine closing as MarkClosing does, under the registry lock (so none goes
    // meanwhile); interrupt sets the machine's terminate flag and must not block.
    void MarkAllOpenClosing(const std::function<void(TNSVirtMachine&)>& interrupt);
    bool IsInactiveOrClosing(const TNSVMId& id) const { return id.Lock->FInactiveOrClosing.load(); }
    int GetNextDebuggerId() { return nextDebuggerId_.fetch_add(1); }
    // The machine in the slot when its identity is still the given one; null otherwise.
    TNSVirtMachine* MachineOf(const TNSVMId& id) const;
    void ThreadEnded(TNSThread* t);

private:
    mutable std::mutex section_;
    std::vector<std::unique_ptr<TNSVMLock>> locks_;
    std::vector<TNSThread*> threads_;
    int64_t nextVMId_ = 1;
    std::atomic<int> nextDebuggerId_{1};
};

// A machine's host objects.
class TNSExternObjects {
public:
    explicit TNSExternObjects(TNSVMLock* slot) : slot_(slot) {}
    // False when a host object of that name exists already.
    bool Add(IDispatch* obj, const WideString& name, bool publishMembers);
    void Close();
    int ChangeNumber() const { return slot_->externChangeNumber_.load(std::memory_order_acquire); }
    // Under the list's lock: every object, and the published ones in the order added.
    template <class F>
    void Read(F&& f) {
        std::lock_guard<std::mutex> lock(section_);
        std::vector<TNSNamedItem*> all;
        objects_.GetAll(all);
        f(all, pubs_, ChangeNumber());
    }

private:
    TNSVMLock* slot_;
    std::mutex section_;
    TNSNameHashTable objects_{true};
    std::vector<TNSExternObject*> pubs_;
};

// The global scope of a machine: answers from the calling thread's cache.
class TGlobalObjectsNamespace : public TNSAbstractNamespace {
public:
    TGlobalObjectsNamespace(TNSVirtMachine* vm, int slot) : vm_(vm), slot_(slot) {}
    TNSNameSearchRes Find(TNSThread* thread, int name, const WideString* strName) override;
    void EnumDebugVars(bool localsOnly, TNSNamespaceEnumVarsProc proc, void* data) override;

private:
    TNSVirtMachine* vm_;
    int slot_;
};

}  // namespace nc
