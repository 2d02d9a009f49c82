#pragma once
// The user scripts below the scripts folder, for the designer tools, and the start of a script. Names
// come from clients with "\" (or "/") between folders; each is resolved under the scripts folder and
// refused with "Script file names cannot contain relative paths" when it would leave it (a leading
// "." or separator, "..", an absolute path, a link that leads out). A script may have a companion
// "<name>.externalscripts" beside it: one external script name per line.
#include <cstdint>
#include <string>
#include <vector>

namespace nc::data {

// Raises "File not found: "%s"" for a missing file, then starts the script host for it.
uint32_t StartScript(const std::string& ScriptFile);
bool ScriptFinished(uint32_t ScriptHandle, bool& Success, std::string& ErrorMessage);

// Every folder below the scripts folder, relative to it with "\" between levels, each before its
// subfolders. Links are not followed.
std::vector<std::string> EnumerateScriptFolders();
// The names of the .vbs, .js and .pas files (extension without regard to case) in the folder.
std::vector<std::string> EnumerateScriptFiles(const std::string& Path);
// Raises "File not found: "%s""; ExternalScripts empty when the companion cannot be read.
std::vector<uint8_t> GetScriptFile(const std::string& ScriptFileName, std::vector<std::string>& ExternalScripts);
bool ScriptExists(const std::string& ScriptFileName);
// Creates the folders of the name, writes the file and then its companion (also when the list is empty).
void StoreScriptFile(const std::string& ScriptFileName, const std::vector<uint8_t>& Content,
                     const std::vector<std::string>& ExternalScripts);
// Deletes the file (raising the system's text) and then its companion, if any.
void DeleteScript(const std::string& ScriptFileName);
// Removes the folder, which must be empty.
void DeleteScriptFolder(const std::string& ScriptFolderName);

// The path of a script name under the scripts folder, or the refusal above.
std::string ResolveScriptPath(const std::string& ScriptFileName);

}  // namespace nc::data
