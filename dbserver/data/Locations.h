#pragma once
// The country, region and city pick lists (compiled in; GeoNames data). Names compare without regard
// to ASCII case.
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc::data {

// Every country name, in table order (by ISO code).
std::vector<std::string> GetLocationCountries();
// The regions of the country, in table order; empty for an unknown country.
std::vector<std::string> GetLocationRegions(const std::string& LocationCountry);
// The cities of the country's region, in table order, with Country and Region as the caller gave them;
// empty for an unknown country or region.
std::vector<DB_Location_City> GetLocationCities(const std::string& LocationCountry, const std::string& LocationRegion);

}  // namespace nc::data
