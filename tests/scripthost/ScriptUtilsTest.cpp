// The pure parts of script loading: languages by extension, script text decoding, module names,
// the list of external scripts in its encodings, and the final line of an error.
#include <gtest/gtest.h>

#include "platform/Codepage.h"
#include "scripthost/ScriptHost.h"
#include "scripthost/ScriptUtils.h"

namespace nc {
namespace {

// Two steps are checked together: ScriptFileExt cuts the extension from the path, and
// ScriptLanguageFromExtension maps it without regard to case. Only a dot after the last separator
// counts, and only the last one: "dir.pas/file" has no extension, and "archive.pas.bak" is judged
// by ".bak", so both are unknown.
TEST(ScriptUtils, TheExtensionChoosesTheLanguage) {
    struct Case {
        const char* file;
        int language;  // -1: unknown
    } const cases[] = {
        {"Main.pas", slPascal},  {"Script.PAS", slPascal},   {"a/b.c/Lights.Vbs", slVBScript},
        {"x.js", slJScript},     {"Notes.txt", -1},          {"NoExtension", -1},
        {"dir.pas/file", -1},    {"..\\Scripts\\u.js", slJScript}, {"archive.pas.bak", -1},
    };
    for (const Case& c : cases) {
        const std::string ext = ScriptFileExt(c.file);
        if (c.language < 0) {
            EXPECT_THROW(
                {
                    try {
                        // EXPECT_THROW sees only the type of an exception, so the inner catch
                        // compares the message and throws it on; without the rethrow the outer
                        // check would report that nothing was thrown.
                        ScriptLanguageFromExtension(ext);
                    } catch (const Exception& e) {
                        EXPECT_STREQ(e.what(), "Unknown script extension");
                        throw;
                    }
                },
                Exception)
                << c.file;
        } else {
            EXPECT_EQ(ScriptLanguageFromExtension(ext), c.language) << c.file;
        }
    }
    EXPECT_EQ(ScriptLanguageFromExtension("pas"), slPascal) << "the dot is optional";
}

// One malformed sequence sends the whole text to Windows-1252, not just the bad byte: a lone C3
// opens a two-byte sequence that never ends, so it comes out as U+00C3. A leading UTF-8 mark is
// dropped from the text.
TEST(ScriptUtils, ScriptTextIsUtf8ElseWindows1252) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } const cases[] = {
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xEF\xBB\xBFx := 1;", u"x := 1;"},
        {"caf\xE9 \x80", u"caf\u00E9 \u20AC"},  // not UTF-8: Windows-1252, the euro at 0x80
        {"\xC3", u"\u00C3"},
        {"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeScriptText(c.bytes).ToU16(), c.text) << c.bytes;
}

// The folder goes at either kind of slash, then the last extension, then the spaces; an underscore
// is put before a leading digit. So "9 lives.pas" gives "_9lives", while "Lib.v1.pas" keeps its
// inner dot.
TEST(ScriptUtils, ModuleNamesAreIdentifiers) {
    struct Case {
        const char* file;
        const char* module;
    } const cases[] = {
        {"Util.pas", "Util"},     {"My Helpers.js", "MyHelpers"}, {"sub\\dir/Lib.v1.pas", "Lib.v1"},
        {"1util.pas", "_1util"},  {"9 lives.pas", "_9lives"},     {"0.pas", "_0"},
        {"NoExt", "NoExt"},       {" a b .pas", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptNameFromFileName(c.file), c.module) << c.file;
    // Unlike a module name, the list's name keeps the folder. The suffix replaces the extension,
    // or is appended when the file has none: the dot in "a.b/Main" belongs to the folder.
    EXPECT_EQ(ExternalScriptListName("Scripts/Main.pas"), "Scripts/Main.externalscripts");
    EXPECT_EQ(ExternalScriptListName("a.b/Main"), "a.b/Main.externalscripts");
}

// The byte order mark selects UTF-16; without one the bytes are UTF-8 or else Windows-1252. Lines
// come back as UTF-8 in each case.
TEST(ScriptUtils, ListLinesInEveryEncoding) {
    auto utf16 = [](std::u16string_view text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : text) {
            char hi = char(c >> 8), lo = char(c & 0xFF);
            // The pair is appended as a string of two chars because one is often zero: U+00E9 is
            // E9 00 in little-endian order, and a C string would end at the zero.
            bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return bytes;
    };
    using Lines = std::vector<std::string>;
    // CR, LF and CR LF each end a line, and an end at the very end opens no further one:
    // "a\r\rb\r" is three lines, the middle one empty. The last case gives its length, 7, since
    // its text holds zero bytes.
    struct Case {
        std::string bytes;
        Lines lines;
    } const cases[] = {
        {"Util.pas\r\nMy Helpers.pas\r\n", {"Util.pas", "My Helpers.pas"}},
        {"a\nb", {"a", "b"}},
        {"a\r\rb\r", {"a", "", "b"}},
        {"\r\n", {""}},
        {"", {}},
        {"\xEF\xBB\xBF" "caf\xC3\xA9.pas\n", {"caf\xC3\xA9.pas"}},
        {"caf\xE9.pas", {"caf\xC3\xA9.pas"}},
        {utf16(u"Util.pas\r\nL\u00E9.js\r\n", false), {"Util.pas", "L\xC3\xA9.js"}},
        {utf16(u"x.pas\ny.pas", true), {"x.pas", "y.pas"}},
        {std::string("\xFF\xFE" "a\0\n\0b", 7), {"a"}},  // a last odd byte is no character
    };
    for (const Case& c : cases) EXPECT_EQ(ReadExternalScriptList(c.bytes), c.lines) << c.bytes;
}

TEST(ScriptUtils, TheConstantsAreTheListedOnes) {
    auto constants = ScriptConstants();
    EXPECT_EQ(constants.size(), 72u);
    auto value = [&](std::u16string_view name) {
        for (const auto& c : constants)
            if (name == c.Name) return c.Value;
        // -1 stands for a name that is not in the list, which is what the last two lookups expect.
        return -1;
    };
    EXPECT_EQ(value(u"ecSetColor"), 64);
    EXPECT_EQ(value(u"ecMeterCosPhi"), 268435456);
    EXPECT_EQ(value(u"dtVirtual"), 100);
    EXPECT_EQ(value(u"tfmHigh"), 4);
    EXPECT_EQ(value(u"etDoorLock"), -1);
    EXPECT_EQ(value(u"tmDry"), -1);
}

TEST(ScriptHostErrors, AnErrorWithoutPositionIsAtTheStart) {
    EXPECT_EQ(FormatScriptError("Unknown script extension"), "Line: 1, Char: 1: Unknown script extension");
    // The identity in the suffix tells FormatScriptError whose column it reads. The line rises by
    // one for both, the column only for JScript: (3, 7) becomes 4 and 7, (2, 5) becomes 3 and 6.
    TNSScriptControl pas, js;
    pas.SetLanguage(slPascal);
    js.SetLanguage(slJScript);
    EXPECT_EQ(FormatScriptError(TNSScriptControl::AddSourceSuffix("Boom", pas.Identity(), 3, 7)),
              "Line: 4, Char: 7: Boom")
        << "a native column is 1-based already";
    EXPECT_EQ(FormatScriptError(TNSScriptControl::AddSourceSuffix("Boom", js.Identity(), 2, 5)),
              "Line: 3, Char: 6: Boom")
        << "an engine's position is 0-based";
}

}  // namespace
}  // namespace nc
