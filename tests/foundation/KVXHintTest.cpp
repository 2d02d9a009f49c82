/*
 * Checks the layout arithmetic of hints and balloons without a screen: text sizes come from a
 * fixed-pitch measure function passed in, so the expected rectangles can be worked out by hand.
 * The expected sums keep the text's share apart from the constant margins.
 */
#include "foundation/KVXHint.h"

#include <gtest/gtest.h>

namespace nc {
namespace {

// A fixed-pitch measure: 7 pixels a character, 14 a line, wrapped at maxWidth.
TSize measure(const std::string& text, int maxWidth) {
    // At least one character a line, so a maxWidth below 7 does not lead to a division by zero.
    int perLine = std::max(1, maxWidth / 7);
    int chars = int(text.size());
    int lines = std::max(1, (chars + perLine - 1) / perLine);
    return {std::min(chars, perLine) * 7, lines * 14};
}

TEST(KVXHint, HintRect) {
    THintLayout l = CalcHintRect(1000, "0123456789", 1920, measure);
    EXPECT_EQ(l.TextHeight, 14 + 16);
    EXPECT_EQ(l.ClientSize, (TSize{70 + 24, 30 + 18}));
    // The width is limited to half the screen.
    THintLayout wide = CalcHintRect(1000, std::string(200, 'x'), 700, measure);
    // Half of 700 is 350, or 50 characters a line, so the 200 characters fill four lines.
    EXPECT_EQ(wide.ClientSize.Width, 350 + 24);
}

TEST(KVXHint, BalloonRegionFlipsAtTheScreenEdges) {
    struct {
        TRect at;
        TArrowPos arrow;
        TRect window;
    } cases[] = {
        {{100, 100, 0, 0}, apTopLeft, {92, 80, 192, 126}},
        {{950, 100, 0, 0}, apTopRight, {859, -20 + 100, 959, 126}},
        {{100, 740, 0, 0}, apBottomLeft, {92, 670, 192, 716}},
        {{950, 740, 0, 0}, apBottomRight, {859, 670, 959, 716}},
    };
    // From 950 a width of 100 would pass 1000, and from 740 a height of 50 would pass 768, so
    // those cases flip.
    for (const auto& c : cases) {
        TBalloonRegion r = CalcBalloonRegion(c.at, {100, 50}, 30, 1000, 768);
        EXPECT_EQ(r.ArrowPos, c.arrow);
        EXPECT_EQ(r.WindowRect, c.window) << c.at.Left << "," << c.at.Top;
    }
    TBalloonRegion top = CalcBalloonRegion({10, 10, 0, 0}, {100, 50}, 30, 1000, 768);
    EXPECT_EQ(top.Body, (TRect{0, 18, 100, 49}));
    EXPECT_EQ(top.Arrow[0], (TPoint{8, 0}));
    EXPECT_EQ(top.Arrow[2], (TPoint{26, 18}));
    TBalloonRegion bottom = CalcBalloonRegion({950, 740, 0, 0}, {100, 50}, 30, 1000, 768);
    EXPECT_EQ(bottom.Body, (TRect{0, 0, 100, 33}));
    // The tip stays on the anchor: window left 859 plus 91 is 950.
    EXPECT_EQ(bottom.Arrow[0], (TPoint{91, 49}));
    EXPECT_EQ(bottom.Arrow[2], (TPoint{73, 31}));
}

TEST(KVXHint, BalloonTiming) {
    EXPECT_EQ(BalloonAutoHideMs("", ""), 5000);
    EXPECT_EQ(BalloonAutoHideMs("abc", "de"), 5150);
    EXPECT_EQ(BalloonAutoHideMs("\xC3\xBC", ""), 5030);  // one character, two bytes
}

TEST(KVXHint, BalloonRectLeavesRoomForIconAndButton) {
    THintLayout withIcon = CalcBalloonRect(500, "abc", "Title", 16, 12, measure, measure);
    // The title's 35 pixels count here, as the text takes only 21.
    EXPECT_EQ(withIcon.ClientSize.Width, 35 + 44 + 24);
    EXPECT_EQ(withIcon.TextHeight, 14 + 12 + 4 + 16);
    THintLayout plain = CalcBalloonRect(500, std::string(40, 'x'), "T", 0, 12, measure, measure);
    EXPECT_EQ(plain.ClientSize.Width, 280 + 24);
}

}  // namespace
}  // namespace nc
