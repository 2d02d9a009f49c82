#pragma once
// The compiled pick lists of countries, regions and cities (generated at build time by
// tools/gen_locations.py). Texts are UTF-8 pieces of one shared text, named by offset and length.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nc::data {

struct TLocationText {
    uint32_t Offset;
    uint32_t Length;
};

struct TLocationCountry {
    char Code[3];
    TLocationText Name;
    uint32_t FirstRegion;
    uint32_t RegionCount;
};

struct TLocationRegion {
    uint32_t Country;  // index into the countries
    TLocationText Code;
    TLocationText Name;
    uint32_t FirstCity;  // the region's cities are consecutive rows
    uint32_t CityCount;
};

struct TLocationCity {
    TLocationText Name;
    double Latitude;
    double Longitude;
};

struct TLocationTable {
    const char* Text;
    const TLocationCountry* Countries;
    size_t CountryCount;
    const TLocationRegion* Regions;
    size_t RegionCount;
    const TLocationCity* Cities;
    size_t CityCount;

    std::string_view text(TLocationText t) const { return {Text + t.Offset, t.Length}; }
};

extern const TLocationTable LocationTable;

}  // namespace nc::data
