// What the script control and its native runner add to the byte-code machine, measured in the same
// run against the machine alone.
//
//   bench_scripthost     1. 100,000 reads of a host object's property from a Pascal-like script run
//                           through a script control, against the same script on a bare machine
//                           with the same object (target at most 1.1x);
//                        2. 100,000 calls of a function of an external script (another control's
//                           code object, as the script host links them), against the same function
//                           declared in the calling script (target at most 3x).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchObject.h"
#include "BenchTiming.h"
#include "scriptengine/NSEngine.h"
#include "scriptengine/NSPasLanguage.h"
#include "scriptengine/NSSctScripter.h"
#include "scriptengine/NSVirtMachine.h"

using namespace nc;

namespace {

constexpr int kLoops = 100000;

const char* const kPropertyLoop =
    "procedure Main;\n"
    "var i, s;\n"
    "begin\n"
    "  s := 0;\n"
    "  for i := 1 to 100000 do s := s + Obj.EndpointID;\n"
    "  if s <> 4200000 then s := 1 div 0;\n"
    "end;\n";

double viaControl(IDispatch* obj) {
    TNSScriptControl c;
    c.SetLanguage(slPascal);
    c.SetSource(WideString::FromUtf8(kPropertyLoop));
    c.AddObject(u"Obj", Variant(obj), false);
    c.Open(true);
    return bench::BestSeconds(7, [&] { c.RunProc(u"Main"); });
}

double viaMachine(IDispatch* obj) {
    TNSVirtMachine vm(std::make_shared<TNSPasLanguage>());
    vm.Initialize(WideString::FromUtf8(kPropertyLoop));
    vm.AddExternObject(obj, u"Obj", false);
    vm.Open();
    double t = bench::BestSeconds(7, [&] { vm.RunProc(u"Main"); });
    vm.Close();
    return t;
}

const char* const kFunction = "function Next(x);\nbegin\n  Result := x + 1;\nend;\n";
const char* const kCallLoop =
    "procedure Main;\n"
    "var i, s;\n"
    "begin\n"
    "  s := 0;\n"
    "  for i := 1 to 100000 do s := %sNext(s);\n"
    "  if s <> 100000 then s := 1 div 0;\n"
    "end;\n";

std::string callLoop(const char* prefix) {
    char text[512];
    std::snprintf(text, sizeof text, kCallLoop, prefix);
    return text;
}

double externalCalls() {
    TNSScriptControl util, main;
    util.SetLanguage(slPascal);
    util.SetSource(WideString::FromUtf8(kFunction));
    main.SetLanguage(slPascal);
    main.SetSource(WideString::FromUtf8(callLoop("Util.")));
    util.Prepare();
    main.Prepare();
    main.AddObject(u"Util", util.GetScript(), false);
    util.Open(true);
    main.Open(true);
    return bench::BestSeconds(7, [&] { main.RunProc(u"Main"); });
}

double localCalls() {
    TNSScriptControl main;
    main.SetLanguage(slPascal);
    main.SetSource(WideString::FromUtf8(std::string(kFunction) + callLoop("")));
    main.Open(true);
    return bench::BestSeconds(7, [&] { main.RunProc(u"Main"); });
}

}  // namespace

int main() {
    nc::TNSEngine engine;
    ComPtr<TBenchObject> obj = MakeCom<TBenchObject>();
    double control = viaControl(obj.Get());
    double bare = viaMachine(obj.Get());
    std::printf("property read via control %8.1f ns   bare machine %8.1f ns   ratio %.2f (target <= 1.1)\n",
                control / kLoops * 1e9, bare / kLoops * 1e9, control / bare);
    double external = externalCalls();
    double local = localCalls();
    std::printf("external function call    %8.1f ns   local call   %8.1f ns   ratio %.2f (target <= 3)\n",
                external / kLoops * 1e9, local / kLoops * 1e9, external / local);
    return 0;
}
