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
                threads.emplace_back([i, &ran] {
                    ++ran;
                    if (i == 13) throw Exception("thread 13 failed");
                });
        },
        "thread 13 failed");
    EXPECT_EQ(ran.load(), 20);
    test::TTestThread quiet([&] { ++ran; });
    quiet.join();
    EXPECT_FALSE(quiet.joinable());
    EXPECT_EQ(ran.load(), 21);
}

}  // namespace
}  // namespace nc
