#include "dbserver/data/PlanGraphics.h"

#include <fmt/printf.h>

#include <cmath>
#include <map>
#include <set>

#include "dbserver/control/DeviceControlBridge.h"
#include "dbserver/data/DataFolders.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/Plans.h"
#include "dbserver/data/Weather.h"
#include "foundation/IniFile.h"
#include "foundation/ResourceStrings.h"
#include "foundation/SafePath.h"
#include "foundation/ServerProcs.h"
#include "foundation/Setup.h"
#include "foundation/FileUtil.h"
#include "foundation/NumberUtil.h"
#include "model/StoredCodes.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

using T = PlanObjectType;
using V = EndpointValueType;

constexpr TRGB Olive{128, 128, 0};
constexpr TRGB Fuchsia{255, 0, 255};
constexpr TRGB White{255, 255, 255};
constexpr const char* Degree = "\u00B0";
constexpr const char* Ordinal = "\u00BA";

// A fraction of a size, rounded to the nearest pixel, halves to even.
int part(double fraction, int size) { return int(std::nearbyint(fraction * size)); }

TFontSpec objectFont(const DB_PlanObject& o) {
    TFontSpec f;
    f.Name = o.Font.Name.empty() ? "Tahoma" : o.Font.Name;
    f.Height = PointsToPixels(o.Font.Size > 0 ? o.Font.Size : 8);
    f.Bold = o.Font.Style.Contains(TFontStyle::fsBold);
    f.Italic = o.Font.Style.Contains(TFontStyle::fsItalic);
    f.Underline = o.Font.Style.Contains(TFontStyle::fsUnderline);
    f.StrikeOut = o.Font.Style.Contains(TFontStyle::fsStrikeOut);
    f.Color = RGBFromColorInt(o.Font.Color);
    return f;
}

bool isFahrenheit(const DB_PlanObject& o) { return SameText(PlanObjectParameter(o, "TemperatureUnit"), "F"); }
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
    int x = (c.TextWidth("199") - c.TextWidth(number)) / 2;
    c.TextOut(x, part(-0.07, H), number);
    int end = x + c.TextWidth(number);
    FitFontHeight(c, part(0.25, H));
    c.TextOut(end, part(0.09, H), std::string(Degree) + (fahrenheit ? "F" : "C"));
    return end;
}

void drawPictureOnce(TCanvas& c, const std::string& baseName, double x0, double y0, double x1, double y1) {
    // Vector pictures come as SVG; a PNG of the same name serves too.
    for (const char* ext : {".svg", ".png"}) {
        std::string path = GetImagesDir() + baseName + ext;
        if (FileExists(path)) {
            if (!c.DrawPictureFile(path, x0, y0, x1, y1)) LogMissingPicture(path);
            return;
        }
    }
    LogMissingPicture(GetImagesDir() + baseName + ".svg");
}

std::vector<uint8_t> readRequired(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) throw Exception(fmt::sprintf("Cannot open file \"%s\"", path));
    return bytes;
}

std::string skinFile(const std::string& skin, const std::string& suffix) {
    std::string path;
    if (!IsPlainFileName(skin + suffix) || !ResolveUnder(GetImagesDir() + "Buttons", skin + suffix, path))
        throw Exception(fmt::sprintf("Invalid button skin \"%s\"", skin));
    return path;
}

}  // namespace

void LogMissingPicture(const std::string& Path) {
    static std::set<std::string> logged;
    if (logged.insert(Path).second) WriteLogLine(fmt::sprintf("DBServer: Picture file \"%s\" is missing", Path));
}

TRGB BlendColors(TRGB Color1, TRGB Color2, uint8_t Weight) {
    auto mix = [&](uint8_t a, uint8_t b) {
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

void UseEnglishDayAndMonthNames() {
    TFormatSettings& fs = FormatSettings();
    fs.ShortDayNames = ShortDayNames;
    fs.LongDayNames = LongDayNames;
    fs.ShortMonthNames = ShortMonthNames;
    fs.LongMonthNames = LongMonthNames;
}

std::string WeatherValueText(const DB_PlanObject& o) {
    using S = PlanObjectSubType;
    DB_WeatherObservation w;
    bool have = GetLastWeatherObservation(PlanObjectParameter(o, "WeatherLocation"), w);
    auto whole = [](double v) { return int64_t(std::trunc(v)); };
    std::string text = "?", unit;
    auto unless = [&](bool bad, int64_t value) {
        if (have && !bad) text = std::to_string(value);
    };
    switch (o.ObjectSubType) {
    case S::ostTemperatureC:
        unless(whole(w.TemperatureCelsius) == 999, whole(w.TemperatureCelsius));
        unit = std::string(" ") + Ordinal + "C";
        break;
    case S::ostTemperatureF:
        unless(whole(w.TemperatureCelsius) == 999, RoundToInteger(double(whole(w.TemperatureCelsius)) * 1.8) + 32);
        unit = std::string(" ") + Ordinal + "F";
        break;
    case S::ostHumidity:
        unless(w.HumidityPercentage < 0, whole(w.HumidityPercentage));
        unit = "%";
        break;
    case S::ostWindDirection:
        unless(w.WindDirectionDegrees < 0, whole(w.WindDirectionDegrees) % 360);
        unit = std::string(" ") + Ordinal;
        break;
    case S::ostWindSpeedKmH:
        unless(w.WindSpeedKnots < 0, RoundToInteger(w.WindSpeedKnots * 1.852));
        unit = " Km/h";
        break;
    case S::ostWindSpeedKnots:
        unless(w.WindSpeedKnots < 0, whole(w.WindSpeedKnots));
        unit = " knots";
        break;
    case S::ostPressureMb:
        unless(w.PressureMillibars < 0, whole(w.PressureMillibars));
        unit = " Mb";
        break;
    case S::ostPressureHgIn:
        unless(w.PressureMillibars < 0, RoundToInteger(w.PressureMillibars * 0.02953));
        unit = " in Hg";
        break;
    default:
        return {};
    }
    return o.ShowUnits ? text + unit : text;
}

std::string WeatherIconName(int32_t CloudCode, int32_t WeatherCode) {
    static const int icons[6][14] = {
        {0, 0, 13, 14, 15, 25, 26, 27, 37, 38, 39, 49, 50, 51},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {3, 3, 7, 8, 9, 19, 20, 21, 31, 32, 33, 43, 44, 45},
        {4, 4, 10, 11, 12, 22, 23, 24, 34, 35, 36, 46, 47, 48},
        {5, 5, 13, 14, 15, 25, 26, 27, 37, 38, 39, 49, 50, 51},
        {6, 6, 16, 17, 18, 28, 29, 30, 40, 41, 42, 52, 53, 54},
    };
    if (CloudCode < 0 || CloudCode > 5 || WeatherCode < 0 || WeatherCode > 13) return "Question";
    int icon = icons[CloudCode][WeatherCode];
    return icon == 0 ? "Question" : std::to_string(icon);
}

std::string WindDirectionIconFile(const std::string& LocationID) {
    const std::string folder = GetImagesDir() + "Weather/";
    DB_WeatherObservation w;
    if (!GetLastWeatherObservation(LocationID, w) || w.WindDirectionDegrees < 0) return folder + "Question.png";
    if (int64_t(std::trunc(w.WindSpeedKnots)) == 0) return folder + "WindNone.png";
    int d = int(int64_t(std::trunc(w.WindDirectionDegrees)) % 360);
    const char* name = d <= 22 || d >= 338 ? "WindN"
                       : d <= 67           ? "WindNE"
                       : d <= 112          ? "WindE"
                       : d <= 158          ? "WindSE"
                       : d <= 202          ? "WindS"
                       : d <= 248          ? "WindSW"
                       : d <= 292          ? "WindW"
                                           : "WindNW";
    return folder + name + ".png";
}

std::vector<uint8_t> WeatherIconPicture(const std::string& LocationID, std::string& Extension) {
    const std::string folder = GetImagesDir() + "Weather/";
    std::string path = folder + "Question.png";
    DB_WeatherObservation w;
    if (GetLastWeatherObservation(LocationID, w)) {
        std::string custom = ReadWeatherCustomImages();
        custom.erase(std::remove(custom.begin(), custom.end(), '.'), custom.end());
        if (!custom.empty()) {
            std::string candidate =
                folder + WeatherIconName(CloudConditionsToDB(w.CloudConditions), WeatherConditionsToDB(w.WeatherConditions)) +
                "." + custom;
            if (IsValidImageExtension(custom) && FileExists(candidate)) path = candidate;
        } else if (!w.WeatherImage.empty() && IsValidImageExtension(w.WeatherImageType)) {
            Extension = w.WeatherImageType;
            return w.WeatherImage;
        }
    }
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) {
        LogMissingPicture(path);
        Extension.clear();
        return {};
    }
    std::string folderPart, name;
    SplitFileName(path, folderPart, name, Extension);
    Extension.erase(0, Extension.find_first_not_of('.'));
    return bytes;
}

void DrawTextLabel(TCanvas& c, const DB_PlanObject& o) {
    c.SetFont(objectFont(o));
    std::string text;
    bool centre = false;
    switch (o.ObjectType) {
    case T::otTextLabel:
        text = o.Text;
        break;
    case T::otWeatherLabel:
        text = WeatherValueText(o);
        centre = true;
        break;
    case T::otDateTimeLabel: {
        UseEnglishDayAndMonthNames();
        std::string format = PlanObjectParameter(o, "DateTimeFormat");
        text = FormatDateTime(format.empty() ? "hh:nn" : format, DataNowLocal());
        if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
        break;
    }
    default:
        return;
    }
    c.TextRect(0, 0, c.Width(), c.Height(), text, centre);
}

void DrawTemperatureLabel(TCanvas& c, const DB_PlanObject& o) {
    drawPlate(c);
    const int H = c.Height();
    double m = GetEndpointValueDouble(o.EndpointID, V::evtMeasuredTemperatureC);
    const bool fahrenheit = isFahrenheit(o);
    if (fahrenheit) {
        drawTemperatureNumber(c, std::to_string(RoundToInteger(toFahrenheit(m))), true);
        return;
    }
    int64_t halves = RoundToInteger(2 * m);  // to half degrees
    std::string number = (halves < 0 ? "-" : "") + std::to_string(std::abs(halves) / 2);
    int end = drawTemperatureNumber(c, number, false);
    FitFontHeight(c, part(0.5, H));
    c.TextOut(end, part(0.45, H), std::abs(halves) % 2 ? "5" : "0");
}

void DrawHumidityLabel(TCanvas& c, const DB_PlanObject& o) {
    drawPlate(c);
    const int H = c.Height(), W = c.Width();
    std::string number =
        std::to_string(RoundToInteger(GetEndpointValueDouble(o.EndpointID, V::evtHumidityPercentage)));
    FitFontHeight(c, part(1.2, H));
    int numberWidth = c.TextWidth(number);
    TFontSpec big = c.Font();
    FitFontHeight(c, part(0.5, H));
    int x = (W - numberWidth - c.TextWidth("%")) / 2;
    c.TextOut(x + numberWidth, part(0.1, H), "%");
    c.SetFont(big);
    c.TextOut(x, part(-0.07, H), number);
}

void DrawThermostatLabel(TCanvas& c, const DB_PlanObject& o) {
    drawPlate(c);
    const int H = c.Height(), W = c.Width();
    const bool fahrenheit = isFahrenheit(o);
    const std::string unit = std::string(Degree) + (fahrenheit ? "F" : "C");
    double measured = GetEndpointValueDouble(o.EndpointID, V::evtMeasuredTemperatureC);
    double setPoint = GetEndpointValueDouble(o.EndpointID, V::evtThermostatDesiredTempC);
    int64_t mode = GetEndpointValueInteger(o.EndpointID, V::evtThermostatMode);
    int64_t fanMode = GetEndpointValueInteger(o.EndpointID, V::evtThermostatFanMode);
    if (fahrenheit) measured = toFahrenheit(measured), setPoint = toFahrenheit(setPoint);

    // Without what the model supports (an unknown endpoint, no extension yet) the label shows the
    // measured temperature and the mode only.
    TThermostatHelperData thermostat;
    if (std::optional<DB_Endpoint> endpoint = FindCachedEndpoint(o.EndpointID)) {
        try {
            DB_Device device = GetDevice(endpoint->DeviceID);
            thermostat = DeviceControlBridge().FindThermostatExtension(device.DeviceModel).ThermostatData(
                *endpoint, GetEndpointValues());
        } catch (const Exception&) {
            thermostat = {};
        }
    }

    drawTemperatureNumber(c, std::to_string(RoundToInteger(measured)), fahrenheit);
    static const char* modePictures[] = {"ThOff", "ThAuto", "ThHeat", "ThCool", "ThDry", "ThFan"};
    const bool knownMode = mode >= 0 && mode <= 5;
    drawPictureOnce(c, modePictures[knownMode ? mode : 0], 0.75 * W, 0.06 * H, 0.98 * W, 0.3 * H);
    if (!knownMode) return;

    const double r = part(0.97, W);
    if (thermostat.AllowedSetpoints[size_t(mode)].size() > 1) {
        setColor(c, {230, 230, 230});
        FitFontHeight(c, part(0.15, H));
        int unitWidth = c.TextWidth(unit);
        c.TextOut(r - unitWidth, part(0.36, H), unit);
        FitFontHeight(c, part(0.3, H));
        std::string value = std::to_string(RoundToInteger(setPoint));
        c.TextOut(r - unitWidth - c.TextWidth(value), part(0.33, H), value);
        int gap = c.TextWidth("I99");
        FitFontHeight(c, part(0.17, H));
        c.TextOut(r - unitWidth - gap - c.TextWidth("Set point"), part(0.4, H), "Set point");
        setColor(c, White);
    }
    if (thermostat.FanModes[size_t(mode)].Count() > 1) {
        const char* picture = fanMode == 2 ? "Fan1" : fanMode == 3 ? "Fan2" : fanMode == 4 ? "Fan3" : "FanAuto";
        if (fanMode < 2 || fanMode > 4) {
            FitFontHeight(c, part(0.2, H));
            c.TextOut(part(0.74, W), part(0.68, H), "Auto");
        }
        drawPictureOnce(c, picture, 0.62 * W, 0.66 * H, r, 0.9 * H);
    }
}

TLabelPicture DrawLabelPicture(const DB_PlanObject& o, bool IsNew) {
    TLabelPicture result;
    switch (o.ObjectType) {
    case T::otTemperatureSensorLabel:
    case T::otHumiditySensorLabel:
    case T::otThermostatLabel: {
        const int height = IsNew ? 100 : std::max(o.Height, 20);
        const double ratio = o.ObjectType == T::otThermostatLabel ? 2.9 : 2;
        const int64_t width = RoundToInteger(height * ratio);
        CheckPictureSize(width, height);
        TCanvas c(int(width), height, true);
        if (o.ObjectType == T::otTemperatureSensorLabel)
            DrawTemperatureLabel(c, o);
        else if (o.ObjectType == T::otHumiditySensorLabel)
            DrawHumidityLabel(c, o);
        else
            DrawThermostatLabel(c, o);
        result = {"png", c.EncodePNG(), int(width), height};
        break;
    }
    default: {
        CheckPictureSize(o.Width, o.Height);
        TCanvas c(o.Width, o.Height, false);
        c.FillRect(0, 0, o.Width, o.Height, Olive);
        DrawTextLabel(c, o);
        result = {"gif", c.EncodeTransparentGIF(), o.Width, o.Height};
        break;
    }
    }
    return result;
}

void RenderPlanObjectImages(DB_PlanObject& o, bool IsNew) {
    using S = PlanObjectSubType;
    switch (o.ObjectType) {
    case T::otImage:
    case T::otEmbeddedHTML:
    case T::otExtension:
    case T::otEndpoint:
    case T::otAlarmPartitionLabel:
        return;
    case T::otButton: {
        std::string skin = PlanObjectParameter(o, "Skin");
        std::vector<uint8_t> normal = BuildButtonImage(skin, o.Text, false);
        std::vector<uint8_t> hot = BuildButtonImage(skin, o.Text, true);
        SetPlanObjectImage(o.PlanObjectID, PlanObjectImageType::oitMouseOut, "gif", normal);
        SetPlanObjectImage(o.PlanObjectID, PlanObjectImageType::oitMouseOver, "gif", hot);
        // A GIF's logical screen size: bytes 6 to 9, little-endian.
        o.Width = normal[6] | normal[7] << 8;
        o.Height = normal[8] | normal[9] << 8;
        return;
    }
    default:
        break;
    }
    if (o.ObjectType == T::otWeatherLabel &&
        (o.ObjectSubType == S::ostWindDirectionIcon || o.ObjectSubType == S::ostWeatherIcon)) {
        const std::string location = PlanObjectParameter(o, "WeatherLocation");
        std::string extension;
        std::vector<uint8_t> picture;
        if (o.ObjectSubType == S::ostWindDirectionIcon) {
            std::string path = WindDirectionIconFile(location), folder, name;
            if (ReadFileBytes(path, picture)) {
                SplitFileName(path, folder, name, extension);
                extension.erase(0, extension.find_first_not_of('.'));
            } else {
                LogMissingPicture(path);
            }
        } else {
            picture = WeatherIconPicture(location, extension);
        }
        SetPlanObjectImage(o.PlanObjectID, PlanObjectImageType::oitMouseOut, extension, picture);
        return;
    }
    TLabelPicture picture = DrawLabelPicture(o, IsNew);
    SetPlanObjectImage(o.PlanObjectID, PlanObjectImageType::oitMouseOut, picture.Extension, picture.Content);
    if (picture.Extension == "png" || IsNew) {
        o.Width = picture.Width;
        o.Height = picture.Height;
    }
}

std::vector<uint8_t> BuildButtonImage(const std::string& Skin, const std::string& Text, bool Highlight) {
    TIniFile ini(skinFile(Skin, ".ini"));
    const std::string section = Highlight ? "HighlightFont" : "NormalFont";
    TFontSpec font;
    font.Name = ini.ReadString(section, "Name", "Tahoma");
    font.Height = PointsToPixels(ini.ReadInteger(section, "Size", 8));
    font.Color = RGBFromColorInt(ini.ReadInt64(section, "Color", 0));
    TFontStyles style = DBToFontStyles(ini.ReadString(section, "Style", ""));
    font.Bold = style.Contains(TFontStyle::fsBold);
    font.Italic = style.Contains(TFontStyle::fsItalic);
    font.Underline = style.Contains(TFontStyle::fsUnderline);
    font.StrikeOut = style.Contains(TFontStyle::fsStrikeOut);

    const std::string state = Highlight ? ".highlight.bmp" : ".normal.bmp";
    TBitmapData left = ReadBMP(readRequired(skinFile(Skin, ".left" + state)));
    TBitmapData center = ReadBMP(readRequired(skinFile(Skin, ".center" + state)));
    TBitmapData right = ReadBMP(readRequired(skinFile(Skin, ".right" + state)));

    // Measuring needs a canvas with the font; the real one follows once the size is known.
    int textWidth, textHeight;
    {
        TCanvas probe(1, 1, false);
        probe.SetFont(font);
        textWidth = probe.TextWidth(Text);
        textHeight = probe.TextHeight(Text);
    }
    const int64_t width = int64_t(left.Width) + textWidth + right.Width;
    const int height = std::max({left.Height, center.Height, right.Height});
    CheckPictureSize(width, height);
    TCanvas c(int(width), height, false);
    c.DrawBitmap(left, 0, 0, left.Width, left.Height);
    c.DrawBitmap(center, left.Width, 0, width - right.Width, height);
    c.DrawBitmap(right, width - right.Width, 0, width, right.Height);
    c.SetFont(font);
    c.TextOut(left.Width, (height - textHeight) / 2, Text);
    return c.EncodeTransparentGIF();
}

void GetPlanButtonImages(const std::string& Text, const std::string& ButtonSkin, std::string& Extension,
                         std::vector<uint8_t>& NormalImage, std::vector<uint8_t>& OverImage) {
    NormalImage = BuildButtonImage(ButtonSkin, Text, false);
    OverImage = BuildButtonImage(ButtonSkin, Text, true);
    Extension = "gif";
}

std::vector<uint8_t> RenderLightLevelGIF(int32_t Level) {
    Level = std::clamp(Level, 0, 255);
    TCanvas c(128, 128, false);
    c.FillRect(0, 0, 128, 128, Fuchsia);
    TRGB brush = BlendColors({255, 189, 5}, {10, 10, 10}, uint8_t(255 - Level));
    TRGB pen{75, 75, 77};
    c.RoundRect(0, 0, 128, 128, 128 / 5, 128 / 5, &brush, &pen, 2);
    TFontSpec f;
    f.Name = "Arial Narrow";
    f.Height = PointsToPixels(double(RoundToInteger(0.25 * 128)));
    f.Bold = true;
    f.Color = White;
    c.SetFont(f);
    std::string text = std::to_string(RoundToInteger(Level * 100.0 / 255)) + "%";
    c.TextOut((128 - c.TextWidth(text)) / 2, (128 - c.TextHeight(text)) / 2, text);
    return c.EncodeTransparentGIF();
}

}  // namespace nc::data
