#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/Random.h"

namespace nc {
namespace {

// Digits for names nobody may guess: as many as asked for, and every digit as likely as another
// (a byte taken modulo 10 without care favours 0 to 5).
TEST(Random, DigitsComeAsAskedAndEvenlySpread) {
    for (size_t count : {0u, 1u, 8u, 63u, 64u, 65u, 1000u}) {
        const std::string digits = RandomDigits(count);
        EXPECT_EQ(digits.size(), count);
        EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    }
    std::array<int, 10> seen{};
    constexpr int Count = 1000000;
    for (char c : RandomDigits(Count)) ++seen[size_t(c - '0')];
    // Each digit's count lies within 5 standard deviations (300) of Count / 10; the bias of a
    // plain modulo would put 0 to 5 about 1,560 above it and 6 to 9 about 2,340 below.
    for (int n : seen) EXPECT_NEAR(n, Count / 10, 1500);
    EXPECT_NE(RandomDigits(16), RandomDigits(16));
}

}  // namespace
}  // namespace nc
