#pragma once
// The weather store: the list of weather stations to choose from, the stations in use, and the one
// latest observation per station, which weather labels on the plans show. Observations older than
// three hours are purged.
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc::data {

std::vector<std::string> GetWeatherLocationCountries();
// Raises "Cannot find a weather location with the given ID.".
DB_WeatherLocation GetWeatherLocation(const std::string& LocationID);
std::vector<DB_WeatherLocation> GetWeatherLocations(const std::string& Country);
std::vector<std::string> GetActiveWeatherLocations();
// False with an empty record when the location has no observation.
bool GetLastWeatherObservation(const std::string& LocationID, DB_WeatherObservation& LastObservation);
// Replaces the location's observation unless the stored one is as new or newer (then false); redraws
// the location's weather labels.
bool StoreLastWeatherObservation(const DB_WeatherObservation& LastObservation);
// Deletes observations older than three hours (by the data clock) and redraws their labels.
void PurgeOldWeatherData();
void ClearWeatherLocationList();
void AddToWeatherLocationList(const std::vector<DB_WeatherLocation>& WeatherLocations);

}  // namespace nc::data
