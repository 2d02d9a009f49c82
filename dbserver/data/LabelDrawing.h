#pragma once
// The labels of plan objects drawn from what they show: a values record, which the data layer fills
// from the database (PlanGraphics.h, LabelValues), and a canvas. Nothing here reads the database or
// asks the device layer, so a label can be drawn, and tested, from a record alone. Also the
// light-level picture and the drawing helpers the button pictures share. Main thread (the font
// heights are remembered per font).
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"
#include "platform/Graphics.h"

namespace nc::data {

struct TLabelValues {
    PlanObjectType Type = PlanObjectType::otTextLabel;
    // Text, weather and date-time labels: the text word-wrapped in the object's font, weather
    // values centred. Other types but the three below draw nothing.
    TFontSpec Font;
    std::string Text;
    bool Centre = false;
    // Temperature, humidity and thermostat labels: the values as stored (°C, %), shown in whole °F
    // when Fahrenheit.
    bool Fahrenheit = false;
    double Temperature = 0, Humidity = 0, SetPoint = 0;
    int64_t Mode = 0, FanMode = 0;
    // Whether the thermostat's model offers a choice of set points and of fan modes in its mode.
    bool ShowSetPoint = false, ShowFanMode = false;
    // Picture files (SVG or PNG) of the mode and of the fan mode; empty: none to draw.
    std::string ModePicture, FanPicture;
};

// Draws the label on a canvas of the label's size; returns the pictures it could not read.
std::vector<std::string> Draw(TCanvas& Canvas, const TLabelValues& Values);

// The pictures' names without folder and extension: by thermostat mode (ThOff for a mode outside
// 0 to 5) and by fan mode (FanAuto for any but 2 to 4).
std::string ThermostatModePictureName(int64_t Mode);
std::string FanModePictureName(int64_t FanMode);

// A 128 × 128 GIF: a rounded square from dark grey (0) to amber (255) with the level in percent.
std::vector<uint8_t> RenderLightLevelGIF(int32_t Level);
// Per channel Color2 × Weight / 255 + Color1 × (255 − Weight) / 255.
TRGB BlendColors(TRGB Color1, TRGB Color2, uint8_t Weight);
// Sets the canvas font's height to the first from 10 upward (at most 1000) at which "0" is at least
// Target pixels high, and returns it.
int FitFontHeight(TCanvas& Canvas, int Target);

}  // namespace nc::data
