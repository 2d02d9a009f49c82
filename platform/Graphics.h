#pragma once
// Drawing in memory: a canvas over a cairo image surface with pango text, picture files (PNG, BMP,
// SVG) drawn stretched, and the two encodings that clients get: PNG with alpha, and transparent,
// interlaced one-frame GIF on a fixed 256-colour palette. Font names go through fontconfig, with
// "Tahoma", "Arial" and "Arial Narrow" mapped to DejaVu Sans. One thread at a time per canvas.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PictureHeader.h"

namespace nc {

struct TRGB {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TRGB&) const = default;
};

// A colour as stored (red in the lowest byte, then green, then blue).
TRGB RGBFromColorInt(int64_t color);

struct TFontSpec {
    std::string Name = "Tahoma";
    double Height = 11;  // em height in pixels (a size of s points is s × 96 / 72 pixels)
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    TRGB Color;
};
double PointsToPixels(double points);

// Pixels of a decoded bitmap, 0x00RRGGBB per pixel, rows from the top.
struct TBitmapData {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
};
// Reads an uncompressed Windows bitmap of 8, 24 or 32 bits per pixel; raises on anything else, and on
// a declared size beyond MaxPictureSide before reading any pixel.
TBitmapData ReadBMP(const std::vector<uint8_t>& bytes);

// Raises unless a picture may be read by whoever shows it: the size its header declares (BMP, PNG,
// GIF, JPEG; an SVG's intrinsic size) within MaxPictureSide, and an SVG (by its extension or its
// text) defines no entities and embeds only pictures that pass the same check. Pictures of other
// kinds, or whose header cannot be read, pass: they are stored as they are and never drawn here.
void CheckPicture(const std::vector<uint8_t>& bytes, std::string_view extension);

class TCanvas {
public:
    // A fully transparent canvas. Antialias off keeps edges free of blended colours, which a
    // one-colour GIF transparency would show as fringes.
    TCanvas(int width, int height, bool antialias);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }

    void FillRect(double x0, double y0, double x1, double y1, TRGB color);
    // A rectangle with rounded corners (corner ellipse cornerW × cornerH), filled with brush and
    // outlined with pen (either may be null); the outline stays inside the rectangle.
    void RoundRect(double x0, double y0, double x1, double y1, double cornerW, double cornerH, const TRGB* brush,
                   const TRGB* pen, double penWidth);

    void SetFont(const TFontSpec& font);
    const TFontSpec& Font() const { return font_; }
    int TextWidth(std::string_view text);
    int TextHeight(std::string_view text);
    // The text's cell has its top left corner at (x, y).
    void TextOut(double x, double y, std::string_view text);
    // Word-wrapped inside the rectangle, from its top; centred horizontally when asked.
    void TextRect(double x0, double y0, double x1, double y1, std::string_view text, bool centre);

    void DrawBitmap(const TBitmapData& bitmap, double x0, double y0, double x1, double y1);
    // A PNG, BMP or SVG file stretched into the rectangle; false (nothing drawn) when the file is
    // missing or cannot be read. Raises, before decoding, for a picture that CheckPicture refuses.
    bool DrawPictureFile(const std::string& path, double x0, double y0, double x1, double y1);

    // Every TextOut so far, in order: what a picture shows, for its tests.
    struct TDrawnText {
        std::string Text;
        double X, Y;
        TFontSpec Font;
    };
    const std::vector<TDrawnText>& DrawnTexts() const { return drawn_; }

    TRGB Pixel(int x, int y) const;
    uint8_t Alpha(int x, int y) const;
    // Every pixel's colour, alpha dropped: what an opaque format (JPEG) is encoded from.
    TBitmapData Bitmap() const;

    std::vector<uint8_t> EncodePNG();
    // Every pixel quantized to the fixed palette; pixel (0, 0)'s colour is the transparent one.
    std::vector<uint8_t> EncodeTransparentGIF();

private:
    uint32_t rawPixel(int x, int y) const;  // premultiplied ARGB
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int width_, height_;
    TFontSpec font_;
    std::vector<TDrawnText> drawn_;
};

}  // namespace nc
