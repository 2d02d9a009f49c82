/*
 * Turns script files into linked, running script controls. File bytes pass through one decoder
 * into wide text, the extension picks the language, and PrepareAndRunScript drives the rest in a
 * fixed order: load the sources, prepare the controls, exchange their code objects, add the root
 * and the constants, open the externals, open the main script, call Main. The external list
 * belongs to the caller; the helpers append to it and hand the same names to each control in it.
 * Failures leave as exceptions, except that a missing or unreadable list file simply means no
 * externals.
 */
#include "scripthost/ScriptUtils.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/printf.h>

#include "foundation/FileUtil.h"
#include "foundation/SafePath.h"
#include "objectmodel/NCObjects.h"
#include "platform/Codepage.h"
#include "platform/SysUtils.h"
#include "platform/automation/AutomationErrors.h"
#include "scriptengine/NSRuntime.h"

namespace nc {

namespace {

[[noreturn]] void raiseCannotLoad(const std::string& shownName) {
    throw Exception(fmt::sprintf("Could not load script file \"%s\"", shownName));
}

// Pairs the bytes into 16-bit units; the halved size drops an odd last byte. Bytes 41 00 give
// 0x0041 in little-endian order and 0x4100 in big-endian order.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // The casts to uint8_t keep a byte of 0x80 or above from being sign-extended into the
        // other half of the unit.
        auto a = uint8_t(bytes[2 * i]), b = uint8_t(bytes[2 * i + 1]);
        text[i] = char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return Utf16ToUtf8(text);
}

// "..\Scripts\<line>" as the messages name an external script.
std::string shownExternalName(const std::string& line) { return "..\\Scripts\\" + line; }

// The text of an external script, read only from below the scripts folder: a line that names
// anything else fails as an unreadable file would.
WideString loadExternalText(const std::string& scriptsDir, const std::string& line) {
    std::string name = line;
    // List lines may use either separator, so "sub\tools.js" is looked up as "sub/tools.js"; the
    // error message still shows the line as written.
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string path, bytes;
    // The order matters: ResolveUnder fills path, which the next two tests use, and a refused name
    // stops before the disk is touched. All three failures give the same message.
    if (!ResolveUnder(scriptsDir, name, path) || !FileExists(path) || !ReadFileAnsi(path, bytes))
        raiseCannotLoad(shownExternalName(line));
    return DecodeScriptText(bytes);
}

}  // namespace

// A dot in a folder name does not count: "v1.2/run" gives "", while "run.test.js" gives ".js".
std::string ScriptFileExt(const std::string& FileName) {
    size_t dot = FileName.rfind('.');
    size_t sep = FileName.find_last_of("/\\");
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
    return FileName.substr(dot);
}

TNSScriptLanguage ScriptLanguageFromExtension(const std::string& Ext) {
    std::string e = Ext;
    // Takes "js" and ".js" alike. Only one dot is removed, so an empty extension or one with a
    // further dot ends in the exception.
    if (size_t dot = e.find('.'); dot != std::string::npos) e.erase(dot, 1);
    if (SameText(e, "pas")) return slPascal;
    if (SameText(e, "vbs")) return slVBScript;
    if (SameText(e, "js")) return slJScript;
    throw Exception("Unknown script extension");
}

WideString DecodeScriptText(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // The text is judged as a whole: a single invalid sequence sends all of it to the Ansi path,
    // even after a UTF-8 mark was dropped. Plain ASCII passes as UTF-8. Empty input falls through
    // and gives empty text.
    if (!bytes.empty() && IsValidUtf8(bytes)) return WideString(Utf8ToUtf16(bytes));
    return WideString(Utf8ToUtf16(AnsiToUtf8(bytes)));
}

WideString LoadScriptText(const std::string& FileName) {
    std::string bytes;
    if (!FileExists(FileName) || !ReadFileAnsi(FileName, bytes)) raiseCannotLoad(FileName);
    return DecodeScriptText(bytes);
}

// The folder goes first, so that a dot in it is not taken for the extension, and blanks go before
// the digit test, so that a digit behind a blank is seen. "lib\2 Day tools.js" becomes "2 Day
// tools.js", "2 Day tools", "2Daytools" and at last "_2Daytools".
std::string ScriptNameFromFileName(const std::string& FileName) {
    std::string name = FileName;
    if (size_t sep = name.find_last_of("/\\"); sep != std::string::npos) name.erase(0, sep + 1);
    if (size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') name.insert(0, "_");
    return name;
}

std::vector<std::string> ReadExternalScriptList(std::string_view bytes) {
    std::string text;
    // The UTF-16 marks are tested here because DecodeScriptText knows only the UTF-8 one. The
    // mark's two bytes are cut off before the units are paired.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
        text = utf16ToUtf8(bytes.substr(2), false);
    else if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF)
        text = utf16ToUtf8(bytes.substr(2), true);
    else
        text = DecodeScriptText(bytes).ToUtf8();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF is skipped as one line end, otherwise each such pair would add an empty line. An
        // empty line of its own is kept: "a.js\r\n\r\nb.js" gives "a.js", "" and "b.js".
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// Only the last extension is replaced: "a/run.js" gives "a/run.externalscripts", and a name
// without one just gets the suffix.
std::string ExternalScriptListName(const std::string& ScriptFileName) {
    std::string ext = ScriptFileExt(ScriptFileName);
    return ScriptFileName.substr(0, ScriptFileName.size() - ext.size()) + ".externalscripts";
}

// The endpoint capabilities are single bits, so a script can combine them, as ecOnOff + ecDim = 3;
// the highest, 2 to the power 28, still fits int32_t. The other groups are plain numbers:
// etColorDimmer is 7, not a mix of 1, 2 and 4.
std::vector<TScriptConstant> ScriptConstants() {
    return {
        // cloud conditions
        {u"ccUnknown", 0}, {u"ccClear", 1}, {u"ccFew", 2}, {u"ccScattered", 3}, {u"ccBroken", 4}, {u"ccOvercast", 5},
        // weather conditions
        {u"wcUnknown", 0}, {u"wcNormal", 1}, {u"wcRain1", 2}, {u"wcRain2", 3}, {u"wcRain3", 4}, {u"wcSnow1", 5},
        {u"wcSnow2", 6}, {u"wcSnow3", 7}, {u"wcHail1", 8}, {u"wcHail2", 9}, {u"wcHail3", 10},
        {u"wcThunderstorm1", 11}, {u"wcThunderstorm2", 12}, {u"wcThunderstorm3", 13},
        // endpoint capabilities
        {u"ecOnOff", 1}, {u"ecDim", 2}, {u"ecDimRate", 4}, {u"ecAutoOff", 8}, {u"ecCurtainUpDown", 16},
        {u"ecCurtainPosition", 32}, {u"ecSetColor", 64}, {u"ecUnused1", 128}, {u"ecUnused2", 256},
        {u"ecUnused3", 512}, {u"ecThermostatCool", 1024}, {u"ecThermostatHeat", 2048},
        {u"ecThermostatAuto", 4096}, {u"ecThermostatOff", 8192}, {u"ecThermostatFanAuto", 16384},
        {u"ecThermostatFan1", 32768}, {u"ecThermostatFan2", 65536}, {u"ecThermostatFan3", 131072},
        {u"ecHumiditySensing", 262144}, {u"ecCameraPanTilt", 524288}, {u"ecCurtainStop", 1048576},
        {u"ecThermostatDry", 2097152}, {u"ecThermostatFan", 4194304}, {u"ecMeterVoltage", 8388608},
        {u"ecMeterCurrent", 16777216}, {u"ecMeterActivePower", 33554432}, {u"ecMeterReactivePower", 67108864},
        {u"ecMeterApparentPower", 134217728}, {u"ecMeterCosPhi", 268435456},
        // endpoint types
        {u"etAppliance", 1}, {u"etDimmer", 2}, {u"etLightSensor", 4}, {u"etColorDimmer", 7},
        {u"etIRTransceiver", 8}, {u"etCurtainController", 10}, {u"etThermostat", 12}, {u"etCamera", 13},
        {u"etTemperatureSensor", 14}, {u"etDigitalInput", 15}, {u"etAnalogInput", 16},
        // device types
        {u"dtZigBee", 3}, {u"dtVirtual", 100}, {u"dtNidoraZB", 4}, {u"dtIP", 5},
        // thermostat modes
        {u"tmOff", 0}, {u"tmAuto", 1}, {u"tmHeat", 2}, {u"tmCool", 3},
        // fan modes
        {u"tfmAuto", 1}, {u"tfmLow", 2}, {u"tfmMid", 3}, {u"tfmHigh", 4},
    };
}

void AddObjectToAllScripts(TNSScriptControl& Control, TExternalScriptList& Externals, const WideString& Name,
                           const Variant& Obj) {
    Control.AddObject(Name, Obj, false);
    for (auto& e : Externals) e.Script->AddObject(Name, Obj, false);
}

void AddValueToAllScripts(TNSScriptControl& Control, TExternalScriptList& Externals, const WideString& Name,
                          const Variant& Value) {
    Control.AddOrSetValue(Name, Value);
    for (auto& e : Externals) e.Script->AddOrSetValue(Name, Value);
}

namespace {

void loadExternalScripts(const std::string& ScriptFileName, TExternalScriptList& Externals,
                         const TScriptPreparation& how) {
    std::string bytes;
    const std::string listName = ExternalScriptListName(ScriptFileName);
    if (!FileExists(listName) || !ReadFileAnsi(listName, bytes)) return;
    const std::vector<std::string> lines = ReadExternalScriptList(bytes);
    // Two modules of one name would only fail once everything has compiled; say so now.
    std::unordered_set<std::u16string> names;
    for (const auto& line : lines) {
        WideString module = WideString::FromUtf8(ScriptNameFromFileName(line));
        // Names are compared in upper case, so "Tools.js" and "tools.vbs" clash, as do equal file
        // names in different folders. The whole list is checked before the first external file is
        // read.
        if (!names.insert(WideUpperCase(module.View())).second)
            throw EOleSysError(fmt::sprintf("Object or value named '%s' already exists.", module.ToUtf8()), E_FAIL);
    }
    Externals.reserve(lines.size());
    for (const auto& line : lines) {
        // The entry joins the list before its file is read, so when loading raises, the list ends
        // with a control that has no source yet. The reference is used only until the next
        // emplace_back.
        TExternalScriptEntry& e = Externals.emplace_back();
        e.ModuleName = ScriptNameFromFileName(line);
        e.Script = std::make_unique<TNSScriptControl>();
        e.Script->SetSource(loadExternalText(how.ScriptsDir, line));
        e.Script->SetLanguage(ScriptLanguageFromExtension(ScriptFileExt(line)));
        e.Script->SetDebugName(e.ModuleName);
        if (how.SetUpControl) how.SetUpControl(*e.Script);
    }
}

}  // namespace

void PrepareAndRunScript(const std::string& ScriptFileName, TNSScriptControl& Control, IDispatch* Root,
                         TExternalScriptList& Externals, const TScriptPreparation& how) {
    Control.SetSource(LoadScriptText(ScriptFileName));
    Control.SetLanguage(ScriptLanguageFromExtension(ScriptFileExt(ScriptFileName)));
    if (how.SetUpControl) how.SetUpControl(Control);
    // Frees the externals of an earlier call. The main script has been loaded by then, so a main
    // file that cannot be read leaves the list as it was.
    Externals.clear();
    loadExternalScripts(ScriptFileName, Externals, how);

    // Every control is prepared before the first GetScript below, since linking needs the code
    // objects of all of them.
    for (auto& e : Externals) e.Script->Prepare();
    Control.Prepare();

    // The main script sees each external, and each external sees the others but not itself. With
    // three externals that makes 3 + 6 = 9 added objects.
    for (size_t i = 0; i < Externals.size(); ++i) {
        Control.AddObject(WideString::FromUtf8(Externals[i].ModuleName), Externals[i].Script->GetScript(), false);
        for (size_t j = 0; j < Externals.size(); ++j)
            if (j != i)
                Externals[i].Script->AddObject(WideString::FromUtf8(Externals[j].ModuleName),
                                               Externals[j].Script->GetScript(), false);
    }
    for (const char16_t* name : ScriptRootNames)
        AddObjectToAllScripts(Control, Externals, name, Variant(Root));
    for (const auto& c : ScriptConstants()) AddValueToAllScripts(Control, Externals, c.Name, Variant(c.Value));

    // Global code runs while a script opens, so the names are added before this point. Externals
    // open first, in list order, so the main script's global code finds them already open.
    for (auto& e : Externals) e.Script->Open(true);
    Control.Open(true);
    // A .js engine answers a missing procedure with "Unknown name.", which names nothing: every
    // language says which one is missing, as the native ones do.
    if (ScriptLanguageKind(Control.Language()) == slkActiveX) {
        const char16_t* names[] = {u"Main"};
        DISPID id = DISPID_UNKNOWN;
        // Asks only whether the name exists; the id is not used. Any other failing result passes
        // here and is left to RunProc.
        if (Control.GetCodeObject()->GetIDsOfNames(IID_NULL, names, 1, 0, &id) == DISP_E_UNKNOWNNAME)
            ENSVMRuntime::RaiseError(retUndeclaredId, u"Main");
    }
    Control.RunProc(u"Main");
}

}  // namespace nc
