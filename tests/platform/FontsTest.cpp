/*
 * Checks that ListFontFamilies reports exactly the families fontconfig finds in a folder the test
 * controls. SetUp writes a private configuration and points FONTCONFIG_FILE at it, so the
 * machine's own fonts stay out of the result. A test installs its fonts before it asks for the
 * list, and TearDown removes the variable and the folder.
 */
#include "platform/Fonts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace nc {
namespace {

namespace fs = std::filesystem;

// A fontconfig configuration of the test's own, with a font folder holding the given files.
class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nc-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "fonts");
        std::ofstream(root_ / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << (root_ / "fonts").string()
                                            << "</dir>\n<cachedir>" << (root_ / "cache").string()
                                            << "</cachedir>\n</fontconfig>\n";
        setenv("FONTCONFIG_FILE", (root_ / "fonts.conf").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("FONTCONFIG_FILE");
        fs::remove_all(root_);
    }

    void install(const char* file) {
        // copy_file throws when the source is absent, so these tests need the DejaVu fonts at this
        // path.
        fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / file, root_ / "fonts" / file);
    }

    fs::path root_;
};

TEST_F(FontsTest, NoFontsGiveAnEmptyList) { EXPECT_EQ(ListFontFamilies(), std::vector<std::string>{}); }

TEST_F(FontsTest, FamiliesAreListedOnceAndSorted) {
    install("DejaVuSerif.ttf");
    // Bold and regular share the family DejaVu Sans, so three files give two names.
    install("DejaVuSans-Bold.ttf");
    install("DejaVuSans.ttf");
    EXPECT_EQ(ListFontFamilies(), (std::vector<std::string>{"DejaVu Sans", "DejaVu Serif"}));
}

}  // namespace
}  // namespace nc
