// A test's own threads: what their work raises fails the test on the thread that joins them, once,
// instead of ending the test program.
#include "tests/support/TestThread.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/Exception.h"

namespace nc {
namespace {

// EXPECT_NONFATAL_FAILURE hears only the thread it runs on: a failure added on the worker would
// escape it and fail this test.
TEST(TestThread, WhatTheWorkRaisesFailsTheTestWhereItIsJoined) {
    EXPECT_NONFATAL_FAILURE(test::TTestThread([] { throw Exception("the peer did not answer"); }).join(),
                            "The thread started here raised: the peer did not answer");
    EXPECT_NONFATAL_FAILURE({ test::TTestThread raising([] { throw 7; }); }, "an exception of unknown type");
}

// Threads kept in a vector move as it grows: each is joined once, and only the one that raised
// reports.
TEST(TestThread, AmongManyOnlyTheOneThatRaisedReportsAndEveryWorkRuns) {
    std::atomic<int> ran{0};
    EXPECT_NONFATAL_FAILURE(
        {
            std::vector<test::TTestThread> threads;
            for (int i = 0; i < 20; ++i)
                threads.push_back(test::TTestThread([i, &ran] {
                    ++ran;
                    if (i == 13) throw Exception("thread 13 failed");
                }));
        },
        "thread 13 failed");
    EXPECT_EQ(ran.load(), 20);
    test::TTestThread quiet([&] { ++ran; });
    quiet.join();
    EXPECT_FALSE(quiet.joinable());
    EXPECT_EQ(ran.load(), 21);
}

// The failure names the test's line that started the thread, also for one moved into a vector
// (which its constructor must not see: constructed there, in place, it would name the library's).
TEST(TestThread, TheFailureNamesTheLineThatStartedTheThread) {
    auto raises = [] { throw Exception("raised"); };
    std::vector<int> lines;
    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter intercepted(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        { test::TTestThread alone(raises); lines.push_back(__LINE__); }
        std::vector<test::TTestThread> threads;
        threads.push_back(test::TTestThread(raises)); lines.push_back(__LINE__);
        threads.emplace_back(test::TTestThread(raises)); lines.push_back(__LINE__);
        threads.clear();
    }
    ASSERT_EQ(failures.size(), int(lines.size()));
    for (int i = 0; i < failures.size(); ++i) {
        EXPECT_STREQ(failures.GetTestPartResult(i).file_name(), __FILE__);
        EXPECT_EQ(failures.GetTestPartResult(i).line_number(), lines[size_t(i)]);
    }
}

}  // namespace
}  // namespace nc
