#pragma once
// Script loading and preparation for the script host: the language of a file by its extension, the
// text of a script file, the external scripts a main script names in its ".externalscripts" list,
// and the preparation that gives every script the others' code objects, the object model's root and
// the named constants before the main script's Main runs.
//
// Everything here runs on the host's main thread. The list and the text decoders are pure (bytes
// in, text out), so the fuzz target and the tests reach them without files.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scriptengine/NSSctScripter.h"

namespace nc {

struct TExternalScriptEntry {
    std::string ModuleName;                   // how the other scripts see it
    std::unique_ptr<TNSScriptControl> Script;  // owned by the host
};
using TExternalScriptList = std::vector<TExternalScriptEntry>;

// "pas", "vbs" or "js" (case-insensitive) after the first "." of Ext; else "Unknown script extension".
TNSScriptLanguage ScriptLanguageFromExtension(const std::string& Ext);
// The extension of a path with its ".", or "" (the last "." after the last "/" or "\").
std::string ScriptFileExt(const std::string& FileName);

// A script file's bytes as text: UTF-8 (a leading byte-order mark dropped), else Windows-1252.
WideString DecodeScriptText(std::string_view bytes);
// "Could not load script file "%s"" (the name as given) when the file cannot be read.
WideString LoadScriptText(const std::string& FileName);

// The module name of an external script: the file name without folder and last extension, every
// blank removed, and "_" in front of a leading digit, so that it is an identifier.
std::string ScriptNameFromFileName(const std::string& FileName);

// The lines of a list file: a byte-order mark selects UTF-8 or UTF-16 (either order), else the
// bytes are read as script text. Lines end at CR LF, CR or LF; a final line end starts no line.
std::vector<std::string> ReadExternalScriptList(std::string_view bytes);

// The list file of a main script: its name with the extension ".externalscripts".
std::string ExternalScriptListName(const std::string& ScriptFileName);

// The named constants every script receives, in the order they are added.
struct TScriptConstant {
    const char16_t* Name;
    int32_t Value;
};
std::vector<TScriptConstant> ScriptConstants();

void AddObjectToAllScripts(TNSScriptControl& Control, TExternalScriptList& Externals, const WideString& Name,
                           const Variant& Obj);
void AddValueToAllScripts(TNSScriptControl& Control, TExternalScriptList& Externals, const WideString& Name,
                          const Variant& Value);

// Where the external scripts are read from and how each control is set up before it is prepared.
struct TScriptPreparation {
    // The scripts folder with a trailing "/"; external list lines resolve only below it.
    std::string ScriptsDir;
    // Called for the main control and every external control once its language is known.
    std::function<void(TNSScriptControl&)> SetUpControl;
};

// Loads the main script and its externals, prepares them all, links them, adds the root under "NC",
// "Roomwise" and "NidoraCore" and the constants, opens the externals and then the main script
// (closing a script whose global code fails), and runs the main script's Main. Externals that were
// made stay in the list for the host to free, also when this raises.
void PrepareAndRunScript(const std::string& ScriptFileName, TNSScriptControl& Control, IDispatch* Root,
                         TExternalScriptList& Externals, const TScriptPreparation& how);

}  // namespace nc
