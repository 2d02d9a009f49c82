#pragma once
// What the data layer asks of plans: telling clients that the plans showing an endpoint changed,
// deleting the plan objects of a deleted endpoint, and redrawing the label pictures that show an
// endpoint's values. The built-in routines mark and delete; drawing comes with the plan graphics.
// Tests put a recording fake in their place.
#include <cstdint>
#include <string>

#include "model/generated/Enums.h"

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

IPlanRoutines& PlanRoutines();
// Tests replace the routines; nullptr restores the built-in ones.
void SetPlanRoutines(IPlanRoutines* routines);

// "../Images/Labels/<PlanObjectID>_<image type code>.<Extension>".
std::string LabelImageFileName(int32_t PlanObjectID, int32_t ImageTypeCode, const std::string& Extension);

namespace data {

// ---- buttons of a deleted scene or macro ----
// Deletes the plan objects whose click or double-click runs the macro or scene (ActionType
// atRunMacro or atRunScene with that id as target) and renews the objects serial of their plans.
void DeletePlanButtonsRunning(PlanObjectActionType ActionType, int32_t TargetID);

}  // namespace data

}  // namespace nc
