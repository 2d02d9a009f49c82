#pragma once
// Helpers the JSON tests of several folders share.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "foundation/JsonIO.h"

namespace nc::test {

inline TJsonNode parse(std::string_view text) {
    TJsonNode n;
    EXPECT_TRUE(JsonParse(text, n)) << text;
    return n;
}

// The message of what f raises, or "(no exception)".
inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace nc::test
