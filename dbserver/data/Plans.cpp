#include "dbserver/data/Plans.h"

#include "dbserver/data/DataFolders.h"
#include "dbserver/data/Database.h"
#include "foundation/UpdateSerials.h"
#include "foundation/Util.h"
#include "model/generated/Enums.h"
#include "platform/SQLiteTable.h"

namespace nc {

namespace {

class TBuiltInPlanRoutines final : public IPlanRoutines {
public:
    void HitPlanUpdateForEndpoint(int32_t EndpointID) override {
        TSQLiteTable plans =
            GetDatabase().GetTable("SELECT DISTINCT PlanID FROM PlanObjects WHERE SourceEndpointID = ?", {EndpointID});
        for (; !plans.Eof(); plans.Next()) RenewPlanObjectsUpdateSerial(int32_t(plans.FieldAsInteger("PlanID")));
    }

    void DeletePlanObject(int32_t PlanObjectID) override {
        TSQLiteDatabase& db = GetDatabase();
        TSQLiteTable row =
            db.GetTable("SELECT PlanID, PlanObjectType FROM PlanObjects WHERE PlanObjectID = ?", {PlanObjectID});
        if (row.Eof()) throw Exception("Cannot find a plan object with the given ID");
        auto planID = int32_t(row.FieldAsInteger("PlanID"));
        bool camera = row.FieldAsInteger("PlanObjectType") == PlanObjectTypeToDB(PlanObjectType::otCameraImage);
        db.ExecSQL("DELETE FROM PlanObjects WHERE PlanObjectID = ?", {PlanObjectID});
        db.ExecSQL("DELETE FROM PlanObjectParameters WHERE PlanObjectID = ?", {PlanObjectID});
        for (auto type : {PlanObjectImageType::oitOffDown, PlanObjectImageType::oitOnUp, PlanObjectImageType::oitMouseOut,
                          PlanObjectImageType::oitMouseOver})
            DeleteFilesByMask(LabelImageFileName(PlanObjectID, PlanObjectImageTypeToDB(type), "*"));
        RenewPlanObjectsUpdateSerial(planID);
        if (camera) RenewPlanCamerasUpdateSerial(planID);
    }

    // Label pictures are drawn by the plan graphics, which do not exist yet.
    void RefreshLightSensorImages(int32_t, int32_t) override {}
    void RefreshTemperatureLabels(int32_t) override {}
    void RefreshThermostatLabels(int32_t) override {}
    void RefreshHumidityLabels(int32_t) override {}
    void RefreshPartitionLabels(int32_t, int32_t) override {}
};

TBuiltInPlanRoutines g_builtIn;
IPlanRoutines* g_routines = &g_builtIn;

}  // namespace

IPlanRoutines& PlanRoutines() { return *g_routines; }
void SetPlanRoutines(IPlanRoutines* routines) { g_routines = routines ? routines : &g_builtIn; }

std::string LabelImageFileName(int32_t PlanObjectID, int32_t ImageTypeCode, const std::string& Extension) {
    return GetImagesDir() + "Labels/" + std::to_string(PlanObjectID) + "_" + std::to_string(ImageTypeCode) + "." +
           Extension;
}

// ---- buttons of a deleted scene or macro ----
namespace data {

void DeletePlanButtonsRunning(PlanObjectActionType ActionType, int32_t TargetID) {
    TSQLiteDatabase& db = GetDatabase();
    const int32_t action = PlanObjectActionTypeToDB(ActionType);
    const std::string target = std::to_string(TargetID);
    std::vector<int32_t> plans;
    TSQLiteTable t = db.GetTable(
        "SELECT DISTINCT PlanID FROM PlanObjects WHERE (ClickAction = ? AND ClickTarget = ?) OR "
        "(DblClickAction = ? AND DblClickTarget = ?)",
        {action, target, action, target});
    for (; !t.Eof(); t.Next()) plans.push_back(int32_t(t.FieldAsInteger("PlanID")));
    db.ExecSQL("DELETE FROM PlanObjects WHERE ClickAction = ? AND ClickTarget = ?", {action, target});
    db.ExecSQL("DELETE FROM PlanObjects WHERE DblClickAction = ? AND DblClickTarget = ?", {action, target});
    for (int32_t plan : plans) RenewPlanObjectsUpdateSerial(plan);
}

}  // namespace data

}  // namespace nc
