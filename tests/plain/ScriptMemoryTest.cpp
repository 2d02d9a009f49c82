// Scripts whose allocations fail. Only a build without the sanitizers can test them: the address
// sanitizer cannot run under a bound of the address space, and its allocator ends the process
// where an allocation fails instead of raising.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "foundation/UtilProc.h"
#include "tests/scriptengine/VbSupport.h"

namespace nc {
namespace {

// An allocation beyond the process's address space fails the statement with "Out of memory" at its
// line; when the run is being stopped meanwhile (its time is up), the stop is what it ends with.
TEST(ScriptMemoryDeathTest, AFailedAllocationIsOutOfMemoryAtItsLineOrTheStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct TCase {
        const char* Statement;
        const char* Error;
    };
    for (const TCase& c : {TCase{"x = Len(Space(2000000000))", "Out of memory"},
                           TCase{"x = MsgBox(\"stop\") + Len(Space(2000000000))", "Script execution has been aborted."}}) {
        SCOPED_TRACE(c.Statement);
        EXPECT_EXIT(
            {
                if (!SetAddressSpaceLimit(uint64_t(1) << 30)) std::_Exit(3);
                test::TVbScript s;
                s.Host->MsgBox = [](const WideString&, TVbMsgBoxButtons, TVbMsgBoxIcon, const WideString&) {
                    TNSVirtMachine::AbortAll();  // as the host's watchdog does at the time limit
                    return 1;
                };
                const bool ran = s.Run(std::string("Dim x\nx = 1\n") + c.Statement + "\n");
                std::fprintf(stderr, "%s\n", s.ErrorLine.c_str());
                const std::regex line(std::string("Line: 3, Char: \\d+: ") + std::regex_replace(c.Error, std::regex("\\."), "\\."));
                std::_Exit(!ran && std::regex_match(s.ErrorLine, line) ? 0 : 5);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace nc
