#pragma once
// Identifiers of the script engine: the process-wide name table that gives every upper-cased name a
// small dense index, the two hash tables keyed by strings and by name indexes, the engine's shared
// constants, and the notification that tells the wrapper layer when a native object it wraps is
// destroyed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/automation/Variant.h"
#include "platform/automation/WideString.h"

namespace nc {

// An entry of a string-keyed table.
class TNSIdentifierItem {
public:
    TNSIdentifierItem(WideString name, void* data = nullptr) : Name(std::move(name)), Data(data) {}
    virtual ~TNSIdentifierItem() = default;
    WideString Name;
    void* Data;
};

// String keys compared exactly (case-sensitive). Buckets double when the item count reaches the
// bucket count; a new item goes to the front of its bucket.
class TNSIdentifierHashTable {
public:
    explicit TNSIdentifierHashTable(bool ownItems) : ownItems_(ownItems) { Clear(); }
    TNSIdentifierHashTable(const TNSIdentifierHashTable&) = delete;
    TNSIdentifierHashTable& operator=(const TNSIdentifierHashTable&) = delete;
    ~TNSIdentifierHashTable() { Clear(); }

    // False, and nothing added, when the key exists.
    bool Add(TNSIdentifierItem* item);
    bool Remove(std::u16string_view key);
    TNSIdentifierItem* Find(std::u16string_view key) const;
    // Appends every item, bucket by bucket, each bucket front to back.
    void GetAll(std::vector<TNSIdentifierItem*>& result) const;
    void Clear();
    int Count() const { return count_; }
    int BucketCount() const { return int(buckets_.size()); }

    // h := h * 4 + unit, 32-bit.
    static uint32_t Hash(std::u16string_view key);

private:
    void Grow();
    bool ownItems_;
    std::vector<std::vector<TNSIdentifierItem*>> buckets_;  // each stored back to front
    int count_ = 0;
};

// An entry of a name-index-keyed table; the link lives in the item, so an item is in at most one
// such table at a time.
class TNSNamedItem {
public:
    explicit TNSNamedItem(int name) : FName(name) {}
    virtual ~TNSNamedItem() = default;
    int FName;
    TNSNamedItem* FNext = nullptr;
};

class TNSNameHashTable {
public:
    explicit TNSNameHashTable(bool ownItems) : ownItems_(ownItems) { Clear(); }
    TNSNameHashTable(const TNSNameHashTable&) = delete;
    TNSNameHashTable& operator=(const TNSNameHashTable&) = delete;
    ~TNSNameHashTable() { Clear(); }

    bool Add(TNSNamedItem* item);
    bool Remove(int key);
    TNSNamedItem* Find(int key) const {
        for (TNSNamedItem* i = items_[Hash(uint32_t(key)) & mask_]; i; i = i->FNext)
            if (i->FName == key) return i;
        return nullptr;
    }
    void GetAll(std::vector<TNSNamedItem*>& result) const;
    void Clear();
    int Count() const { return count_; }
    int BucketCount() const { return int(items_.size()); }

    static uint32_t Hash(uint32_t x) {
        uint32_t h = x + ~(x << 9);
        h ^= h >> 14;
        h += h << 4;
        h ^= h >> 10;
        return h;
    }

private:
    void Grow();
    bool ownItems_;
    std::vector<TNSNamedItem*> items_;
    uint32_t mask_ = 0;
    int count_ = 0;
};

// The process-wide table of identifiers: upper-cased names to dense indexes from 0, never reused.
class TNSNameTable {
public:
    // The index of the upper-cased name; when it is unknown, a new index with `create`, else -1.
    int GetNameIndex(std::u16string_view name, bool create);
    // The stored (upper-case) name; empty for an unknown index.
    WideString GetName(int index);
    TNSIdentifierItem* GetNameIndexes(int index);
    int Count();

private:
    std::mutex section_;
    TNSIdentifierHashTable map_{false};
    std::vector<std::unique_ptr<TNSIdentifierItem>> byIndex_;
};

TNSNameTable& NameTable();

// The engine's shared values.
const Variant& NSNull();
const Variant& NSUnassigned();
const Variant& NSZero();
const Variant& NSOne();
const Variant& NSMinusOne();

// The base of native objects that scripts may hold through wrappers. A watched object tells the
// installed callback when it is destroyed, before its memory is released, so that the wrapper layer
// forgets it; unwatched objects cost one flag test.
class TNSNativeObject {
public:
    TNSNativeObject() = default;
    TNSNativeObject(const TNSNativeObject&) {}
    TNSNativeObject& operator=(const TNSNativeObject&) { return *this; }
    virtual ~TNSNativeObject();

private:
    friend class TGC;
    std::atomic<bool> watched_{false};
};

class TGC {
public:
    using TCallback = void (*)(void* context, TNSNativeObject* obj);
    struct THook {
        TCallback Callback;
        void* Context;
    };
    // The wrapper layer installs its callback, and puts back the one it replaced (this answers it)
    // before it goes away; the callback runs on whatever thread destroys a watched object.
    static THook SetCallback(TCallback callback, void* context);
    static void Watch(TNSNativeObject* obj);
    static void Unwatch(TNSNativeObject* obj);
    static bool IsWatched(const TNSNativeObject* obj);

private:
    friend class TNSNativeObject;
    static void Notify(TNSNativeObject* obj);
};

}  // namespace nc
