#pragma once
// Geometry and timing of the speech-bubble hint and balloon. The programs run headless, so nothing
// is drawn; what a window would need is computed here.
#include <functional>
#include <string>

namespace nc {

struct TPoint {
    int X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

struct TSize {
    int Width = 0, Height = 0;
    bool operator==(const TSize&) const = default;
};

// Measures a text word-wrapped to a width: the size it takes.
using TTextMeasure = std::function<TSize(const std::string& text, int maxWidth)>;

struct THintLayout {
    TSize ClientSize;
    int TextHeight = 0;
};

// The client size of a hint: the text measured within half the screen width, plus 24 in width,
// 16 in height (the text height) and 18 more for the arrow.
THintLayout CalcHintRect(int maxWidth, const std::string& hint, int screenWidth, const TTextMeasure& measure);

enum TArrowPos { apTopLeft = 0, apTopRight = 1, apBottomLeft = 2, apBottomRight = 3 };

struct TBalloonRegion {
    TRect WindowRect;  // where the window goes, with the arrow tip on the requested spot
    TArrowPos ArrowPos = apTopLeft;
    TRect Body;        // the rounded rectangle, in window coordinates
    TPoint Arrow[3];   // the arrow triangle, in window coordinates
    static constexpr int CornerWidth = 10, CornerHeight = 9;
};

// Places a hint of the given client size at rect's top-left corner, flipping the arrow to stay on
// a screen of screenWidth x screenHeight.
TBalloonRegion CalcBalloonRegion(TRect rect, TSize clientSize, int textHeight, int screenWidth, int screenHeight);

// How long a balloon stays before it hides itself.
int BalloonAutoHideMs(const std::string& hint, const std::string& title);

// The balloon's client size: the wider of the text and the bold title (plus room for an icon for
// styles 16, 48 and 64), and the close button's height plus 4 above the text.
THintLayout CalcBalloonRect(int maxWidth, const std::string& hint, const std::string& title, int style,
                            int closeButtonHeight, const TTextMeasure& measureText, const TTextMeasure& measureTitle);

}  // namespace nc
