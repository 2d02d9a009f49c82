/*
 * Produces the pictures of plan objects: buttons put together from skin bitmaps and a text,
 * weather icons taken from files or from the observation, and labels drawn from current values.
 * RenderPlanObjectImages chooses the way by object type, stores the result with SetPlanObjectImage
 * and may adjust the size in the record it was given. For labels, LabelValues first collects what
 * is to be shown and DrawLabelPicture then sizes the canvas and draws it. Which thermostat details
 * appear depends on a source kept in the data layer, which a TThermostatChoicesConnection installs
 * and later gives back. A missing label or weather picture is logged, while a missing skin bitmap
 * raises.
 */
#include "dbserver/data/PlanGraphics.h"

#include <utility>

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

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
// U+00BA, the masculine ordinal sign, not the degree sign U+00B0; text comparisons have to use the
// same character.
constexpr const char* Ordinal = "\u00BA";

// Kept as a part of the data layer, so the source belongs to that layer and not to the process.
struct TThermostatChoicesPart final : TDataPart {
    TThermostatChoicesSource Source;
};

TThermostatChoicesSource& thermostatChoicesSource() { return DataLayer().Part<TThermostatChoicesPart>().Source; }

TFontSpec objectFont(const DB_PlanObject& o) {
    TFontSpec f;
    // An empty name falls back to Tahoma, and a size of zero or less to 8 points.
    f.Name = o.Font.Name.empty() ? "Tahoma" : o.Font.Name;
    f.Height = PointsToPixels(o.Font.Size > 0 ? o.Font.Size : 8);
    f.Bold = o.Font.Style.Contains(TFontStyle::fsBold);
    f.Italic = o.Font.Style.Contains(TFontStyle::fsItalic);
    f.Underline = o.Font.Style.Contains(TFontStyle::fsUnderline);
    f.StrikeOut = o.Font.Style.Contains(TFontStyle::fsStrikeOut);
    f.Color = RGBFromColorInt(o.Font.Color);
    return f;
}

// The picture file of that name: vector pictures come as SVG, and a PNG of the same name serves
// too. Empty, and logged, when there is neither.
std::string pictureFile(const std::string& baseName) {
    for (const char* ext : {".svg", ".png"}) {
        std::string path = GetImagesDir() + baseName + ext;
        if (FileExists(path)) return path;
    }
    // Only the SVG path is logged, although the PNG was looked for as well.
    LogMissingPicture(GetImagesDir() + baseName + ".svg");
    return {};
}

// What the thermostat's model offers; without the endpoint, the model's extension or a source,
// nothing, and the label shows the measured temperature and the mode only.
TThermostatChoices thermostatChoices(int32_t endpointID) {
    const TThermostatChoicesSource& source = thermostatChoicesSource();
    if (!source) return {};
    std::optional<DB_Endpoint> endpoint = FindCachedEndpoint(endpointID);
    if (!endpoint) return {};
    try {
        return source(*endpoint, GetDevice(endpoint->DeviceID));
    } catch (const Exception&) {
        // A failing source or device lookup must not stop the label from being drawn, so it counts
        // as no choices.
        return {};
    }
}

// For files a button cannot do without: raises instead of logging and going on as the weather
// pictures do.
std::vector<uint8_t> readRequired(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) throw Exception(fmt::sprintf("Cannot open file \"%s\"", path));
    return bytes;
}

std::string skinFile(const std::string& skin, const std::string& suffix) {
    std::string path;
    // The skin name comes from the object's parameters, so the whole file name must be a plain one
    // and resolve below the Buttons folder before a file is opened.
    if (!IsPlainFileName(skin + suffix) || !ResolveUnder(GetImagesDir() + "Buttons", skin + suffix, path))
        throw Exception(fmt::sprintf("Invalid button skin \"%s\"", skin));
    return path;
}

}  // namespace

void LogMissingPicture(const std::string& Path) {
    static std::set<std::string> logged;
    // insert reports true only for a path not seen before, so each path is logged once per
    // process, however often the plan is drawn.
    if (logged.insert(Path).second) WriteLogLine(fmt::sprintf("DBServer: Picture file \"%s\" is missing", Path));
}

void UseEnglishDayAndMonthNames() {
    // A reference to the shared settings: the English names stay in force after the return, also
    // for other code that formats dates with them.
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
    // Cuts toward zero and does not round: 21.9 gives 21, and -0.7 gives 0.
    auto whole = [](double v) { return int64_t(std::trunc(v)); };
    std::string text = "?", unit;
    // Sets the text only when there is an observation and the value is known; otherwise "?" stays.
    // The arguments are computed before the call even without an observation, and are then
    // ignored.
    auto unless = [&](bool bad, int64_t value) {
        if (have && !bad) text = std::to_string(value);
    };
    switch (o.ObjectSubType) {
    case S::ostTemperatureC:
        // A whole part of 999 marks an unknown temperature; the other values use a negative number
        // for that, which a temperature cannot.
        unless(whole(w.TemperatureCelsius) == 999, whole(w.TemperatureCelsius));
        unit = std::string(" ") + Ordinal + "C";
        break;
    case S::ostTemperatureF:
        // Converts the Celsius value already cut to a whole number, so both units agree on the
        // plan: 21.9 becomes 21, 37.8 rounds to 38, and the result is 70, where 21.9 itself would
        // give 71.
        unless(whole(w.TemperatureCelsius) == 999, RoundToInteger(double(whole(w.TemperatureCelsius)) * 1.8) + 32);
        unit = std::string(" ") + Ordinal + "F";
        break;
    case S::ostHumidity:
        unless(w.HumidityPercentage < 0, whole(w.HumidityPercentage));
        unit = "%";
        break;
    case S::ostWindDirection:
        // The remainder turns 360 into 0, so north has one spelling.
        unless(w.WindDirectionDegrees < 0, whole(w.WindDirectionDegrees) % 360);
        unit = std::string(" ") + Ordinal;
        break;
    case S::ostWindSpeedKmH:
        // 10 knots give 18.52 and show as 19.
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
        // Rounded to whole inches: 1013 millibars give 29.91 and show as 30.
        unless(w.PressureMillibars < 0, RoundToInteger(w.PressureMillibars * 0.02953));
        unit = " in Hg";
        break;
    default:
        // A subtype without a text gives an empty string, not "?", and no unit.
        return {};
    }
    return o.ShowUnits ? text + unit : text;
}

std::string WeatherIconName(int32_t CloudCode, int32_t WeatherCode) {
    // The row is the cloud code, the column the weather code, and 0 means there is no picture.
    // Cloud code 3 with weather code 2 gives "10"; cloud code 1 gives "1" whatever the weather
    // code.
    static const int icons[6][14] = {
        {0, 0, 13, 14, 15, 25, 26, 27, 37, 38, 39, 49, 50, 51},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {3, 3, 7, 8, 9, 19, 20, 21, 31, 32, 33, 43, 44, 45},
        {4, 4, 10, 11, 12, 22, 23, 24, 34, 35, 36, 46, 47, 48},
        {5, 5, 13, 14, 15, 25, 26, 27, 37, 38, 39, 49, 50, 51},
        {6, 6, 16, 17, 18, 28, 29, 30, 40, 41, 42, 52, 53, 54},
    };
    // Keeps codes outside the table from indexing it; a new code needs both a wider table and a
    // wider range here.
    if (CloudCode < 0 || CloudCode > 5 || WeatherCode < 0 || WeatherCode > 13) return "Question";
    int icon = icons[CloudCode][WeatherCode];
    return icon == 0 ? "Question" : std::to_string(icon);
}

std::string WindDirectionIconFile(const std::string& LocationID) {
    const std::string folder = GetImagesDir() + "Weather/";
    DB_WeatherObservation w;
    if (!GetLastWeatherObservation(LocationID, w) || w.WindDirectionDegrees < 0) return folder + "Question.png";
    // Less than one whole knot counts as calm. The direction is tested before this, so an unknown
    // direction shows the question mark even without wind.
    if (int64_t(std::trunc(w.WindSpeedKnots)) == 0) return folder + "WindNone.png";
    int d = int(int64_t(std::trunc(w.WindDirectionDegrees)) % 360);
    // The tests run in order, so each needs only its upper bound. North takes both ends of the
    // circle, 338 to 359 and 0 to 22; 337.9 was cut to 337 and falls through to WindNW.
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
        // The setting may be written "png" or ".png"; the dot is added again when the file name is
        // built.
        custom.erase(std::remove(custom.begin(), custom.end(), '.'), custom.end());
        if (!custom.empty()) {
            std::string candidate =
                folder + WeatherIconName(CloudConditionsToDB(w.CloudConditions), WeatherConditionsToDB(w.WeatherConditions)) +
                "." + custom;
            // With a custom image type set, a missing file leads to Question.png and not to the
            // observation's own image, which is considered only when the setting is empty.
            if (IsValidImageExtension(custom) && FileExists(candidate)) path = candidate;
        } else if (!w.WeatherImage.empty() && IsValidImageExtension(w.WeatherImageType)) {
            Extension = w.WeatherImageType;
            return w.WeatherImage;
        }
    }
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) {
        LogMissingPicture(path);
        // Reached when the chosen file cannot be read: the caller gets no bytes and an empty
        // extension, not an exception.
        Extension.clear();
        return {};
    }
    std::string folderPart, name;
    SplitFileName(path, folderPart, name, Extension);
    // Drops the leading dot, so that the extension has the form "png", as the callers store it.
    Extension.erase(0, Extension.find_first_not_of('.'));
    return bytes;
}

// Takes over the source in force until now and keeps it for the destructor. Nested connections
// must therefore end in the reverse order of their creation.
TThermostatChoicesConnection::TThermostatChoicesConnection(TThermostatChoicesSource Source)
    : previous_(std::exchange(thermostatChoicesSource(), std::move(Source))) {}

TThermostatChoicesConnection::~TThermostatChoicesConnection() {
    // The layer may be gone before the connection; then there is nothing to restore, and no layer
    // should be created for it.
    if (TDataLayer* layer = FindDataLayer()) layer->Part<TThermostatChoicesPart>().Source = std::move(previous_);
}

TLabelValues LabelValues(const DB_PlanObject& o) {
    TLabelValues v;
    v.Type = o.ObjectType;
    // Only "F", in either case, selects Fahrenheit; a missing or different parameter leaves
    // Celsius.
    v.Fahrenheit = SameText(PlanObjectParameter(o, "TemperatureUnit"), "F");
    switch (o.ObjectType) {
    case T::otTextLabel:
        v.Font = objectFont(o);
        v.Text = o.Text;
        break;
    case T::otWeatherLabel:
        v.Font = objectFont(o);
        v.Text = WeatherValueText(o);
        v.Centre = true;
        break;
    case T::otDateTimeLabel: {
        v.Font = objectFont(o);
        // Has to come before FormatDateTime, which takes the day and month names from the shared
        // settings.
        UseEnglishDayAndMonthNames();
        std::string format = PlanObjectParameter(o, "DateTimeFormat");
        v.Text = FormatDateTime(format.empty() ? "hh:nn" : format, DataNowLocal());
        // toupper is undefined for negative values other than EOF, and char may be signed, hence
        // the cast.
        if (!v.Text.empty()) v.Text[0] = char(std::toupper(static_cast<unsigned char>(v.Text[0])));
        break;
    }
    case T::otTemperatureSensorLabel:
        v.Temperature = GetEndpointValueDouble(o.EndpointID, V::evtMeasuredTemperatureC);
        break;
    case T::otHumiditySensorLabel:
        v.Humidity = GetEndpointValueDouble(o.EndpointID, V::evtHumidityPercentage);
        break;
    case T::otThermostatLabel: {
        v.Temperature = GetEndpointValueDouble(o.EndpointID, V::evtMeasuredTemperatureC);
        v.SetPoint = GetEndpointValueDouble(o.EndpointID, V::evtThermostatDesiredTempC);
        v.Mode = GetEndpointValueInteger(o.EndpointID, V::evtThermostatMode);
        v.FanMode = GetEndpointValueInteger(o.EndpointID, V::evtThermostatFanMode);
        v.ModePicture = pictureFile(ThermostatModePictureName(v.Mode));
        // The mode indexes the arrays of choices below; for a value outside 0 to 5 the model is
        // not asked.
        if (v.Mode >= 0 && v.Mode <= 5) {
            const TThermostatChoices choices = thermostatChoices(o.EndpointID);
            // A single possible value is no choice: a count of 1 hides the set point, 2 shows it.
            // The fan mode follows the same rule.
            v.ShowSetPoint = choices.SetPoints[size_t(v.Mode)] > 1;
            v.ShowFanMode = choices.FanModes[size_t(v.Mode)] > 1;
        }
        // Looked up only when shown, so a thermostat without a fan choice does not log a missing
        // picture.
        if (v.ShowFanMode) v.FanPicture = pictureFile(FanModePictureName(v.FanMode));
        break;
    }
    default:
        break;
    }
    return v;
}

TLabelPicture DrawLabelPicture(const DB_PlanObject& o, bool IsNew) {
    const TLabelValues values = LabelValues(o);
    auto draw = [&](TCanvas& c) {
        for (const std::string& path : Draw(c, values)) LogMissingPicture(path);
    };
    switch (o.ObjectType) {
    case T::otTemperatureSensorLabel:
    case T::otHumiditySensorLabel:
    case T::otThermostatLabel: {
        // The stored width is ignored for these labels; it follows from the height. A new
        // thermostat label is 290 by 100 and a new sensor label 200 by 100; a stored height of 12
        // is raised to 20, which makes a sensor label 40 wide.
        const int height = IsNew ? 100 : std::max(o.Height, 20);
        const double ratio = o.ObjectType == T::otThermostatLabel ? 2.9 : 2;
        const int64_t width = RoundToInteger(height * ratio);
        // Checked while the width is still 64 bits wide, before it is narrowed to int and a canvas
        // is allocated.
        CheckPictureSize(width, height);
        TCanvas c(int(width), height, true);
        draw(c);
        return {"png", c.EncodePNG(), int(width), height};
    }
    default: {
        CheckPictureSize(o.Width, o.Height);
        TCanvas c(o.Width, o.Height, false);
        // The GIF labels get this colour as their ground before drawing; the PNG labels above are
        // drawn without it.
        c.FillRect(0, 0, o.Width, o.Height, Olive);
        draw(c);
        return {"gif", c.EncodeTransparentGIF(), o.Width, o.Height};
    }
    }
}

// Changes the size in the record passed in but does not store it; that is left to the caller. A
// failing draw or skin raises before a picture is set.
void RenderPlanObjectImages(DB_PlanObject& o, bool IsNew) {
    using S = PlanObjectSubType;
    switch (o.ObjectType) {
    case T::otImage:
    case T::otEmbeddedHTML:
    case T::otExtension:
    case T::otEndpoint:
    case T::otAlarmPartitionLabel:
        // These types get no picture here, and one already stored stays as it is.
        return;
    case T::otButton: {
        std::string skin = PlanObjectParameter(o, "Skin");
        // Both states are built before either is stored, so a skin that lacks a file cannot leave
        // a new normal picture beside an old highlighted one.
        std::vector<uint8_t> normal = BuildButtonImage(skin, o.Text, false);
        std::vector<uint8_t> hot = BuildButtonImage(skin, o.Text, true);
        SetPlanObjectImage(o.PlanObjectID, PlanObjectImageType::oitMouseOut, "gif", normal);
        SetPlanObjectImage(o.PlanObjectID, PlanObjectImageType::oitMouseOver, "gif", hot);
        // A GIF's logical screen size: bytes 6 to 9, little-endian.
        o.Width = normal[6] | normal[7] << 8;
        // Bytes 44 and 1 make 44 + 256 = 300. The size is that of the normal picture; the
        // highlighted one may differ when its font does.
        o.Height = normal[8] | normal[9] << 8;
        return;
    }
    default:
        break;
    }
    // These two subtypes show a picture file or the observation's image instead of drawn text, and
    // the object keeps its size.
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
        // Also reached when no file could be read; the image is then set with empty content and an
        // empty extension.
        SetPlanObjectImage(o.PlanObjectID, PlanObjectImageType::oitMouseOut, extension, picture);
        return;
    }
    TLabelPicture picture = DrawLabelPicture(o, IsNew);
    SetPlanObjectImage(o.PlanObjectID, PlanObjectImageType::oitMouseOut, picture.Extension, picture.Content);
    // Matters for the PNG labels, whose size was derived while drawing; a GIF was drawn at the
    // object's own size, so the assignment changes nothing there.
    if (picture.Extension == "png" || IsNew) {
        o.Width = picture.Width;
        o.Height = picture.Height;
    }
}

std::vector<uint8_t> BuildButtonImage(const std::string& Skin, const std::string& Text, bool Highlight) {
    TIniFile ini(skinFile(Skin, ".ini"));
    // Each state has its own font section; a missing entry falls back to Tahoma, 8 points, colour
    // 0 and no style.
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
    // Summed in 64 bits so that a very long text is refused by CheckPictureSize instead of
    // overflowing int.
    const int64_t width = int64_t(left.Width) + textWidth + right.Width;
    const int height = std::max({left.Height, center.Height, right.Height});
    CheckPictureSize(width, height);
    TCanvas c(int(width), height, false);
    c.DrawBitmap(left, 0, 0, left.Width, left.Height);
    // The middle piece spans whatever the text needs: with sides of 10 and a text 60 wide, the
    // button is 80 wide and this piece covers 10 to 70. The side pieces keep their own size.
    c.DrawBitmap(center, left.Width, 0, width - right.Width, height);
    c.DrawBitmap(right, width - right.Width, 0, width, right.Height);
    c.SetFont(font);
    // Starts right after the left piece and is centred vertically: a height of 30 and a text 14
    // high give an offset of 8. The text does not enlarge the height, which comes from the bitmaps
    // alone.
    c.TextOut(left.Width, (height - textHeight) / 2, Text);
    return c.EncodeTransparentGIF();
}

void GetPlanButtonImages(const std::string& Text, const std::string& ButtonSkin, std::string& Extension,
                         std::vector<uint8_t>& NormalImage, std::vector<uint8_t>& OverImage) {
    // Returns both states to the caller without storing them, unlike the button case of
    // RenderPlanObjectImages.
    NormalImage = BuildButtonImage(ButtonSkin, Text, false);
    OverImage = BuildButtonImage(ButtonSkin, Text, true);
    Extension = "gif";
}

}  // namespace nc::data
