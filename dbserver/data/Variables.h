#pragma once
// Named text variables that scripts and macros share: one UTF-8 file per variable in the data
// folder's Variables folder, named after the trimmed variable name. A name that is not a plain file
// name (empty, "." or "..", or holding a path separator or NUL) is refused with an exception.
//
// Reads run on any thread. Changes are asked for on the main loop and carried out on threads of
// their own, one variable's in the order asked for (Variables.cpp): in a call whose commit is
// shared (Database.h), given as Call, once the call has committed, its caller hearing when the
// file is in place; in any other call (Call nullptr) before the call returns. With the database's
// commits durable, so is the change before its caller hears: the file and its folder are synced.
#include <string>

namespace nc {
class TSharedCall;
}

namespace nc::data {

bool VariableExists(const std::string& VariableName);
// Raises "Variable not present" when the variable has no file.
std::string VariableGetAsString(const std::string& VariableName);
// Creates or replaces the file; a failed write raises.
void VariableSetAsString(const std::string& VariableName, const std::string& Value, TSharedCall* Call = nullptr);
// A missing variable is no error.
void VariableDelete(const std::string& VariableName, TSharedCall* Call = nullptr);

}  // namespace nc::data
