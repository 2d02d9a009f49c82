/*
 * Builds, grows and frees the reference-counted UTF-16 buffers behind WideString, and maps case
 * one unit at a time. A new buffer leaves allocate with one reference and its terminating zero in
 * place, and the caller fills in the units. Append extends a buffer in place through AppendUnique
 * when it has one holder, and otherwise copies it through Joined. Growth uses realloc, so blocks
 * must come from malloc and go back through free.
 */
#include "platform/automation/WideString.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Codepage.h"
#include "platform/Memory.h"

namespace nc {

namespace {

// The longest string whose block, with header and terminating zero, has a byte size that fits 32
// bits. With a 12-byte header that is 2147483640 units in 4294967294 bytes.
constexpr size_t kMaxUnits = (UINT32_MAX - sizeof(WideStrRec)) / 2 - 1;

size_t bytesFor(size_t capacity) { return sizeof(WideStrRec) + (capacity + 1) * sizeof(char16_t); }

// The length is checked first because clamp needs a lower bound no higher than its upper one.
// Clamping also cuts a generous growth request near the limit down to kMaxUnits instead of failing
// it.
WideStrRec* allocate(size_t length, size_t capacity) {
    if (length > kMaxUnits) throw std::bad_alloc();
    capacity = std::clamp(capacity, length, kMaxUnits);
    void* mem = std::malloc(bytesFor(capacity));
    if (!mem) throw std::bad_alloc();
    AdviseHugePages(mem, bytesFor(capacity));
    auto* r = new (mem) WideStrRec{{1}, uint32_t(length), uint32_t(capacity)};
    r->Data()[length] = 0;
    return r;
}

WideStrRec* allocate(size_t length) { return allocate(length, length); }

// The room for a string that is being appended to and needs `need` units: half as much again as
// it had, so that the number of moves grows with the logarithm of the final length.
size_t grownCapacity(size_t had, size_t need) {
    if (need > kMaxUnits) throw std::bad_alloc();
    // A buffer of 100 units that needs 101 gets 150, one of 4 that needs 5 gets the minimum of 16,
    // and one of 100 that needs 400 gets exactly 400.
    return std::max({need, had + had / 2, size_t(16)});
}

// The C.UTF-8 locale carries the Unicode case tables; without it only ASCII letters change case.
locale_t unicodeLocale() {
    // Made once, on first use, and kept for the life of the process. A failed creation is kept
    // too, so callers test for null and case mapping does not change midway.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return loc;
}

}  // namespace

WideString::WideString(std::u16string_view s) {
    // IsEmpty looks only for a null rec_, so an empty view must not get a block.
    if (s.empty()) return;
    rec_ = allocate(s.size());
    std::memcpy(rec_->Data(), s.data(), s.size() * sizeof(char16_t));
}

WideString WideString::FromUtf8(std::string_view utf8) {
    char16_t* data;
    // The first pass only counts the units and the second writes them into a buffer of exactly
    // that length. Empty text leaves data null and skips the second pass.
    WideString s = Uninitialized(DecodeUtf8(utf8, nullptr), data);
    if (data) DecodeUtf8(utf8, data);
    return s;
}

WideString WideString::Uninitialized(size_t length, char16_t*& data) {
    if (length == 0) {
        data = nullptr;
        return {};
    }
    WideString s = Adopt(allocate(length));
    data = s.rec_->Data();
    return s;
}

std::string WideString::ToUtf8() const { return Utf16ToUtf8(View()); }

void WideString::Free(WideStrRec* r) noexcept {
    r->~WideStrRec();
    std::free(r);
}

WideStrRec* WideString::AppendUnique(WideStrRec* r, std::u16string_view tail) {
    if (tail.empty()) return r;
    if (!r) return Joined(tail, {});
    const size_t length = r->Length, need = length + tail.size();
    if (need > r->Capacity) {
        // The tail may lie in this very buffer; it is found again after the move.
        const char16_t* data = r->Data();
        const bool inside = tail.data() >= data && tail.data() < data + length;
        const size_t offset = inside ? size_t(tail.data() - data) : 0;
        const size_t capacity = grownCapacity(r->Capacity, need);
        void* mem = std::realloc(r, bytesFor(capacity));
        // A failed realloc leaves the old block valid, and r has not been changed yet, so the
        // caller still holds an intact string.
        if (!mem) throw std::bad_alloc();
        r = static_cast<WideStrRec*>(mem);
        r->Capacity = uint32_t(capacity);
        if (inside) tail = std::u16string_view(r->Data() + offset, tail.size());
    }
    char16_t* to = r->Data() + length;
    if (tail.size() <= 4) {  // (the tail never lies in the room it goes to)
        for (char16_t c : tail) *to++ = c;  // the commonest appends: a character or two, without a call
    } else {
        std::memmove(to, tail.data(), tail.size() * sizeof(char16_t));
    }
    r->Length = uint32_t(need);
    r->Data()[need] = 0;
    return r;
}

WideStrRec* WideString::Joined(std::u16string_view head, std::span<const std::u16string_view> tails) {
    size_t need = head.size();
    for (std::u16string_view t : tails) {
        // Compared by subtraction so that the running sum cannot wrap before it is tested.
        if (t.size() > kMaxUnits - need) throw std::bad_alloc();
        need += t.size();
    }
    WideStrRec* r = allocate(need, grownCapacity(head.size(), need));
    char16_t* p = r->Data();
    if (!head.empty()) std::memcpy(p, head.data(), head.size() * sizeof(char16_t));
    p += head.size();
    for (std::u16string_view t : tails) {
        if (!t.empty()) std::memcpy(p, t.data(), t.size() * sizeof(char16_t));
        p += t.size();
    }
    return r;
}

void WideString::Append(std::u16string_view tail) {
    if (tail.empty()) return;
    // The acquire load pairs with the release in other holders' decrements: once the count reads
    // 1, their last reads of the buffer are over and writing in place cannot disturb them.
    if (rec_ && rec_->Refs.load(std::memory_order_acquire) == 1) {
        rec_ = AppendUnique(rec_, tail);
        return;
    }
    // The new buffer is complete before the old one is released, because tail may point into the
    // old one and because a failed allocation must leave this string unchanged.
    WideStrRec* r = Joined(View(), std::span<const std::u16string_view>(&tail, 1));
    Release(rec_);
    rec_ = r;
}

WideString operator+(std::u16string_view a, std::u16string_view b) {
    char16_t* p;
    WideString s = WideString::Uninitialized(a.size() + b.size(), p);
    if (p) {
        // An empty view may have no data at all: memcpy must not see it.
        if (!a.empty()) std::memcpy(p, a.data(), a.size() * sizeof(char16_t));
        if (!b.empty()) std::memcpy(p + a.size(), b.data(), b.size() * sizeof(char16_t));
    }
    return s;
}

char16_t WideUpperChar(char16_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
    // Half of a surrogate pair is not a character by itself, so it has no case to map.
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    locale_t loc = unicodeLocale();
    if (!loc) return c;
    wint_t u = towupper_l(wint_t(c), loc);
    return u <= 0xFFFF ? char16_t(u) : c;
}

char16_t WideLowerChar(char16_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    locale_t loc = unicodeLocale();
    if (!loc) return c;
    wint_t u = towlower_l(wint_t(c), loc);
    return u <= 0xFFFF ? char16_t(u) : c;
}

std::u16string WideUpperCase(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = WideUpperChar(c);
    return r;
}

std::u16string WideLowerCase(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = WideLowerChar(c);
    return r;
}

bool WideSameText(std::u16string_view a, std::u16string_view b) {
    // Case mapping turns one unit into exactly one unit, so texts of different lengths can never
    // match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && WideUpperChar(a[i]) != WideUpperChar(b[i])) return false;
    return true;
}

}  // namespace nc
