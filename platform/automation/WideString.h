#pragma once
// The automation layer's string: UTF-16, reference counted. Copies share one buffer, so handing a
// string from a variable to an argument and back costs two counter updates. A shared buffer never
// changes; only its one holder may append to it, in place, into room the buffer keeps for growing.
// Lengths and positions count UTF-16 units, as scripts do; UTF-8 appears only at the boundary
// (ToUtf8/FromUtf8).
#include <atomic>
#include <compare>
#include <span>
#include <cstdint>
#include <string>
#include <string_view>

namespace nc {

// One heap block: the header, then Length units and a terminating zero, in room for Capacity units
// and the zero.
struct WideStrRec {
    std::atomic<int32_t> Refs;
    uint32_t Length;
    uint32_t Capacity;
    char16_t* Data() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* Data() const { return reinterpret_cast<const char16_t*>(this + 1); }
};

class WideString {
public:
    WideString() noexcept = default;
    WideString(std::u16string_view s);  // NOLINT: literals and views convert implicitly
    WideString(const char16_t* s) : WideString(std::u16string_view(s)) {}
    WideString(const std::u16string& s) : WideString(std::u16string_view(s)) {}
    WideString(const char*) = delete;  // say FromUtf8 or u"..."
    static WideString FromUtf8(std::string_view utf8);
    // A string of `length` units whose contents the caller fills through `data` before sharing it.
    static WideString Uninitialized(size_t length, char16_t*& data);

    WideString(const WideString& o) noexcept : rec_(o.rec_) { AddRef(rec_); }
    WideString(WideString&& o) noexcept : rec_(o.rec_) { o.rec_ = nullptr; }
    WideString& operator=(const WideString& o) noexcept {
        AddRef(o.rec_);
        Release(rec_);
        rec_ = o.rec_;
        return *this;
    }
    WideString& operator=(WideString&& o) noexcept {
        if (this != &o) {
            Release(rec_);
            rec_ = o.rec_;
            o.rec_ = nullptr;
        }
        return *this;
    }
    ~WideString() { Release(rec_); }

    size_t Length() const noexcept { return rec_ ? rec_->Length : 0; }
    bool IsEmpty() const noexcept { return rec_ == nullptr; }
    // Never null; "" for the empty string.
    const char16_t* Data() const noexcept { return rec_ ? rec_->Data() : u""; }
    std::u16string_view View() const noexcept { return {Data(), Length()}; }
    operator std::u16string_view() const noexcept { return View(); }
    std::u16string ToU16() const { return std::u16string(View()); }
    std::string ToUtf8() const;
    // Units the buffer holds before it has to move.
    size_t Capacity() const noexcept { return rec_ ? rec_->Capacity : 0; }

    // Appends tail: in place when this string alone holds its buffer, otherwise into a new buffer of
    // its own (the old one stays as its other holders see it). A buffer that fills up grows by half
    // again, so a run of appends costs amortized constant time per unit.
    void Append(std::u16string_view tail);
    // The same on a buffer that nothing else holds (null: the empty string); the buffer may move.
    // On failure (out of memory) the buffer is as it was.
    static WideStrRec* AppendUnique(WideStrRec* r, std::u16string_view tail);
    // A new buffer holding the units of head and then of each tail, with room to grow.
    static WideStrRec* Joined(std::u16string_view head, std::span<const std::u16string_view> tails);

    friend bool operator==(const WideString& a, const WideString& b) noexcept {
        return a.rec_ == b.rec_ || a.View() == b.View();
    }
    friend bool operator==(const WideString& a, std::u16string_view b) noexcept { return a.View() == b; }
    friend std::strong_ordering operator<=>(const WideString& a, const WideString& b) noexcept {
        return a.View() <=> b.View();
    }

    // The raw buffer, for the variant that stores it: Detach hands over this string's reference,
    // Adopt takes one over, Share adds one.
    WideStrRec* Detach() noexcept {
        WideStrRec* r = rec_;
        rec_ = nullptr;
        return r;
    }
    static WideString Adopt(WideStrRec* r) noexcept {
        WideString s;
        s.rec_ = r;
        return s;
    }
    static WideString Share(WideStrRec* r) noexcept {
        AddRef(r);
        return Adopt(r);
    }
    WideStrRec* Rec() const noexcept { return rec_; }

    static void AddRef(WideStrRec* r) noexcept {
        if (r) r->Refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void Release(WideStrRec* r) noexcept {
        if (r && r->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Free(r);
    }

private:
    static void Free(WideStrRec* r) noexcept;
    WideStrRec* rec_ = nullptr;
};

WideString operator+(std::u16string_view a, std::u16string_view b);

// Unicode simple case mapping of every unit (surrogates unchanged), as the platform's wide
// upper- and lower-casing does; identifiers and member names are matched through it.
char16_t WideUpperChar(char16_t c);
char16_t WideLowerChar(char16_t c);
std::u16string WideUpperCase(std::u16string_view s);
std::u16string WideLowerCase(std::u16string_view s);
// Equal ignoring case (by WideUpperChar).
bool WideSameText(std::u16string_view a, std::u16string_view b);

}  // namespace nc
