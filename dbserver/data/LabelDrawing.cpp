/*
 * Paints labels onto a canvas, placing numbers and pictures by fractions of its size so that one
 * layout serves different label sizes. Draw picks the routine by type; those for temperature,
 * humidity and thermostat begin with drawPlate, which sets the font name and colour that the later
 * steps inherit. FitFontHeight changes only the height of the canvas's current font, and widths
 * are measured in that font, so each measurement has to follow the fitting it belongs to.
 * RenderLightLevelGIF stands apart: it makes its own canvas of fixed size and returns encoded
 * bytes.
 */
#include "dbserver/data/LabelDrawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "foundation/NumberUtil.h"

namespace nc::data {

namespace {

using T = PlanObjectType;

constexpr TRGB Fuchsia{255, 0, 255};
constexpr TRGB White{255, 255, 255};
constexpr const char* Degree = "\u00B0";

// A fraction of a size, rounded to the nearest pixel, halves to even.
int part(double fraction, int size) { return int(std::nearbyint(fraction * size)); }

double toFahrenheit(double c) { return c * 1.8 + 32; }

// The frame of the three PNG labels: a dark rounded plate, white "Arial" on it.
void drawPlate(TCanvas& c) {
    TRGB pen{49, 49, 51}, brush{0, 0, 0};
    c.RoundRect(0, 0, c.Width(), c.Height(), 20, 20, &brush, &pen, 3);
    TFontSpec f;
    f.Name = "Arial";
    f.Color = White;
    c.SetFont(f);
}

void setColor(TCanvas& c, TRGB color) {
    TFontSpec f = c.Font();
    f.Color = color;
    c.SetFont(f);
}

// A large number placed as on the temperature label, with the unit after it; returns the x where the
// number ends.
int drawTemperatureNumber(TCanvas& c, const std::string& number, bool fahrenheit) {
    const int H = c.Height();
    FitFontHeight(c, part(1.2, H));
    // Centred in the width of "199" rather than of the label, which leaves room on the right for
    // the unit and for what the callers add.
    int x = (c.TextWidth("199") - c.TextWidth(number)) / 2;
    c.TextOut(x, part(-0.07, H), number);
    int end = x + c.TextWidth(number);
    FitFontHeight(c, part(0.25, H));
    c.TextOut(end, part(0.09, H), std::string(Degree) + (fahrenheit ? "F" : "C"));
    return end;
}

void drawTemperature(TCanvas& c, const TLabelValues& v) {
    drawPlate(c);
    const int H = c.Height();
    if (v.Fahrenheit) {
        drawTemperatureNumber(c, std::to_string(RoundToInteger(toFahrenheit(v.Temperature))), true);
        return;
    }
    // Counting in halves yields the whole and the half digit together: 21.3 becomes 43 halves,
    // drawn as 21 with a small 5. The sign is written separately because -0.3 becomes -1 half,
    // whose whole part is 0 and would lose its minus.
    int64_t halves = RoundToInteger(2 * v.Temperature);  // to half degrees
    std::string number = (halves < 0 ? "-" : "") + std::to_string(std::abs(halves) / 2);
    int end = drawTemperatureNumber(c, number, false);
    FitFontHeight(c, part(0.5, H));
    c.TextOut(end, part(0.45, H), std::abs(halves) % 2 ? "5" : "0");
}

void drawHumidity(TCanvas& c, const TLabelValues& v) {
    drawPlate(c);
    const int H = c.Height(), W = c.Width();
    std::string number = std::to_string(RoundToInteger(v.Humidity));
    FitFontHeight(c, part(1.2, H));
    int numberWidth = c.TextWidth(number);
    // Keeps the number's font, since the percent sign has to be fitted and measured at its own
    // smaller size before the pair can be centred together.
    TFontSpec big = c.Font();
    FitFontHeight(c, part(0.5, H));
    int x = (W - numberWidth - c.TextWidth("%")) / 2;
    c.TextOut(x + numberWidth, part(0.1, H), "%");
    c.SetFont(big);
    c.TextOut(x, part(-0.07, H), number);
}

void drawThermostat(TCanvas& c, const TLabelValues& v, std::vector<std::string>& unread) {
    drawPlate(c);
    const int H = c.Height(), W = c.Width();
    const std::string unit = std::string(Degree) + (v.Fahrenheit ? "F" : "C");
    const double measured = v.Fahrenheit ? toFahrenheit(v.Temperature) : v.Temperature;
    const double setPoint = v.Fahrenheit ? toFahrenheit(v.SetPoint) : v.SetPoint;
    // An empty path means nothing to draw and is no failure; a file that cannot be drawn is noted
    // for the caller while the rest of the label goes on.
    auto picture = [&](const std::string& path, double x0, double y0, double x1, double y1) {
        if (!path.empty() && !c.DrawPictureFile(path, x0, y0, x1, y1)) unread.push_back(path);
    };

    drawTemperatureNumber(c, std::to_string(RoundToInteger(measured)), v.Fahrenheit);
    picture(v.ModePicture, 0.75 * W, 0.06 * H, 0.98 * W, 0.3 * H);
    // For a mode outside 0 to 5 the label ends with the temperature and the mode picture.
    if (v.Mode < 0 || v.Mode > 5) return;

    // The right edge of the set point line, which is built leftwards: unit, value, then caption,
    // each placed by the widths to its right.
    const double r = part(0.97, W);
    if (v.ShowSetPoint) {
        setColor(c, {230, 230, 230});
        FitFontHeight(c, part(0.15, H));
        int unitWidth = c.TextWidth(unit);
        c.TextOut(r - unitWidth, part(0.36, H), unit);
        FitFontHeight(c, part(0.3, H));
        std::string value = std::to_string(RoundToInteger(setPoint));
        c.TextOut(r - unitWidth - c.TextWidth(value), part(0.33, H), value);
        // A fixed gap, measured in the value's font, so the caption stays put whether the value
        // has one digit or two.
        int gap = c.TextWidth("I99");
        FitFontHeight(c, part(0.17, H));
        c.TextOut(r - unitWidth - gap - c.TextWidth("Set point"), part(0.4, H), "Set point");
        setColor(c, White);
    }
    if (v.ShowFanMode) {
        if (v.FanMode < 2 || v.FanMode > 4) {
            FitFontHeight(c, part(0.2, H));
            c.TextOut(part(0.74, W), part(0.68, H), "Auto");
        }
        picture(v.FanPicture, 0.62 * W, 0.66 * H, r, 0.9 * H);
    }
}

}  // namespace

std::vector<std::string> Draw(TCanvas& Canvas, const TLabelValues& Values) {
    std::vector<std::string> unread;
    switch (Values.Type) {
    case T::otTemperatureSensorLabel:
        drawTemperature(Canvas, Values);
        break;
    case T::otHumiditySensorLabel:
        drawHumidity(Canvas, Values);
        break;
    case T::otThermostatLabel:
        drawThermostat(Canvas, Values, unread);
        break;
    case T::otTextLabel:
    case T::otWeatherLabel:
    case T::otDateTimeLabel:
        Canvas.SetFont(Values.Font);
        Canvas.TextRect(0, 0, Canvas.Width(), Canvas.Height(), Values.Text, Values.Centre);
        break;
    default:
        break;  // a transparent picture
    }
    return unread;
}

std::string ThermostatModePictureName(int64_t Mode) {
    static const char* names[] = {"ThOff", "ThAuto", "ThHeat", "ThCool", "ThDry", "ThFan"};
    return names[Mode >= 0 && Mode <= 5 ? Mode : 0];
}

std::string FanModePictureName(int64_t FanMode) {
    return FanMode == 2 ? "Fan1" : FanMode == 3 ? "Fan2" : FanMode == 4 ? "Fan3" : "FanAuto";
}

TRGB BlendColors(TRGB Color1, TRGB Color2, uint8_t Weight) {
    auto mix = [&](uint8_t a, uint8_t b) {
        // Each share is rounded on its own before adding: red 255 and 10 at weight 127 give 128 +
        // 5 = 133.
        auto mulDiv = [](int v, int m, int d) { return int(std::lround(double(v) * m / d)); };
        return uint8_t(mulDiv(b, Weight, 255) + mulDiv(a, 255 - Weight, 255));
    };
    return {mix(Color1.R, Color2.R), mix(Color1.G, Color2.G), mix(Color1.B, Color2.B)};
}

int FitFontHeight(TCanvas& Canvas, int Target) {
    // Heights of "0" grow with the font height, so a search finds the first that reaches Target;
    // results are remembered per font, since labels ask for the same few again and again.
    static std::map<std::tuple<std::string, bool, bool, int>, int> known;
    TFontSpec f = Canvas.Font();
    // Colour is left out of the key, as it has no effect on the height; a font property that has
    // one must be part of it.
    auto key = std::make_tuple(f.Name, f.Bold, f.Italic, Target);
    auto it = known.find(key);
    int result;
    if (it != known.end()) {
        result = it->second;
    } else {
        auto reaches = [&](int height) {
            f.Height = height;
            Canvas.SetFont(f);
            return Canvas.TextHeight("0") >= Target;
        };
        int lo = 10, hi = 1000;
        if (reaches(lo)) {
            result = lo;
        } else if (!reaches(hi)) {
            result = hi;
        } else {
            // Here lo is too small and hi is large enough. Halving the gap keeps that so, and at a
            // gap of 1, after about ten steps, hi is the first height that fits.
            while (hi - lo > 1) {
                int mid = (lo + hi) / 2;
                (reaches(mid) ? hi : lo) = mid;
            }
            result = hi;
        }
        known.emplace(key, result);
    }
    f.Height = result;
    Canvas.SetFont(f);
    return result;
}

std::vector<uint8_t> RenderLightLevelGIF(int32_t Level) {
    Level = std::clamp(Level, 0, 255);
    TCanvas c(128, 128, false);
    c.FillRect(0, 0, 128, 128, Fuchsia);
    // The weight runs against the level: 255 gives weight 0 and pure amber, 0 gives weight 255 and
    // the dark grey.
    TRGB brush = BlendColors({255, 189, 5}, {10, 10, 10}, uint8_t(255 - Level));
    TRGB pen{75, 75, 77};
    c.RoundRect(0, 0, 128, 128, 128 / 5, 128 / 5, &brush, &pen, 2);
    TFontSpec f;
    f.Name = "Arial Narrow";
    f.Height = PointsToPixels(double(RoundToInteger(0.25 * 128)));
    f.Bold = true;
    f.Color = White;
    c.SetFont(f);
    // Level 128 gives 50.2 and is shown as "50%".
    std::string text = std::to_string(RoundToInteger(Level * 100.0 / 255)) + "%";
    c.TextOut((128 - c.TextWidth(text)) / 2, (128 - c.TextHeight(text)) / 2, text);
    return c.EncodeTransparentGIF();
}

}  // namespace nc::data
