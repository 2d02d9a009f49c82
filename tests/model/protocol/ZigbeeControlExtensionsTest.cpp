/*
 * Tests the lookup of dimmer extensions by model text and the conversion between dim values and
 * ZigBee levels. Lookup goes through a registry that the last test extends; its two classes match
 * whole model texts that the other tests do not ask for, so the order of the tests does not
 * matter.
 */
#include "model/protocol/ZigbeeControlExtensions.h"

#include <gtest/gtest.h>

namespace nc {
namespace {

// The cast gives null both for no extension and for one of another class, so false covers the two
// cases.
bool FindsOsram(std::string_view model) {
    return dynamic_cast<const TOsramCLM*>(FindZigbeeDimmerControlExtension(model)) != nullptr;
}

TEST(ZigbeeDimmerExtensions, OsramModelsAreFoundAnywhereInTheModelText) {
    EXPECT_TRUE(FindsOsram("ZBHA-WLCM DIM"));
    EXPECT_TRUE(FindsOsram("zbha-wlcm dim v2"));
    EXPECT_TRUE(FindsOsram("OSRAM ZBHA-WLCM DIMMER"));
    EXPECT_FALSE(FindsOsram("ZBHA-WLCM"));
    // Two blanks do not match: the text is searched for as it stands, apart from upper and lower
    // case.
    EXPECT_FALSE(FindsOsram("ZBHA-WLCM  DIM"));
    EXPECT_FALSE(FindsOsram(""));
    EXPECT_EQ(FindZigbeeDimmerControlExtension("Some other dimmer"), nullptr);
}

TEST(ZigbeeDimmerExtensions, OsramCurve) {
    TOsramCLM osram;
    // Below 100 the level is the dim value times 2.03, rounded: 25 gives 50.75 and so 51. From 100
    // on it is 254.
    struct {
        int32_t dim, level;
    } toLevel[] = {{0, 0},     {1, 2},     {10, 20},   {25, 51},  {49, 99},  {50, 101},  // 50 x 2.03 = 101.49999...
                   {51, 104},  {99, 201},  {100, 254}, {150, 254}};
    for (const auto& c : toLevel) EXPECT_EQ(osram.DimValueToZigbee(c.dim), c.level) << c.dim;
    // Not an exact inverse: level 0 gives 1, though dim value 0 gives level 0, and levels from 202
    // up give 100.
    struct {
        int32_t level, dim;
    } toDim[] = {{0, 1}, {2, 1}, {3, 2}, {20, 10}, {101, 50}, {102, 51}, {201, 99}, {202, 100}, {254, 100}};
    for (const auto& c : toDim) EXPECT_EQ(osram.ZigbeeToDimValue(c.level), c.dim) << c.level;
}

// A later extension is consulted after the ones before it, and only dimmer extensions count.
class TPlainExtension : public TZigbeeControlExtension {
public:
    bool MatchesDeviceModel(std::string_view model) const override { return model == "TEST-PLAIN"; }
};
// Overrides only one direction of the conversion; the other is left to the base class.
class TLinearDimmer : public TZigbeeDimmerControlExtension {
public:
    bool MatchesDeviceModel(std::string_view model) const override {
        return model == "TEST-PLAIN" || model == "ZBHA-WLCM DIM TEST";
    }
    int32_t DimValueToZigbee(int32_t dim) const override { return dim; }
};

TEST(ZigbeeDimmerExtensions, RegistryKeepsRegistrationOrder) {
    RegisterZigbeeControlExtension(std::make_unique<TPlainExtension>());
    RegisterZigbeeControlExtension(std::make_unique<TLinearDimmer>());
    // The plain extension was registered first and matches too, but it is not a dimmer extension
    // and is passed over.
    EXPECT_NE(dynamic_cast<const TLinearDimmer*>(FindZigbeeDimmerControlExtension("TEST-PLAIN")), nullptr);
    // Both dimmer classes match this model; the Osram one is found because it stands earlier in
    // the registry.
    EXPECT_TRUE(FindsOsram("ZBHA-WLCM DIM TEST"));
    // The base class supplies this direction and returns the level unchanged.
    EXPECT_EQ(FindZigbeeDimmerControlExtension("TEST-PLAIN")->ZigbeeToDimValue(42), 42);
}

}  // namespace
}  // namespace nc
