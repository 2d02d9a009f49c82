// The desktop log display of the control server keeps the last lines only.
#include <gtest/gtest.h>

#include "controlserver/MainForm.h"
#include "foundation/ServerProcs.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/MainLoop.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

TEST(ControlMainForm, TheLogDisplayHoldsAtMostAHundredLines) {
    test::TTempDataDir data;
    SetServiceProcess(false);
    TMainLoop loop;
    TControlMainForm form(loop);
    TakeLogText();
    for (int i = 0; i < 250; ++i) AddLogLine("line " + std::to_string(i));
    form.tmrLogTimer();
    AddLogLine("one more");
    form.tmrLogTimer();
    ASSERT_EQ(form.Memo().size(), TControlMainForm::MemoLines);
    EXPECT_TRUE(form.Memo().front().ends_with(" line 151"));
    EXPECT_TRUE(form.Memo().back().ends_with(" one more"));
}

}  // namespace
}  // namespace nc
