/*
 * Searches a library's constant tables for interfaces, converts GUIDs to text and back, and writes
 * a whole library out as Markdown. The searches are linear and return pointers into the tables,
 * which callers do not own. The dump reads the same tables from top to bottom and prints its
 * identifiers through GUIDToString, without the braces.
 */
#include "platform/automation/TypeLibrary.h"

#include <fmt/format.h>

#include <cstring>

namespace nc {

// Case matters, and the first match in library order wins; null when there is none.
const TTypeLibInterface* TTypeLibrary::FindInterface(std::string_view name) const {
    for (const TTypeLibInterface* i : Interfaces)
        if (name == i->Name) return i;
    return nullptr;
}

// Matches an interface's own identifier only; TTypeLibInterface::Is also accepts those of its
// bases.
const TTypeLibInterface* TTypeLibrary::FindInterface(const GUID& iid) const {
    for (const TTypeLibInterface* i : Interfaces)
        if (i->Iid == iid) return i;
    return nullptr;
}

std::string GUIDToString(const GUID& g) {
    // Doubled braces are fmt's escape for literal ones. The first two bytes of Data4 form the
    // fourth group, the other six the last.
    return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", g.Data1, g.Data2,
                       g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                       g.Data4[7]);
}

// Bytes are gathered in a local buffer first, so g keeps its old value whenever the result is
// false.
bool StringToGUID(std::string_view text, GUID& g) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return false;
    uint8_t bytes[16];
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        // The dashes of the 36-character form stand at these positions. The groups between them
        // have even lengths, so a pair of digits never straddles a dash, text[i + 1] stays inside
        // the text (the last pair is 34 and 35), and exactly 16 bytes are filled.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i++] != '-') return false;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[n++] = uint8_t(hi << 4 | lo);
        i += 2;
    }
    // The text puts the highest byte first, so the numeric fields are built by shifts, whatever
    // the machine's byte order: "00020400" gives 0x00020400. Data4 is a byte array and keeps the
    // order of the text.
    g.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    g.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    g.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    return true;
}

namespace {

std::string bare(const GUID& g) {
    std::string s = GUIDToString(g);
    return s.substr(1, s.size() - 2);
}

const char* kindName(uint16_t kind) {
    switch (kind) {
        case DISPATCH_PROPERTYGET: return "get";
        case DISPATCH_PROPERTYPUT: return "put";
        // Compares whole values, so any other kind, a combination of flags included, is shown as a
        // method.
        default: return "method";
    }
}

}  // namespace

// Writes the attributes, the coclasses, a member table for each interface and finally one table of
// enumerations.
std::string DumpTypeLibrary(const TTypeLibrary& lib) {
    std::string out = fmt::format(
        "Library attributes: name `{}`, help string \"{}\", library ID {}, version {}.{}, locale {}, target {}.\n",
        lib.Name, lib.HelpString, bare(lib.LibId), lib.MajorVersion, lib.MinorVersion, lib.Lcid, lib.Target);
    for (const TTypeLibCoclass& c : lib.Coclasses)
        out += fmt::format("\nCoclass `{}`: class ID {}, default interface `{}`. Implemented by `{}`.\n", c.Name,
                           bare(c.Clsid), c.DefaultInterface, c.ImplementedBy);
    for (const TTypeLibInterface* i : lib.Interfaces) {
        out += fmt::format("\nInterface `{}`: IID {}, base `{}`. ", i->Name, bare(i->Iid), i->BaseName);
        // Looks at the first character, so ImplementedBy must be "" and not null when there is no
        // class; TypeName below follows the same rule.
        out += *i->ImplementedBy ? fmt::format("Implemented by `{}`.\n", i->ImplementedBy) : "No class implements it.\n";
        out += "\n| DISPID | Member | Kind | Parameters | Type |\n|---|---|---|---|---|\n";
        for (const TTypeLibMember& m : i->Members) {
            std::string member = fmt::format("`{}`", m.Name);
            if (m.DefaultCollElem) member += ", *default collection element*";
            if (m.Hidden) member += ", *hidden*";
            std::string params;
            for (const TTypeLibParam& p : m.Params) {
                if (!params.empty()) params += ", ";
                params += fmt::format("{}{}: {}{}", p.Out ? "*out* " : "", p.Name, p.TypeName,
                                      p.Optional ? " *optional*" : "");
            }
            // A dash fills the cell of a member without parameters or without a result.
            out += fmt::format("| {} | {} | {} | {} | {} |\n", m.DispId, member, kindName(m.Kind),
                               params.empty() ? "-" : params, *m.TypeName ? m.TypeName : "-");
        }
    }
    out += "\n| Enumeration | Values |\n|---|---|\n";
    for (const TTypeLibEnum& e : lib.Enums) {
        std::string values;
        for (const TTypeLibEnumValue& v : e.Values) {
            if (!values.empty()) values += ", ";
            values += fmt::format("`{}` {}", v.Name, v.Value);
        }
        out += fmt::format("| `{}`{} | {} |\n", e.Name, e.Flags ? " (bit flags)" : "", values);
    }
    return out;
}

}  // namespace nc
