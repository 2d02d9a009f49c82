// nc_pasrun FILE: compiles and runs a Pascal-like script and prints what it writes; an error is
// printed as "Line: %d, Char: %d: %s" (1-based line) and the exit code is 1. A test tool, not a
// product: the script host runs scripts for the suite.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/scriptengine/PasSupport.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto host = std::make_shared<nc::TNSPasHost>();
    host->ShowMessage = [](const nc::WideString& s) { std::printf("%s\n", s.ToUtf8().c_str()); };
    nc::test::TPasScript script(true, host);
    bool ok = script.Run(text.str());
    std::fflush(stdout);
    if (!ok) {
        std::printf("%s\n", script.ErrorLine.c_str());
        return 1;
    }
    return 0;
}
