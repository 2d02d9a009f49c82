#pragma once
// Macro steps and macros as the data service gives them, for the macro host's tests.
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc::test {

inline DB_MacroStep MacroStep(std::string extension, int32_t type, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
                              int32_t p4 = 0, std::string s1 = "", std::string s2 = "", std::string s3 = "") {
    DB_MacroStep s{};
    s.ExtensionName = std::move(extension);
    s.StepType = type;
    s.ParamInt1 = p1;
    s.ParamInt2 = p2;
    s.ParamInt3 = p3;
    s.ParamInt4 = p4;
    s.ParamStr1 = std::move(s1);
    s.ParamStr2 = std::move(s2);
    s.ParamStr3 = std::move(s3);
    return s;
}

// Macro TestMacroID with these steps.
inline constexpr int32_t TestMacroID = 42;
inline DB_Macro MacroOf(std::vector<DB_MacroStep> steps, bool skipOnErrors, bool runForever) {
    DB_Macro m{};
    m.MacroID = TestMacroID;
    m.Steps = std::move(steps);
    m.SkipOnErrors = skipOnErrors;
    m.RunForever = runForever;
    return m;
}

}  // namespace nc::test
