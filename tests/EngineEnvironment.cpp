// The script engine of a test program that runs scripts: made before its first test, ended after
// its last.
#include <gtest/gtest.h>

#include <memory>

#include "scriptengine/NSEngine.h"

namespace {

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { engine_ = std::make_unique<nc::TNSEngine>(); }
    void TearDown() override { engine_.reset(); }

private:
    std::unique_ptr<nc::TNSEngine> engine_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace
