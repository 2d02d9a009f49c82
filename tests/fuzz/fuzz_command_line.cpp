// A command line a script hands System.Execute: split by the quoting rules alone. Every argument
// after the program name, quoted again by the same rules, splits back into itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/UtilProc.h"

using namespace nc;

namespace {

// The quoting of the Microsoft C run-time, as Python's subprocess.list2cmdline writes it.
std::string quote(const std::string& arg) {
    bool needQuote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    std::string out = needQuote ? "\"" : "";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(needQuote ? backslashes * 2 : backslashes, '\\');
    if (needQuote) out += '"';
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    TArgv argv = SplitCommandLine(line);
    if (argv.size() < 2) return 0;
    std::string again = "prog";
    for (size_t i = 1; i < argv.size(); ++i) again += " " + quote(argv[i]);
    TArgv back = SplitCommandLine(again);
    if (back.size() != argv.size()) std::abort();
    for (size_t i = 1; i < argv.size(); ++i)
        if (back[i] != argv[i]) std::abort();
    return 0;
}
