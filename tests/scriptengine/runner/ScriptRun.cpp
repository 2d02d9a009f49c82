// nc_pasrun [--one-by-one] [--nc [--out FILE]] FILE and nc_vbrun [OPTIONS] FILE: compile and run a
// script of the Pascal-like or the VB-like language and print what it writes (Console.WriteLn and Write
// in both); an error is printed as "Line: %d, Char: %d: %s" (1-based line) and the exit code is 1. Test
// tools, not products: the script host runs scripts for the suite. With --one-by-one (either runner)
// the machine takes the runs of instructions it would take as one instruction by instruction, the
// road the tests hold them to.
//
// With --nc a Pascal-like script also reaches the object model, as a host's scripts do: the root under
// "NC", "Roomwise" and "NidoraCore", and CreateOleObject('NidoraCore.NidoraCoreObject') (or the braced
// class ID) makes another root. The root's write procedure and the script's WriteLn go to standard
// output, or to FILE with --out (errors too). The global code runs first, then Main when the script
// declares one. NC.System.OpenScript asks on the terminal when the standard input is one, else it
// answers False at once.
//
// nc_vbrun's options:
//   --now YYYY-MM-DDTHH:MM:SS   the clock of Now, Date, Time, Timer and date constants without a year
//   --answer TEXT               the next answer of MsgBox (a number) or InputBox (the text entered)
//   --cancel                    the next dialog is cancelled (MsgBox: closed, 0)
//   --one-by-one                the runs of instructions one by one
// Each MsgBox and InputBox prints the line its hook received: [MsgBox] "prompt" YesNo Question "title",
// [InputBox] "prompt" "title" "default".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "scriptengine/NSEngine.h"
#ifdef NC_RUN_VB
#include "tests/scriptengine/VbSupport.h"
#else
#include "objectmodel/NCObjects.h"
#include "objectmodel/ScriptChooser.h"
#include "scriptengine/NSNames.h"
#include "tests/scriptengine/PasSupport.h"
#endif

namespace {

int Usage(const char* program) {
#ifdef NC_RUN_VB
    std::fprintf(stderr, "usage: %s [--now YYYY-MM-DDTHH:MM:SS] [--answer TEXT | --cancel]... [--one-by-one] FILE\n",
                 program);
#else
    std::fprintf(stderr, "usage: %s [--one-by-one] [--nc [--out FILE]] FILE\n", program);
#endif
    return 2;
}

#ifndef NC_RUN_VB
bool DeclaresMain(nc::TNSVirtMachine& vm) {
    int index = nc::NameTable().GetNameIndex(u"Main", false);
    return index >= 0 && dynamic_cast<nc::TNSProcObject*>(vm.ScriptGlobals().Find(index));
}
#endif

}  // namespace

int main(int argc, char** argv) {
    nc::TNSEngine engine;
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
        } else if (a == "--one-by-one") {
            script.BeforeOpen = [&script] { script.VM->TakeRunsOneByOne(); };
        } else if (!file && a.rfind("--", 0) != 0) {
            file = argv[i];
        } else {
            return Usage(argv[0]);
        }
    }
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
#else
    bool objectModel = false, oneByOne = false;
    std::string outName;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--nc")
            objectModel = true;
        else if (a == "--one-by-one")
            oneByOne = true;
        else if (a == "--out" && i + 1 < argc)
            outName = argv[++i];
        else if (!file && a.rfind("--", 0) != 0)
            file = argv[i];
        else
            return Usage(argv[0]);
    }
    if (!file || (!outName.empty() && !objectModel)) return Usage(argv[0]);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    FILE* out = stdout;
    if (!outName.empty() && !(out = std::fopen(outName.c_str(), "wb"))) {
        std::fprintf(stderr, "cannot write %s\n", outName.c_str());
        return 2;
    }
    auto write = [out](const std::string& s) {
        std::fwrite(s.data(), 1, s.size(), out);
        std::fflush(out);
    };

    auto host = std::make_shared<nc::TNSPasHost>();
    host->ShowMessage = [&](const nc::WideString& s) { write(s.ToUtf8() + "\n"); };
    nc::TComServer comServer;
    nc::ComPtr<nc::TNidoraCoreObject> root;
    nc::test::TPasScript script(true, host);
    script.Console->Sink = write;
    if (objectModel) {
        nc::RegisterNidoraCoreClass(comServer);
        host->CreateObject = [&](const nc::WideString& progId, bool active) {
            return active ? comServer.GetActiveObject(progId) : comServer.CreateObject(progId);
        };
        script.BeforeOpen = [&] {
            root = nc::CreateScriptRoot(
                nc::TNidoraCoreObject::TWriteProc([&](const nc::WideString& s) { write(s.ToUtf8()); }),
                [&](nc::IDispatch* obj, const nc::WideString& name) { script.VM->AddExternObject(obj, name, false); });
            root->SetScriptChooser(nc::DefaultScriptChooser());
            if (oneByOne) script.VM->TakeRunsOneByOne();
        };
    } else if (oneByOne) {
        script.BeforeOpen = [&script] { script.VM->TakeRunsOneByOne(); };
    }
    bool ok = script.Run(text.str());
    if (ok && objectModel && DeclaresMain(*script.VM)) {
        try {
            script.VM->RunProc(u"Main");
        } catch (const std::exception& e) {
            if (script.ErrorLine.empty()) script.ErrorLine = std::string("Error: ") + e.what();
            ok = false;
        }
    }
    if (!ok) write(script.ErrorLine + "\n");
    script.VM->Close();
    root.Reset();
    if (out != stdout) std::fclose(out);
    return ok ? 0 : 1;
#endif
}
