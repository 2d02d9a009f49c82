#pragma once
// The pictures of plan objects, drawn on the server: buttons from skin bitmaps, text, weather and
// date-time labels as transparent GIFs, weather icons, thermostat, temperature and humidity labels as
// transparent PNGs, and the light-level picture of light sensors. This side reads what a label shows
// (values, weather, the time, the thermostat's model) into a record that LabelDrawing.h draws, and
// stores the pictures. Skins and icons are installation files under Images/; a missing icon or mode
// picture draws nothing and is logged once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbserver/data/LabelDrawing.h"
#include "model/generated/Records.h"
#include "platform/Graphics.h"

namespace nc::data {

// Draws the object's pictures and stores them with SetPlanObjectImage; Width and Height take the
// picture's size where the object's kind says so.
void RenderPlanObjectImages(DB_PlanObject& Object, bool IsNew);

// What the object's label shows, read from the database: the record that Draw draws.
TLabelValues LabelValues(const DB_PlanObject& Object);

// How many set points and fan modes a thermostat's model offers in each mode (0 to 5). The device
// control bridge knows the models and lies above the data layer: the program connects it at start,
// and without it a thermostat label offers neither.
struct TThermostatChoices {
    std::array<size_t, 6> SetPoints{}, FanModes{};
};
using TThermostatChoicesSource = std::function<TThermostatChoices(const DB_Endpoint& Endpoint, const DB_Device& Device)>;
// Connects the source to the data layer's labels while it lives, and then puts back what was connected
// before (the program's main object holds one, tests make their own). The data layer outlives it.
class TThermostatChoicesConnection {
public:
    explicit TThermostatChoicesConnection(TThermostatChoicesSource Source);
    ~TThermostatChoicesConnection();
    TThermostatChoicesConnection(const TThermostatChoicesConnection&) = delete;
    TThermostatChoicesConnection& operator=(const TThermostatChoicesConnection&) = delete;

private:
    TThermostatChoicesSource previous_;
};

// The main picture of a drawn object (not buttons or weather icons), without storing it.
struct TLabelPicture {
    std::string Extension;
    std::vector<uint8_t> Content;
    int Width = 0, Height = 0;
};
TLabelPicture DrawLabelPicture(const DB_PlanObject& Object, bool IsNew);

void GetPlanButtonImages(const std::string& Text, const std::string& ButtonSkin, std::string& Extension,
                         std::vector<uint8_t>& NormalImage, std::vector<uint8_t>& OverImage);
// A GIF: the skin's left, stretched center and right bitmaps with the text over them.
std::vector<uint8_t> BuildButtonImage(const std::string& Skin, const std::string& Text, bool Highlight);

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
