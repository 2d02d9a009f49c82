#pragma once
// Named text variables that scripts and macros share: one UTF-8 file per variable in the data
// folder's Variables folder, named after the trimmed variable name. A name that is not a plain file
// name (empty, "." or "..", or holding a path separator or NUL) is refused with an exception.
//
// Reads run on any thread. Changes are carried out on threads of their own, one variable's in the
// order asked for (Variables.cpp), and may be asked for on any thread: with Done, the call returns
// at once and Done hears on one of those threads when the file is in place, or what failed it;
// without, the call returns once the change is made (and raises what failed it). With the
// database's commits durable, so is the change before its caller hears: the file and its folder
// are synced.
#include <exception>
#include <functional>
#include <string>

namespace nc::data {

using TChangeDone = std::function<void(std::exception_ptr failure)>;

bool VariableExists(const std::string& VariableName);
// Raises "Variable not present" when the variable has no file.
std::string VariableGetAsString(const std::string& VariableName);
// Client: whose change it is, an outside client by its address; empty for the suite's own
// programs (on the server's socket, or in process). One client's changes hold a share of the
// places where changes wait at most, one variable's too, and some places are kept for the suite's
// own; a change that finds no room waits for it: a client that floods is slowed, never the others.
//
// Creates or replaces the file; a failed write raises.
void VariableSetAsString(const std::string& VariableName, const std::string& Value, TChangeDone Done = nullptr,
                         const std::string& Client = {});
// A missing variable is no error; a file that cannot be removed is (a folder mounted read-only).
void VariableDelete(const std::string& VariableName, TChangeDone Done = nullptr, const std::string& Client = {});

}  // namespace nc::data
