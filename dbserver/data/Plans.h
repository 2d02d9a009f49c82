#pragma once
// Plans: their rows with the background picture, their objects with parameters and pictures (files
// under Images/Labels), an in-memory copy of every plan object, and the plan serials that tell
// clients what to reload (0 the list, PlanID the plan, 10000 + PlanID its objects, 20000 + PlanID its
// camera objects). Label pictures are redrawn when the values behind them change.
//
// The rest of the data layer reaches the plans through IPlanRoutines, for which tests give the data
// layer (DataLayer.h) a recording fake.
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc {

class IPlanRoutines {
public:
    virtual ~IPlanRoutines() = default;

    // Renews the objects serial of every plan with an object of that source endpoint.
    virtual void HitPlanUpdateForEndpoint(int32_t EndpointID) = 0;
    // Deletes the object, its parameters and its pictures; raises "Cannot find a plan object with the
    // given ID" for an unknown one.
    virtual void DeletePlanObject(int32_t PlanObjectID) = 0;
    // The light-level picture at Level (0 to 255) as the endpoint's on and off images.
    virtual void RefreshLightSensorImages(int32_t EndpointID, int32_t Level) = 0;
    virtual void RefreshTemperatureLabels(int32_t EndpointID) = 0;
    virtual void RefreshThermostatLabels(int32_t EndpointID) = 0;
    virtual void RefreshHumidityLabels(int32_t EndpointID) = 0;
    // Status: the partition state 0 to 4.
    virtual void RefreshPartitionLabels(int32_t EndpointID, int32_t Status) = 0;
};

// The data layer's routines.
IPlanRoutines& PlanRoutines();

namespace data {

class TBuiltInPlanRoutines final : public IPlanRoutines {
public:
    void HitPlanUpdateForEndpoint(int32_t EndpointID) override;
    void DeletePlanObject(int32_t PlanObjectID) override;
    void RefreshLightSensorImages(int32_t EndpointID, int32_t Level) override;
    void RefreshTemperatureLabels(int32_t EndpointID) override;
    void RefreshThermostatLabels(int32_t EndpointID) override;
    void RefreshHumidityLabels(int32_t EndpointID) override;
    void RefreshPartitionLabels(int32_t EndpointID, int32_t Status) override;
};

// "../Images/Labels/<PlanObjectID>_<image type code>.<Extension>".
std::string LabelImageFileName(int32_t PlanObjectID, int32_t ImageTypeCode, const std::string& Extension);

// Plans by name.
std::vector<DB_Plan> GetPlans();
// Raises "Plan ID "%d" does not exist".
DB_Plan GetPlan(int32_t PlanID);
// Inserts (PlanID 0) or updates; a set Default clears it on every other plan. A new plan whose ID
// would lie beyond the serial table's plan slots is refused. Returns the PlanID.
int32_t StorePlan(const DB_Plan& Plan);
// Deletes the plan, its objects and the objects elsewhere that jump to it; keeps one plan default.
void DeletePlan(int32_t PlanID);
// The background picture; empty with an empty Extension when there is none.
std::vector<uint8_t> GetPlanImage(int32_t PlanID, std::string& Extension);
// Empty Content or Extension removes the picture.
void SetPlanImage(int32_t PlanID, const std::string& Extension, const std::vector<uint8_t>& Content);

// From the in-memory copy, in its order.
std::vector<DB_PlanObject> GetPlanObjects(int32_t PlanID);
// Raises "Cannot find a plan object with the given ID".
DB_PlanObject GetPlanObject(int32_t PlanObjectID);
// Inserts (PlanObjectID 0) or updates, replaces the parameters and draws the object's pictures.
int32_t StorePlanObject(const DB_PlanObject& PlanObject);
void DeletePlanObject(int32_t PlanObjectID);
// The object's own picture of that kind, else (on and off pictures) its source endpoint's.
std::vector<uint8_t> GetPlanObjectImage(int32_t PlanObjectID, PlanObjectImageType ImageType, std::string& Extension);
// Empty Content or Extension removes the picture of that kind.
void SetPlanObjectImage(int32_t PlanObjectID, PlanObjectImageType ImageType, const std::string& Extension,
                        const std::vector<uint8_t>& Content);
// The plan, its objects and every picture they show, each distinct picture once.
DB_PlanWithObjects GetPlanWithObjects(int32_t PlanID);
// Names of the skins (Images/Buttons/*.ini) without extension.
std::vector<std::string> EnumeratePlanButtonSkins();

// Deletes the objects whose click or double click runs the item (a macro or scene being deleted).
void DeletePlanObjectsOfItem(PlanObjectActionType Action, int32_t ItemID);

void HitPlanUpdateForEndpoint(int32_t EndpointID);
void RefreshLightSensorImages(int32_t EndpointID, int32_t Level);
void RefreshThermostatLabels(int32_t EndpointID);
void RefreshTemperatureLabels(int32_t EndpointID);
void RefreshHumidityLabels(int32_t EndpointID);
// Every date-time label; once a minute.
void RefreshDateTimeLabels();
void RefreshPartitionLabels(int32_t EndpointID, int32_t Status);
// Every weather label that shows the location.
void RefreshWeatherLabels(const std::string& LocationID);

// The value of the object's parameter (name without regard to case); empty when missing.
std::string PlanObjectParameter(const DB_PlanObject& Object, const std::string& Name);

}  // namespace data

}  // namespace nc
