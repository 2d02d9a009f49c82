#include "platform/automation/WideString.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <new>

#include "platform/Codepage.h"

namespace nc {

namespace {

WideStrRec* allocate(size_t length) {
    if (length > (UINT32_MAX - sizeof(WideStrRec)) / 2 - 1) throw std::bad_alloc();
    void* mem = ::operator new(sizeof(WideStrRec) + (length + 1) * sizeof(char16_t));
    auto* r = new (mem) WideStrRec{{1}, uint32_t(length)};
    r->Data()[length] = 0;
    return r;
}

// The C.UTF-8 locale carries the Unicode case tables; without it only ASCII letters change case.
locale_t unicodeLocale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return loc;
}

}  // namespace

WideString::WideString(std::u16string_view s) {
    if (s.empty()) return;
    rec_ = allocate(s.size());
    std::memcpy(rec_->Data(), s.data(), s.size() * sizeof(char16_t));
}

WideString WideString::FromUtf8(std::string_view utf8) { return WideString(Utf8ToUtf16(utf8)); }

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
    ::operator delete(r);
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
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && WideUpperChar(a[i]) != WideUpperChar(b[i])) return false;
    return true;
}

}  // namespace nc
