#pragma once
// Byte-exact encoding of the packed device-protocol records. A record is a plain struct whose
// static Layout() names every field with its byte offset and its wire type; Encode and Decode
// walk that list, so no record is ever read by casting bytes to a struct. The fields must follow
// each other without gaps, and SizeOf<R> is their total, which each record's header pins with a
// static_assert on the size it is known to have.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace nc::wire {

// ---- field types --------------------------------------------------------------------------------
// Each field type names the C++ value it holds, its size on the wire and how to read and write it.

template <class T, std::endian E>
struct Int {
    static_assert(std::is_integral_v<T>);
    using Value = T;
    static constexpr size_t Size = sizeof(T);
    static constexpr T Get(const uint8_t* p) {
        using U = std::make_unsigned_t<T>;
        U v = 0;
        for (size_t i = 0; i < Size; ++i) {
            size_t shift = 8 * (E == std::endian::little ? i : Size - 1 - i);
            v = static_cast<U>(v | static_cast<U>(static_cast<U>(p[i]) << shift));
        }
        return static_cast<T>(v);
    }
    static constexpr void Put(uint8_t* p, T value) {
        using U = std::make_unsigned_t<T>;
        U v = static_cast<U>(value);
        for (size_t i = 0; i < Size; ++i) {
            size_t shift = 8 * (E == std::endian::little ? i : Size - 1 - i);
            p[i] = static_cast<uint8_t>(v >> shift);
        }
    }
};

using U8 = Int<uint8_t, std::endian::little>;
using I8 = Int<int8_t, std::endian::little>;
using LE16 = Int<uint16_t, std::endian::little>;
using LEI16 = Int<int16_t, std::endian::little>;
using LE32 = Int<uint32_t, std::endian::little>;
using LEI32 = Int<int32_t, std::endian::little>;
using BE16 = Int<uint16_t, std::endian::big>;
using BE32 = Int<uint32_t, std::endian::big>;
using LEChar16 = Int<char16_t, std::endian::little>;

// IEEE 754 binary64, little-endian.
struct LEF64 {
    using Value = double;
    static constexpr size_t Size = 8;
    static constexpr double Get(const uint8_t* p) { return std::bit_cast<double>(Int<uint64_t, std::endian::little>::Get(p)); }
    static constexpr void Put(uint8_t* p, double v) { Int<uint64_t, std::endian::little>::Put(p, std::bit_cast<uint64_t>(v)); }
};

// A Boolean byte: written as 1 or 0, any non-zero byte reads as true.
struct Bool8 {
    using Value = bool;
    static constexpr size_t Size = 1;
    static constexpr bool Get(const uint8_t* p) { return p[0] != 0; }
    static constexpr void Put(uint8_t* p, bool v) { p[0] = v ? 1 : 0; }
};

// A one-byte enumeration. Its type has a fixed underlying byte, so a code the enumeration does
// not name survives a decode unchanged.
template <class E>
struct Enum8 {
    static_assert(std::is_enum_v<E> && sizeof(E) == 1);
    using Value = E;
    static constexpr size_t Size = 1;
    static constexpr E Get(const uint8_t* p) { return static_cast<E>(p[0]); }
    static constexpr void Put(uint8_t* p, E v) { p[0] = static_cast<uint8_t>(v); }
};

template <size_t N>
struct ByteArray {
    using Value = std::array<uint8_t, N>;
    static constexpr size_t Size = N;
    static constexpr Value Get(const uint8_t* p) {
        Value v{};
        std::copy_n(p, N, v.begin());
        return v;
    }
    static constexpr void Put(uint8_t* p, const Value& v) { std::copy_n(v.begin(), N, p); }
};

template <class F, size_t N>
struct Array {
    using Value = std::array<typename F::Value, N>;
    static constexpr size_t Size = F::Size * N;
    static constexpr Value Get(const uint8_t* p) {
        Value v{};
        for (size_t i = 0; i < N; ++i) v[i] = F::Get(p + i * F::Size);
        return v;
    }
    static constexpr void Put(uint8_t* p, const Value& v) {
        for (size_t i = 0; i < N; ++i) F::Put(p + i * F::Size, v[i]);
    }
};

// ---- records --------------------------------------------------------------------------------

namespace detail {
template <class R>
consteval size_t TiledSize() {
    R r{};
    size_t next = 0;
    bool tiled = true;
    R::Layout(r, [&](size_t offset, auto type, auto& member) {
        using F = decltype(type);
        static_assert(std::is_same_v<std::remove_cvref_t<decltype(member)>, typename F::Value>,
                      "a member's type must be the value type of its field type");
        if (offset != next) tiled = false;
        next = offset + F::Size;
    });
    if (!tiled) throw "the fields of a wire record must follow each other without gaps";
    return next;
}
}  // namespace detail

// The record's size on the wire: the sum of its fields, each at the offset its layout states.
template <class R>
inline constexpr size_t SizeOf = detail::TiledSize<R>();

template <class R>
constexpr void EncodeAt(const R& r, uint8_t* out) {
    R::Layout(r, [out](size_t offset, auto type, const auto& member) { decltype(type)::Put(out + offset, member); });
}

template <class R>
constexpr void DecodeAt(const uint8_t* in, R& r) {
    R::Layout(r, [in](size_t offset, auto type, auto& member) { member = decltype(type)::Get(in + offset); });
}

template <class R>
constexpr void EncodeTo(const R& r, std::span<uint8_t, SizeOf<R>> out) {
    EncodeAt(r, out.data());
}

template <class R>
constexpr std::array<uint8_t, SizeOf<R>> Encode(const R& r) {
    std::array<uint8_t, SizeOf<R>> out{};
    EncodeAt(r, out.data());
    return out;
}

template <class R>
constexpr R Decode(std::span<const uint8_t, SizeOf<R>> in) {
    R r{};
    DecodeAt(in.data(), r);
    return r;
}

// Bytes of unknown length, such as a peer's: nothing when they are shorter than the record.
template <class R>
std::optional<R> TryDecode(std::span<const uint8_t> in) {
    if (in.size() < SizeOf<R>) return std::nullopt;
    R r{};
    DecodeAt(in.data(), r);
    return r;
}

template <class R>
struct Record {
    using Value = R;
    static constexpr size_t Size = SizeOf<R>;
    static constexpr R Get(const uint8_t* p) {
        R r{};
        DecodeAt(p, r);
        return r;
    }
    static constexpr void Put(uint8_t* p, const R& r) { EncodeAt(r, p); }
};

// N raw bytes as a record of its own: pins the size of a union whose stated size is larger than
// any of its named arms.
template <size_t N>
struct Raw {
    std::array<uint8_t, N> Data{};
    template <class Self, class V>
    static constexpr void Layout(Self& s, V&& field) {
        field(0, ByteArray<N>{}, s.Data);
    }
};

// Overlaid arms that all start at the union's first byte; the union is as large as its largest
// arm. Any record that fits can be read from it or written into it (the bytes after a written
// arm stay as they were, as with the overlaid records of the original).
template <class... Arms>
struct Union {
    static constexpr size_t Size = std::max({SizeOf<Arms>...});
    std::array<uint8_t, Size> Bytes{};

    template <class Self, class V>
    static constexpr void Layout(Self& s, V&& field) {
        field(0, ByteArray<Size>{}, s.Bytes);
    }
    template <class A>
    constexpr A As() const {
        static_assert(SizeOf<A> <= Size, "the arm does not fit the union");
        A a{};
        DecodeAt(Bytes.data(), a);
        return a;
    }
    template <class A>
    constexpr void Set(const A& a) {
        static_assert(SizeOf<A> <= Size, "the arm does not fit the union");
        EncodeAt(a, Bytes.data());
    }
};

// ---- bounded reading of what a peer sent ---------------------------------------------------------

// Reads fields in turn from a buffer of known length; a read past the end fails and leaves the
// reader where it was.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}

    size_t Remaining() const { return data_.size() - pos_; }
    size_t Position() const { return pos_; }
    bool AtEnd() const { return pos_ == data_.size(); }

    bool Take(size_t n, std::span<const uint8_t>& out) {
        if (n > Remaining()) return false;
        out = data_.subspan(pos_, n);
        pos_ += n;
        return true;
    }
    template <class F>
    bool Read(typename F::Value& out) {
        if (F::Size > Remaining()) return false;
        out = F::Get(data_.data() + pos_);
        pos_ += F::Size;
        return true;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// The first count records of recordSize bytes of a list field; nothing when the count claims
// more than the field holds.
inline std::optional<std::span<const uint8_t>> CountedPrefix(std::span<const uint8_t> field, size_t count,
                                                             size_t recordSize) {
    if (count > field.size() / recordSize) return std::nullopt;
    return field.first(count * recordSize);
}

// ---- fixed text fields ---------------------------------------------------------------------------

// The bytes of a text kept in a fixed field: up to the first zero byte, or the whole field when it
// holds none (a text as long as its field has no terminator).
inline std::string ZeroTerminated(std::span<const uint8_t> field) {
    auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string(field.begin(), end);
}

// Writes a text into a fixed field and zero-fills the rest. A text longer than the field keeps
// its first bytes only; the result then is false.
inline bool PutZeroPadded(std::span<uint8_t> field, std::string_view text) {
    size_t n = std::min(text.size(), field.size());
    std::copy_n(text.begin(), n, field.begin());
    std::fill(field.begin() + static_cast<ptrdiff_t>(n), field.end(), uint8_t{0});
    return n == text.size();
}

// The longest start of a UTF-8 text that has at most maxBytes bytes and ends between characters.
inline std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t n = maxBytes;
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// The text of a field that holds 8-bit (Windows-1252) text, as UTF-8, up to its terminator.
std::string AnsiFieldText(std::span<const uint8_t> field);
// The text of a field that holds UTF-8 text, up to its terminator; bytes that are not UTF-8
// (a character cut by the end of the field among them) become U+FFFD.
std::string Utf8FieldText(std::span<const uint8_t> field);

// ---- names of codes ------------------------------------------------------------------------------

struct CodeName {
    uint8_t Code;
    std::string_view Name;
};
// The name of a code in a table; empty when the table has none.
inline std::string_view FindCodeName(std::span<const CodeName> table, uint8_t code) {
    for (const auto& entry : table) {
        if (entry.Code == code) return entry.Name;
    }
    return {};
}

// ---- hexadecimal texts of addresses --------------------------------------------------------------

// Exactly two hexadecimal digits (either case) per byte of out, first byte first; anything else
// fails and leaves out untouched.
bool HexToBytes(std::string_view text, std::span<uint8_t> out);
// The same into an address of N bytes; nothing when the text is not exactly one.
template <size_t N>
std::optional<std::array<uint8_t, N>> HexToArray(std::string_view text) {
    std::array<uint8_t, N> out{};
    if (!HexToBytes(text, out)) return std::nullopt;
    return out;
}

}  // namespace nc::wire
