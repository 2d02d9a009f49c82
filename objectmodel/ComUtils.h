#pragma once
// Unit ComUtils: how the model's collections load, answer and enumerate their items.
//
// TEnumVariant<I> is a collection object of interface I that also answers IEnumVARIANT with one
// position of its own (FIndex). TCollection<I, TItem> is the pattern of every collection: it loads
// its items from the data service on first use (LoadList, one call), keeps them until RefreshItems,
// and answers Count, Item (a trimmed text key without regard to case, or a 1-based position),
// _NewEnum and the searches by number from that list. A collection derives from it, names its
// loading and its key, and forwards its interface's members:
//
//   class TMacros : public TCollection<IMacros, IMacro> {
//       std::vector<ComPtr<IMacro>> LoadList() override;        // GetMacros, one TMacro each
//       std::string ItemKey(IMacro& m) override;                 // m.Get_ID()
//       ComPtr<IMacro> ItemByMacroID(int32_t id) override {
//           return ItemByNumber(id, &IMacro::Get_MacroID, "No such MacroID");
//       }
//       void Refresh() override { RefreshItems(); }
//   };
//
// _NewEnum hands out a new enumerator over the list as loaded, with a position of its own, so loops
// over one collection may nest. Single-threaded like the whole model (ModelCore.h).
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/ModelCore.h"
#include "platform/SysUtils.h"

namespace nc {

// An enumerator over a fixed list of items: what _NewEnum and Clone give.
class TListEnumerator final : public TComObject, public IEnumVARIANT {
public:
    using TList = std::shared_ptr<const std::vector<Variant>>;
    TListEnumerator(TModelCorePtr core, TList list, size_t index)
        : core_(std::move(core)), list_(std::move(list)), index_(index) {}

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override;
    uint32_t AddRef() noexcept override { return ComAddRef(); }
    uint32_t Release() noexcept override { return ComRelease(); }
    HRESULT Next(uint32_t celt, Variant* rgVar, uint32_t* fetched) noexcept override;
    HRESULT Skip(uint32_t celt) noexcept override;
    HRESULT Reset() noexcept override;
    HRESULT Clone(IEnumVARIANT** out) noexcept override;

private:
    TModelCorePtr core_;
    TList list_;
    size_t index_;
};

// What a failing enumerator method answers for the exception it caught.
HRESULT EnumeratorFailure(std::exception_ptr e) noexcept;

template <class I>
class TEnumVariant : public TModelObject<I>, public IEnumVARIANT {
public:
    using TModelObject<I>::TModelObject;

    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        return TDualObject<I>::QueryInterface(iid, out);
    }
    uint32_t AddRef() noexcept override { return this->ComAddRef(); }
    uint32_t Release() noexcept override { return this->ComRelease(); }

    HRESULT Next(uint32_t celt, Variant* rgVar, uint32_t* fetched) noexcept override {
        uint32_t n = 0;
        HRESULT hr = S_OK;
        if (!this->Core().OnOwnerThread()) {
            hr = RPC_E_WRONG_THREAD;
        } else if (celt && !rgVar) {
            hr = E_POINTER;
        } else {
            try {
                while (n < celt && GetCount() > FIndex) {
                    rgVar[n] = GetItem(FIndex);
                    ++n;
                    ++FIndex;
                }
                hr = n == celt ? S_OK : S_FALSE;
            } catch (...) {
                hr = EnumeratorFailure(std::current_exception());
            }
        }
        if (fetched) *fetched = n;
        return hr;
    }
    HRESULT Skip(uint32_t celt) noexcept override {
        if (!this->Core().OnOwnerThread()) return RPC_E_WRONG_THREAD;
        try {
            int64_t count = GetCount();
            if (FIndex + int64_t(celt) > count) {
                FIndex = int32_t(count);
                return S_FALSE;
            }
            FIndex += int32_t(celt);
            return S_OK;
        } catch (...) {
            return EnumeratorFailure(std::current_exception());
        }
    }
    HRESULT Reset() noexcept override {
        FIndex = 0;
        return S_OK;
    }
    // A new enumerator at this one's position (an enumerator that answered Clone with none would
    // leave its caller a null reference under S_OK).
    HRESULT Clone(IEnumVARIANT** out) noexcept override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!this->Core().OnOwnerThread()) return RPC_E_WRONG_THREAD;
        try {
            *out = CloneEnumerator().Detach();
            return S_OK;
        } catch (...) {
            return EnumeratorFailure(std::current_exception());
        }
    }

    int32_t Position() const { return FIndex; }

protected:
    virtual ComPtr<IEnumVARIANT> CloneEnumerator() = 0;
    virtual int32_t GetCount() = 0;
    // The item at the 0-based index as the Variant a script receives.
    virtual Variant GetItem(int32_t index) = 0;

    void* QueryOtherInterface(const GUID& iid) noexcept override {
        return iid == IID_IEnumVARIANT ? static_cast<IEnumVARIANT*>(this) : nullptr;
    }

    int32_t FIndex = 0;
};

enum class TLoadFailure : uint8_t {
    lfOleError,   // reported as an OLE error (RaiseAsOleError)
    lfUnwrapped,  // passed on as it was raised
};

template <class I, class TItem>
class TCollection : public TEnumVariant<I> {
public:
    explicit TCollection(TModelCorePtr core) : TEnumVariant<I>(std::move(core)) {}

    int32_t Get_Count() override {
        LoadItems();
        return int32_t(FItems.size());
    }
    // A text is a key (trimmed, compared with each item's trimmed key without regard to case; a
    // text of digits too), anything else a 1-based position.
    ComPtr<TItem> Get_Item(const Variant& Index) override {
        LoadItems();
        const Variant& v = Index.Deref();
        if (FTextIndex && v.VType == VT_BSTR) {
            std::string key = Trim(v.Str().ToUtf8());
            if (!key.empty())
                for (const ComPtr<TItem>& item : FItems)
                    if (SameText(Trim(ItemKey(*item)), key)) return item;
            throw Exception("No such ID");
        }
        int32_t position = VarToInt32(v);
        CheckIndexBounds(position, 1, int64_t(FItems.size()));
        return FItems[size_t(position - 1)];
    }
    // A new enumerator of its own; the collection's own position starts again too.
    ComPtr<IUnknown> Get_NewEnum() override {
        this->FIndex = 0;
        return ComPtr<IUnknown>(newEnumerator(0).Get());
    }

    bool Loaded() const { return FLoaded; }

protected:
    // The items, in the order the data service gave the records; raises on any failure.
    virtual std::vector<ComPtr<TItem>> LoadList() = 0;
    // The item's key of the text index.
    virtual std::string ItemKey(TItem& item) = 0;

    void LoadItems() {
        if (FLoaded) return;
        std::vector<ComPtr<TItem>> items;
        try {
            items = LoadList();
        } catch (const std::exception& e) {
            if (FLoadFailure == TLoadFailure::lfUnwrapped) throw;
            RaiseAsOleError(e);
        }
        FItems = std::move(items);
        FLoaded = true;
    }
    // The item whose number (read by idOf) is id; message when none is.
    template <class R>
    ComPtr<TItem> ItemByNumber(int32_t id, R (TItem::*idOf)(), const char* message) {
        LoadItems();
        for (const ComPtr<TItem>& item : FItems)
            if (((*item).*idOf)() == id) return item;
        throw Exception(message);
    }
    // Forgets the list; the next member loads it again. Items handed out stay usable.
    void RefreshItems() {
        FItems.clear();
        snapshot_.reset();
        FLoaded = false;
    }

    int32_t GetCount() override { return Get_Count(); }
    Variant GetItem(int32_t index) override { return DispatchVariant(Get_Item(Variant::Int32(index + 1))); }
    ComPtr<IEnumVARIANT> CloneEnumerator() override { return newEnumerator(size_t(this->FIndex)); }

    bool FLoaded = false;
    std::vector<ComPtr<TItem>> FItems;
    bool FTextIndex = true;  // false: Item takes positions only
    TLoadFailure FLoadFailure = TLoadFailure::lfOleError;

private:
    ComPtr<IEnumVARIANT> newEnumerator(size_t index) {
        LoadItems();
        if (!snapshot_) {
            auto list = std::make_shared<std::vector<Variant>>();
            list->reserve(FItems.size());
            for (const ComPtr<TItem>& item : FItems) list->push_back(DispatchVariant(item));
            snapshot_ = std::move(list);
        }
        return ComPtr<IEnumVARIANT>(MakeCom<TListEnumerator>(this->CorePtr(), snapshot_, index).Get());
    }

    std::shared_ptr<const std::vector<Variant>> snapshot_;  // what enumerators hand out; made on demand
};

}  // namespace nc
