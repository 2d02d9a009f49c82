// nc_typelib --dump: prints the object model's type library as tables (one per interface, then
// the enumerations), from the tables compiled into the programs.
#include <cstdio>
#include <cstring>
#include <string>

#include "objectmodel/generated/NCObjectsLib.h"
#include "platform/SysUtils.h"

int main(int argc, char** argv) {
    constexpr const char* usage =
        "Usage: nc_typelib --dump\n"
        "Prints the object model's type library as tables: one per interface, then the enumerations.\n";
    if (nc::AnswerHelp(argc, argv, usage)) return 0;
    if (argc != 2 || std::strcmp(argv[1], "--dump") != 0) {
        std::fputs(usage, stderr);
        return 1;
    }
    std::string text = nc::DumpTypeLibrary(nc::NCObjectsLib());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
