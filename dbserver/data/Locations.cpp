/*
 * Answers the country, region and city pick lists from the compiled table, going from a country to
 * its run of regions and from a region to its run of cities by first index and count. Names are
 * compared without regard to case, and an unknown name gives an empty list, not an error.
 */
#include "dbserver/data/Locations.h"

#include "dbserver/data/LocationTable.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

const TLocationTable& table() { return LocationTable; }

// The first country of that name.
const TLocationCountry* findCountry(const std::string& name) {
    const TLocationTable& t = table();
    for (size_t i = 0; i < t.CountryCount; ++i)
        if (SameText(t.text(t.Countries[i].Name), name)) return &t.Countries[i];
    return nullptr;
}

}  // namespace

std::vector<std::string> GetLocationCountries() {
    const TLocationTable& t = table();
    std::vector<std::string> names;
    names.reserve(t.CountryCount);
    for (size_t i = 0; i < t.CountryCount; ++i) names.emplace_back(t.text(t.Countries[i].Name));
    return names;
}

std::vector<std::string> GetLocationRegions(const std::string& LocationCountry) {
    std::vector<std::string> names;
    const TLocationTable& t = table();
    if (const TLocationCountry* c = findCountry(LocationCountry))
        for (uint32_t i = c->FirstRegion; i < c->FirstRegion + c->RegionCount; ++i)
            names.emplace_back(t.text(t.Regions[i].Name));
    return names;
}

std::vector<DB_Location_City> GetLocationCities(const std::string& LocationCountry, const std::string& LocationRegion) {
    std::vector<DB_Location_City> cities;
    const TLocationTable& t = table();
    const TLocationCountry* c = findCountry(LocationCountry);
    if (!c) return cities;
    for (uint32_t i = c->FirstRegion; i < c->FirstRegion + c->RegionCount; ++i) {
        const TLocationRegion& r = t.Regions[i];
        if (!SameText(t.text(r.Name), LocationRegion)) continue;
        cities.reserve(r.CityCount);
        for (uint32_t k = r.FirstCity; k < r.FirstCity + r.CityCount; ++k) {
            const TLocationCity& city = t.Cities[k];
            // Country and region are returned as the caller spelled them, which may differ in case
            // from the table.
            cities.push_back({LocationCountry, LocationRegion, std::string(t.text(city.Name)), city.Latitude,
                              city.Longitude});
        }
        // Only the first region of that name within the country counts, just as findCountry takes
        // the first country.
        break;
    }
    return cities;
}

}  // namespace nc::data
