/*
 * Draws frame and text at the background's own size and only then scales the finished picture, so
 * the text shrinks or grows together with the background. The pixels pass from one canvas to an
 * optional second one and then to the JPEG encoder, and nothing is kept between calls.
 */
#include "video/videothread/StatusPicture.h"

#include "platform/Jpeg.h"

namespace nc {

TStatusPicture RenderStatusPicture(const TBitmapData& background, const std::string& text, int width, int height) {
    const int w = background.Width, h = background.Height;
    TCanvas canvas(w, h, true);
    canvas.DrawBitmap(background, 0, 0, w, h);
    const TRGB grey{0x80, 0x80, 0x80};
    canvas.RoundRect(0, 0, w, h, 0, 0, nullptr, &grey, 1);
    TFontSpec font;
    font.Name = "Tahoma";
    font.Height = PointsToPixels(16);
    font.Color = TRGB{0xFF, 0xFF, 0xFF};
    canvas.SetFont(font);
    canvas.TextRect(50, 150, w - 50, h, text, true);
    TStatusPicture out;
    // One missing dimension is enough to skip the scaling: 640 x 0 keeps the background's size,
    // and so does a request equal to it, which saves the second canvas.
    if (width > 0 && height > 0 && (width != w || height != h)) {
        TCanvas stretched(width, height, true);
        stretched.DrawBitmap(canvas.Bitmap(), 0, 0, width, height);
        out.Jpeg = EncodeJpeg(stretched.Bitmap());
        out.Width = width;
        out.Height = height;
    } else {
        out.Jpeg = EncodeJpeg(canvas.Bitmap());
        out.Width = w;
        out.Height = h;
    }
    return out;
}

}  // namespace nc
