#pragma once
// The records of the maker's cloud services as the upload program exchanges them: the entities it
// sends to the cloud upload service, what the cloud mobile API answers, and the failure the cloud
// reports. Plain values; no thread owns them.
#include <cstdint>
#include <string>
#include <utility>

#include "foundation/JsonFwd.h"
#include "foundation/KVXWServices.h"

namespace nc {

struct EntityDevice {
    int32_t DeviceID = 0;
    std::string Description;
    int32_t Technology = 0;
    std::string Model;
    bool Online = false;
    friend bool operator==(const EntityDevice&, const EntityDevice&) = default;
};

struct EntityEndpoint {
    int32_t EndpointID = 0;
    std::string Description;
    int32_t DeviceID = 0;
    int32_t EndpointType = 0;
    int32_t MeteringCategory = 0;
    friend bool operator==(const EntityEndpoint&, const EntityEndpoint&) = default;
};

struct EntitySettings {
    std::string CurrencySymbol;
    double EnergyCostkWh = 0;
    double EnergyCostDailyTarget = 0;
    friend bool operator==(const EntitySettings&, const EntitySettings&) = default;
};

struct NGUser {
    std::string UserEmail;
    std::string UserName;
    std::string PasswordHash;  // the stored password form (HashPassword)
    friend bool operator==(const NGUser&, const NGUser&) = default;
};

struct NGHome {
    std::string PublisherKey;
    std::string Version;
    std::string Description;
    std::string OwnerName;
    bool IsOwner = false;
    bool IsOnline = false;
    bool IsDefault = false;
    friend bool operator==(const NGHome&, const NGHome&) = default;
};

struct ACTransaction {
    int32_t TransactionID = 0;
    int32_t EndpointID = 0;
    int32_t AccessType = 0;
    int32_t AccessSubtype = 0;
    std::string UserID;
    std::string UserName;
    double LocalDateTime = 0;
    double UTCDateTime = 0;
    friend bool operator==(const ACTransaction&, const ACTransaction&) = default;
};

struct MeteringTransaction {
    int32_t TransactionID = 0;
    int32_t EndpointID = 0;
    double LocalDateTime = 0;
    double UTCDateTime = 0;
    int32_t UnitID = 0;
    double Value = 0;
    friend bool operator==(const MeteringTransaction&, const MeteringTransaction&) = default;
};

// The cloud's records from a JSON answer: members are read by name, and a missing one reads as
// empty, 0 or false.
NGUser Read_NGUser(const TJsonNode& node);
NGHome Read_NGHome(const TJsonNode& node);
ACTransaction Read_ACTransaction(const TJsonNode& node);
MeteringTransaction Read_MeteringTransaction(const TJsonNode& node);

// A failure the cloud itself reported (a SOAP fault or an error answer of the mobile API), told
// apart from the data service's own: only the cloud's refusal of an access token clears the stored
// one. Its class name is the one peers know.
class ECloudRemoteException : public ERemoteException {
public:
    explicit ECloudRemoteException(const ERemoteException& e)
        : ERemoteException(e.Method(), e.RemoteClassName(), e.FaultCode(), e.FaultString(), e.FaultData()) {}
};

// Runs one call of a cloud client, raising the far side's failures as ECloudRemoteException.
template <class F>
auto CloudCall(F&& call) -> decltype(call()) {
    try {
        return std::forward<F>(call)();
    } catch (const ECloudRemoteException&) {
        throw;
    } catch (const ERemoteException& e) {
        throw ECloudRemoteException(e);
    }
}

}  // namespace nc
