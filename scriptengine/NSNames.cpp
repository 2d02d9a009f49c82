/*
 * Turns names into small integers and stores items under either form. GetNameIndex upper-cases a
 * name, looks it up in a string-keyed table and hands out the next index if asked to; tables keyed
 * by that index then chain their items through FNext. Both kinds of table start with four buckets
 * and only double, so the bucket count stays a power of two and a mask can replace a modulo. The
 * rest is shared constant Variants and the hook through which a dying watched object reports
 * itself.
 */
#include "scriptengine/NSNames.h"

#include <utility>

namespace nc {

// TNSIdentifierHashTable

uint32_t TNSIdentifierHashTable::Hash(std::u16string_view key) {
    // The sum wraps at 32 bits, so only the last 16 units of a key affect it. "AB" gives 65 * 4 +
    // 66 = 326, which falls in bucket 326 & 3 = 2 of four.
    uint32_t h = 0;
    for (char16_t c : key) h = h * 4 + c;
    return h;
}

// On false the caller still owns the item, even in an owning table.
bool TNSIdentifierHashTable::Add(TNSIdentifierItem* item) {
    if (Find(item->Name)) return false;
    // Growing must come before the bucket is chosen, since it changes the mask. The fifth item
    // turns 4 buckets into 8.
    if (count_ == int(buckets_.size())) Grow();
    buckets_[Hash(item->Name) & (buckets_.size() - 1)].push_back(item);
    ++count_;
    return true;
}

void TNSIdentifierHashTable::Grow() {
    // After the swap, old holds the filled buckets and buckets_ the doubled, empty ones. Items are
    // moved, never copied or freed.
    std::vector<std::vector<TNSIdentifierItem*>> old(buckets_.size() * 2);
    old.swap(buckets_);
    // Each bucket is read front to back and every item put at the front of its new one, so items
    // that stay together come out in reverse order. GetAll shows this order.
    for (auto& bucket : old)
        for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
            buckets_[Hash((*it)->Name) & (buckets_.size() - 1)].push_back(*it);
}

bool TNSIdentifierHashTable::Remove(std::u16string_view key) {
    auto& bucket = buckets_[Hash(key) & (buckets_.size() - 1)];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if ((*it)->Name.View() == key) {
            // The pointer is saved first because erase invalidates the iterator. Without ownership
            // the item is only unlinked, and its holder must free it.
            TNSIdentifierItem* item = *it;
            bucket.erase(it);
            --count_;
            if (ownItems_) delete item;
            return true;
        }
    }
    return false;
}

TNSIdentifierItem* TNSIdentifierHashTable::Find(std::u16string_view key) const {
    const auto& bucket = buckets_[Hash(key) & (buckets_.size() - 1)];
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
        if ((*it)->Name.View() == key) return *it;
    return nullptr;
}

void TNSIdentifierHashTable::GetAll(std::vector<TNSIdentifierItem*>& result) const {
    for (const auto& bucket : buckets_) result.insert(result.end(), bucket.rbegin(), bucket.rend());
}

// The constructor relies on this too: it creates the four buckets without which the mask in Find
// would have nothing to index.
void TNSIdentifierHashTable::Clear() {
    if (ownItems_)
        for (auto& bucket : buckets_)
            for (auto* item : bucket) delete item;
    buckets_.assign(4, {});
    count_ = 0;
}

// TNSNameHashTable

bool TNSNameHashTable::Add(TNSNamedItem* item) {
    if (Find(item->FName)) return false;
    if (count_ == int(items_.size())) Grow();
    TNSNamedItem*& head = items_[Hash(uint32_t(item->FName)) & mask_];
    item->FNext = head;
    head = item;
    ++count_;
    return true;
}

void TNSNameHashTable::Grow() {
    std::vector<TNSNamedItem*> old(items_.size() * 2, nullptr);
    old.swap(items_);
    // The mask must match the new size before any item is rehashed below.
    mask_ = uint32_t(items_.size() - 1);
    for (TNSNamedItem* head : old) {
        while (head) {
            // Relinking overwrites FNext, so the rest of the old chain has to be remembered first.
            TNSNamedItem* next = head->FNext;
            TNSNamedItem*& slot = items_[Hash(uint32_t(head->FName)) & mask_];
            head->FNext = slot;
            slot = head;
            head = next;
        }
    }
}

bool TNSNameHashTable::Remove(int key) {
    // Walking the links rather than the items lets the first item of a chain be unlinked just like
    // a later one.
    for (TNSNamedItem** link = &items_[Hash(uint32_t(key)) & mask_]; *link; link = &(*link)->FNext) {
        if ((*link)->FName == key) {
            TNSNamedItem* item = *link;
            *link = item->FNext;
            // An unowned item leaves with no stale link and can enter another table.
            item->FNext = nullptr;
            --count_;
            if (ownItems_) delete item;
            return true;
        }
    }
    return false;
}

void TNSNameHashTable::GetAll(std::vector<TNSNamedItem*>& result) const {
    for (TNSNamedItem* head : items_)
        for (TNSNamedItem* i = head; i; i = i->FNext) result.push_back(i);
}

void TNSNameHashTable::Clear() {
    for (TNSNamedItem* head : items_) {
        while (head) {
            // Read before the item is unlinked and perhaps deleted.
            TNSNamedItem* next = head->FNext;
            head->FNext = nullptr;
            if (ownItems_) delete head;
            head = next;
        }
    }
    items_.assign(4, nullptr);
    mask_ = 3;
    count_ = 0;
}

// TNSNameTable

int TNSNameTable::GetNameIndex(std::u16string_view name, bool create) {
    // Names differing only in case share an index: "foo" and "FOO" both look up "FOO". The
    // conversion needs no shared state, so it stays outside the lock.
    std::u16string upper = WideUpperCase(name);
    std::lock_guard lock(section_);
    // Data holds the index itself cast to a pointer; it must not be dereferenced.
    if (TNSIdentifierItem* item = map_.Find(upper)) return int(reinterpret_cast<intptr_t>(item->Data));
    if (!create) return -1;
    int index = int(byIndex_.size());
    auto item = std::make_unique<TNSIdentifierItem>(WideString(upper), reinterpret_cast<void*>(intptr_t(index)));
    // The map does not own its items; byIndex_ does, and the item's place there must equal the
    // index stored in it.
    map_.Add(item.get());
    byIndex_.push_back(std::move(item));
    return index;
}

WideString TNSNameTable::GetName(int index) {
    std::lock_guard lock(section_);
    if (index < 0 || index >= int(byIndex_.size())) return {};
    return byIndex_[size_t(index)]->Name;
}

// The pointer stays usable after the lock is released: growth of byIndex_ moves only the owning
// pointers, and entries are not removed.
TNSIdentifierItem* TNSNameTable::GetNameIndexes(int index) {
    std::lock_guard lock(section_);
    if (index < 0 || index >= int(byIndex_.size())) return nullptr;
    return byIndex_[size_t(index)].get();
}

int TNSNameTable::Count() {
    std::lock_guard lock(section_);
    return int(byIndex_.size());
}

TNSNameTable& NameTable() {
    static TNSNameTable table;
    return table;
}

// Engine constants

const Variant& NSNull() {
    static const Variant v = Variant::Null();
    return v;
}
const Variant& NSUnassigned() {
    static const Variant v;
    return v;
}
const Variant& NSZero() {
    static const Variant v = Variant::Int32(0);
    return v;
}
const Variant& NSOne() {
    static const Variant v = Variant::Int32(1);
    return v;
}
const Variant& NSMinusOne() {
    static const Variant v = Variant::Int32(-1);
    return v;
}

// Destroyed-object notification

namespace {

struct Watcher {
    std::mutex lock;
    TGC::TCallback callback = nullptr;
    void* context = nullptr;
};

Watcher& watcher() {
    static Watcher w;
    return w;
}

}  // namespace

TNSNativeObject::~TNSNativeObject() {
    // By now the derived parts are already destroyed, so the callback may use the pointer as an
    // identity but not as the full object.
    if (watched_.load(std::memory_order_acquire)) TGC::Notify(this);
}

TGC::THook TGC::SetCallback(TCallback callback, void* context) {
    Watcher& w = watcher();
    std::lock_guard lock(w.lock);
    // Callback and context are exchanged under one lock, so Notify cannot pair one hook's function
    // with another's context.
    return {std::exchange(w.callback, callback), std::exchange(w.context, context)};
}

void TGC::Watch(TNSNativeObject* obj) { obj->watched_.store(true, std::memory_order_release); }
void TGC::Unwatch(TNSNativeObject* obj) { obj->watched_.store(false, std::memory_order_release); }
bool TGC::IsWatched(const TNSNativeObject* obj) { return obj->watched_.load(std::memory_order_acquire); }

void TGC::Notify(TNSNativeObject* obj) {
    Watcher& w = watcher();
    TCallback callback;
    void* context;
    {
        // The pair is copied and the lock released before the call. The mutex is not recursive, so
        // a callback that destroyed another watched object or called SetCallback would otherwise
        // block itself.
        std::lock_guard lock(w.lock);
        callback = w.callback;
        context = w.context;
    }
    if (callback) callback(context, obj);
}

}  // namespace nc
