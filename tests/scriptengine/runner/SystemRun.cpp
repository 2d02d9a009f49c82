// nc_sysrun [--dir FOLDER] FILE: runs a Pascal-like script with the System unit published, as a host
// that adds native units does, and prints what it writes; an error is printed as
// "Line: %d, Char: %d: %s" (1-based line) and the exit code is 1. The folder routines act under
// FOLDER (default: the current folder). A test tool, for the comparison with Free Pascal.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "scriptengine/NSEngine.h"
#include "tests/scriptengine/SystemSupport.h"

int main(int argc, char** argv) {
    nc::TNSEngine engine;
    const char* file = nullptr;
    const char* dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (!file && a.rfind("--", 0) != 0)
            file = argv[i];
        else
            file = nullptr, i = argc;
    }
    if (!file) {
        std::fprintf(stderr, "usage: %s [--dir FOLDER] FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    nc::test::TSysScript script(true);
    if (dir) script.Control->FileSystem = std::make_shared<nc::TNSFileSystem>(dir);
    const bool ok = script.Run(text.str());
    std::fflush(stdout);
    if (!ok) std::printf("%s\n", script.ErrorLine.c_str());
    return ok ? 0 : 1;
}
