#pragma once
// The pictures of plan objects, drawn on the server: buttons from skin bitmaps, text, weather and
// date-time labels as transparent GIFs, weather icons, thermostat, temperature and humidity labels as
// transparent PNGs, and the light-level picture of light sensors. Everything is drawn in memory.
// Skins and icons are installation files under Images/; a missing icon or mode picture draws nothing
// and is logged once.
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"
#include "platform/Graphics.h"

namespace nc::data {

// Draws the object's pictures and stores them with SetPlanObjectImage; Width and Height take the
// picture's size where the object's kind says so.
void RenderPlanObjectImages(DB_PlanObject& Object, bool IsNew);

// The main picture of a drawn object (not buttons or weather icons), without storing it.
struct TLabelPicture {
    std::string Extension;
    std::vector<uint8_t> Content;
    int Width = 0, Height = 0;
};
TLabelPicture DrawLabelPicture(const DB_PlanObject& Object, bool IsNew);
// The same, drawn on the caller's canvas (tests look at what was drawn).
void DrawTextLabel(TCanvas& Canvas, const DB_PlanObject& Object);
void DrawTemperatureLabel(TCanvas& Canvas, const DB_PlanObject& Object);
void DrawHumidityLabel(TCanvas& Canvas, const DB_PlanObject& Object);
void DrawThermostatLabel(TCanvas& Canvas, const DB_PlanObject& Object);

void GetPlanButtonImages(const std::string& Text, const std::string& ButtonSkin, std::string& Extension,
                         std::vector<uint8_t>& NormalImage, std::vector<uint8_t>& OverImage);
// A GIF: the skin's left, stretched center and right bitmaps with the text over them.
std::vector<uint8_t> BuildButtonImage(const std::string& Skin, const std::string& Text, bool Highlight);

// A 128 × 128 GIF: a rounded square from dark grey (0) to amber (255) with the level in percent.
std::vector<uint8_t> RenderLightLevelGIF(int32_t Level);
// Per channel Color2 × Weight / 255 + Color1 × (255 − Weight) / 255.
TRGB BlendColors(TRGB Color1, TRGB Color2, uint8_t Weight);
// Sets the canvas font's height to the first from 10 upward (at most 1000) at which "0" is at least
// Target pixels high, and returns it.
int FitFontHeight(TCanvas& Canvas, int Target);

// The weather value text of a label subtype; "?" without an observation or a valid value.
std::string WeatherValueText(const DB_PlanObject& Object);
// "Question" or the number of the icon for the conditions.
std::string WeatherIconName(int32_t CloudCode, int32_t WeatherCode);
// Images/Weather/<name>.png for the location's wind; Question.png without a usable observation.
std::string WindDirectionIconFile(const std::string& LocationID);
// The weather icon of the location: a custom picture, the picture stored with the observation, or
// Images/Weather/Question.png. Empty Extension when there is none.
std::vector<uint8_t> WeatherIconPicture(const std::string& LocationID, std::string& Extension);

// Sets the program's day and month names to the English ones.
void UseEnglishDayAndMonthNames();

// Logs "Picture file "…" is missing" once per path.
void LogMissingPicture(const std::string& Path);

}  // namespace nc::data
