// nc_pasrun [--nc [--out FILE]] FILE: compiles and runs a Pascal-like script and prints what it
// writes; an error is printed as "Line: %d, Char: %d: %s" (1-based line) and the exit code is 1.
// A test tool, not a product: the script host runs scripts for the suite.
//
// With --nc the script also reaches the object model, as a host's scripts do: the root under "NC",
// "Roomwise" and "NidoraCore", and CreateOleObject('NidoraCore.NidoraCoreObject') (or the braced
// class ID) makes another root. The root's write procedure and the script's WriteLn go to standard
// output, or to FILE with --out (errors too). The global code runs first, then Main when the
// script declares one.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "objectmodel/NCObjects.h"
#include "scriptengine/NSNames.h"
#include "tests/scriptengine/PasSupport.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--nc [--out FILE]] FILE\n", program);
    return 2;
}

bool declaresMain(nc::TNSVirtMachine& vm) {
    int index = nc::NameTable().GetNameIndex(u"Main", false);
    return index >= 0 && dynamic_cast<nc::TNSProcObject*>(vm.ScriptGlobals().Find(index));
}

}  // namespace

int main(int argc, char** argv) {
    bool objectModel = false;
    std::string outName, scriptName;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--nc")
            objectModel = true;
        else if (a == "--out" && i + 1 < argc)
            outName = argv[++i];
        else if (scriptName.empty() && !a.starts_with("--"))
            scriptName = a;
        else
            return usage(argv[0]);
    }
    if (scriptName.empty() || (!outName.empty() && !objectModel)) return usage(argv[0]);
    std::ifstream in(scriptName, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", scriptName.c_str());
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
        };
    }
    bool ok = script.Run(text.str());
    if (ok && objectModel && declaresMain(*script.VM)) {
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
}
