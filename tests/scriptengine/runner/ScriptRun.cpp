// nc_pasrun FILE and nc_vbrun [OPTIONS] FILE: compile and run a script of the Pascal-like or the
// VB-like language and print what it writes (Console.WriteLn and Write in both); an error is printed
// as "Line: %d, Char: %d: %s" (1-based line) and the exit code is 1. Test tools, not products: the
// script host runs scripts for the suite.
//
// nc_vbrun's options:
//   --now YYYY-MM-DDTHH:MM:SS   the clock of Now, Date, Time, Timer and date constants without a year
//   --answer TEXT               the next answer of MsgBox (a number) or InputBox (the text entered)
//   --cancel                    the next dialog is cancelled (MsgBox: closed, 0)
// Each MsgBox and InputBox prints the line its hook received: [MsgBox] "prompt" YesNo Question "title",
// [InputBox] "prompt" "title" "default".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#ifdef NC_RUN_VB
#include "tests/scriptengine/VbSupport.h"
#else
#include "tests/scriptengine/PasSupport.h"
#endif

namespace {

int Usage(const char* program) {
#ifdef NC_RUN_VB
    std::fprintf(stderr, "usage: %s [--now YYYY-MM-DDTHH:MM:SS] [--answer TEXT | --cancel]... FILE\n", program);
#else
    std::fprintf(stderr, "usage: %s FILE\n", program);
#endif
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* file = nullptr;
#ifdef NC_RUN_VB
    auto host = std::make_shared<nc::TNSVbHost>();
    nc::test::TVbScript script(true, host);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--now" && i + 1 < argc) {
            int y, mo, d, h, mi, s;
            if (std::sscanf(argv[++i], "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return Usage(argv[0]);
            nc::TDateTime now;
            if (!nc::TryEncodeDate(y, mo, d, now)) return Usage(argv[0]);
            now.Value += nc::EncodeTime(h, mi, s, 0).Value;
            host->Now = [now] { return now; };
        } else if (a == "--answer" && i + 1 < argc) {
            script.Answers.emplace_back(argv[++i]);
        } else if (a == "--cancel") {
            script.Answers.emplace_back(std::nullopt);
        } else if (!file && a.rfind("--", 0) != 0) {
            file = argv[i];
        } else {
            return Usage(argv[0]);
        }
    }
#else
    auto host = std::make_shared<nc::TNSPasHost>();
    host->ShowMessage = [](const nc::WideString& s) { std::printf("%s\n", s.ToUtf8().c_str()); };
    nc::test::TPasScript script(true, host);
    if (argc == 2) file = argv[1];
#endif
    if (!file) return Usage(argv[0]);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    bool ok = script.Run(text.str());
    std::fflush(stdout);
    if (!ok) {
        std::printf("%s\n", script.ErrorLine.c_str());
        return 1;
    }
    return 0;
}
