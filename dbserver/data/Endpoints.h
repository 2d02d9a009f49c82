#pragma once
// The endpoints of the devices: their rows and parameters (read joined with their device), a cached
// list that reloads when the endpoints serial moves, their infrared codes, their two state pictures
// as files under Images/Endpoints, and the deletion of an endpoint with everything that refers to it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc::data {

// The cached list, by EndpointID.
std::vector<DB_Endpoint> GetEndpoints();
// The same, by Description without regard to case.
std::vector<DB_Endpoint> GetEndpointsOrderedByDescription();
// Read from the database; raises "Could not find an endpoint with the given ID.".
DB_Endpoint GetEndpoint(int32_t EndpointID);
// From the database, by Address.
std::vector<DB_Endpoint> GetDeviceEndpoints(int32_t DeviceID);
// Raises "Could not find an endpoint with the given address within the given device.".
DB_Endpoint GetDeviceEndpoint(int32_t DeviceID, const std::string& Address);
// The endpoints whose automatic switch-off time (UTC) has passed, in the order of the value cache.
std::vector<DB_Endpoint> GetEndpointsToTurnOff();
// Inserts (EndpointID 0: with default pictures and permissions) or updates the endpoint and replaces
// its parameters; the device must exist. Returns the EndpointID.
int32_t StoreEndpoint(const DB_Endpoint& Endpoint);
// Deletes the endpoint and everything that refers to it: permissions, plan objects, triggers, scene
// entries, alarms, parameters, values, IR codes, access-control rows, group items, metering samples
// and picture files.
void DeleteEndpoint(int32_t EndpointID);

// The picture's bytes (empty when its file is missing) and its extension.
std::vector<uint8_t> GetEndpointImage(int32_t EndpointID, EndpointImageType ImageType, std::string& Extension);
// Replaces the picture; the extension (leading dots dropped) must be 1 to 8 letters or digits.
void SetEndpointImage(int32_t EndpointID, EndpointImageType ImageType, const std::string& Extension,
                      const std::vector<uint8_t>& Content);
// SetEndpointImage, renewing the endpoints serial only when asked (light-sensor pictures do not).
void WriteEndpointImage(int32_t EndpointID, EndpointImageType ImageType, const std::string& Extension, bool RenewSerial,
                        const std::vector<uint8_t>& Content);

// Ordered by Description.
std::vector<DB_IRCode> GetEndpointIRCodes(int32_t EndpointID);
// Raises "Cannot find the given IR code".
DB_IRCode GetEndpointIRCode(int32_t EndpointID, int32_t Position);
// Replaces the code at its position (1 or more).
void StoreEndpointIRCode(int32_t EndpointID, const DB_IRCode& IRCode);
void DeleteEndpointIRCode(int32_t EndpointID, int32_t Position);

// The cached endpoint, when there is one.
std::optional<DB_Endpoint> FindCachedEndpoint(int32_t EndpointID);

// Picture file extensions: 1 to 8 ASCII letters or digits.
bool IsValidImageExtension(const std::string& Extension);
// "../Images/Endpoints/<EndpointID>.On.<Extension>" (or ".Off.").
std::string EndpointImageFileName(int32_t EndpointID, EndpointImageType ImageType, const std::string& Extension);

}  // namespace nc::data
