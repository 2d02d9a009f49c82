/*
 * Computes where a hint or balloon goes and how big it is, by arithmetic alone: text sizes come
 * from the measuring functions the caller passes in. The two layout functions return a client size
 * and a text height, and both are inputs of CalcBalloonRegion, which picks a corner for the arrow
 * and places window, body and arrow. The layouts add 18 to the text height for the arrow, and the
 * region's coordinates count on that same 18.
 */
#include "foundation/KVXHint.h"

#include <algorithm>

namespace nc {

THintLayout CalcHintRect(int maxWidth, const std::string& hint, int screenWidth, const TTextMeasure& measure) {
    // With a 1920 wide screen, a maxWidth of 1200 is cut to 960 before measuring.
    maxWidth = std::min(maxWidth, screenWidth / 2);
    TSize text = measure(hint, maxWidth);
    THintLayout layout;
    layout.TextHeight = text.Height + 16;
    layout.ClientSize = {text.Width + 24, layout.TextHeight + 18};
    return layout;
}

TBalloonRegion CalcBalloonRegion(TRect rect, TSize clientSize, int textHeight, int screenWidth, int screenHeight) {
    TBalloonRegion r;
    const int w = clientSize.Width, h = clientSize.Height;
    rect.Right = rect.Left + w;
    rect.Bottom = rect.Top + h;
    int arrow = apTopLeft;
    // The requested spot is the rectangle's left top corner. With Left 900, w 200 and a 1000 wide
    // screen, Right would be 1100, so the window moves to 700..900 and the arrow changes to the
    // right side.
    if (rect.Right > screenWidth) {
        rect.Left -= w;
        rect.Right -= w;
        arrow = apTopRight;
    }
    if (rect.Bottom > screenHeight) {
        rect.Top -= h;
        rect.Bottom -= h;
        arrow = arrow == apTopRight ? apBottomRight : apBottomLeft;
    }
    rect.Top -= 20;
    rect.Bottom -= 20;
    r.ArrowPos = TArrowPos(arrow);
    // When the height is textHeight + 18, both forms of the body are textHeight + 1 high; only the
    // side left free for the arrow differs.
    if (arrow == apTopLeft || arrow == apTopRight) r.Body = {0, 18, w, textHeight + 19};
    else r.Body = {0, 0, w, h - 17};
    switch (arrow) {
    case apTopLeft: r.Arrow[0] = {8, 0}, r.Arrow[1] = {8, 18}, r.Arrow[2] = {26, 18}; break;
    case apTopRight: r.Arrow[0] = {w - 9, 0}, r.Arrow[1] = {w - 9, 18}, r.Arrow[2] = {w - 27, 18}; break;
    case apBottomLeft: r.Arrow[0] = {8, h - 1}, r.Arrow[1] = {8, h - 19}, r.Arrow[2] = {26, h - 19}; break;
    default: r.Arrow[0] = {w - 9, h - 1}, r.Arrow[1] = {w - 9, h - 19}, r.Arrow[2] = {w - 27, h - 19}; break;
    }
    // Keep the arrow's tip on the requested spot.
    int shift = (arrow == apTopLeft || arrow == apBottomLeft) ? -8 : 9;
    // The tip lies at x = 8 in a left-arrow window, hence -8. In a right-arrow one it lies at w -
    // 9 and the window was moved by -w, so +9 brings it back to the original Left.
    rect.Left += shift;
    rect.Right += shift;
    rect.Bottom -= 4;
    r.WindowRect = rect;
    return r;
}

int BalloonAutoHideMs(const std::string& hint, const std::string& title) {
    auto characters = [](const std::string& s) {
        // UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte letter counts once. A 40
        // character hint with a 10 character title gives 5000 + 30 * 50 = 6500 ms.
        return int(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    };
    return 5000 + 30 * (characters(hint) + characters(title));
}

THintLayout CalcBalloonRect(int maxWidth, const std::string& hint, const std::string& title, int style,
                            int closeButtonHeight, const TTextMeasure& measureText, const TTextMeasure& measureTitle) {
    TSize text = measureText(hint, maxWidth);
    TSize heading = measureTitle(title, maxWidth);
    bool icon = style == 16 || style == 48 || style == 64;
    // A title 100 wide with an icon needs 144, so it beats a text 120 wide, and the client width
    // becomes 168.
    int width = std::max(text.Width, heading.Width + (icon ? 44 : 20));
    int height = text.Height + closeButtonHeight + 4;
    THintLayout layout;
    layout.TextHeight = height + 16;
    layout.ClientSize = {width + 24, layout.TextHeight + 18};
    return layout;
}

}  // namespace nc
