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

// Whose change it is. Only a caller that knows the suite's own program asks names it so (the
// server's socket after its peer check, a call in process); any other change, one whose caller
// named nobody included, is an outside client's, held to a client's limits.
class TChangeBy {
public:
    TChangeBy() = default;  // an outside client nobody named
    explicit TChangeBy(std::string Client) : client_(Client.empty() ? std::string(Unnamed) : std::move(Client)) {}
    static TChangeBy Suite() {
        TChangeBy suite;
        suite.suite_ = true;
        suite.client_.clear();
        return suite;
    }
    bool IsSuite() const { return suite_; }
    // The outside client's name (its address); empty for the suite.
    const std::string& Client() const { return client_; }

private:
    static constexpr const char* Unnamed = "unknown";
    bool suite_ = false;
    std::string client_ = Unnamed;
};

bool VariableExists(const std::string& VariableName);
// Raises "Variable not present" when the variable has no file.
std::string VariableGetAsString(const std::string& VariableName);
// One outside client's changes hold a share of the places where changes wait at most, one
// variable's too; a change that finds no room waits for it: a client that floods is slowed, never
// the others. The suite's own changes are never refused for the clients' load and go before the
// changes of theirs that wait, on the same variable too: of changes asked for at once, the last
// made holds, and a client's own changes of a variable are made in the order it asked.
//
// Creates or replaces the file; a failed write raises.
void VariableSetAsString(const std::string& VariableName, const std::string& Value, TChangeDone Done, TChangeBy By);
// A missing variable is no error; a file that cannot be removed is (a folder mounted read-only).
void VariableDelete(const std::string& VariableName, TChangeDone Done, TChangeBy By);
// The same, asked for in process: the suite's own, made before the call returns.
void VariableSetAsString(const std::string& VariableName, const std::string& Value);
void VariableDelete(const std::string& VariableName);

}  // namespace nc::data
