/*
 * Keeps plans and the objects on them: plan rows with their background picture, object rows with
 * named parameters, and object pictures as files under Labels/. Storing an object writes its row
 * and parameters, draws its pictures where its type has drawn ones, rereads the row into the
 * memory copy and then renews the serial numbers by which clients notice changes. Objects are read
 * from that copy, or from the database inside a read transaction. The routines that refresh labels
 * either store the objects again, which redraws them, or set their pictures directly. Object
 * picture files are replaced and deleted at commit, along with the rows.
 */
#include "dbserver/data/Plans.h"

#include <dirent.h>

#include <fmt/printf.h>

#include <algorithm>
#include <optional>

#include "dbserver/data/DataFolders.h"
#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/FilesAtCommit.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/PlanGraphics.h"
#include "dbserver/data/Users.h"
#include "foundation/UpdateSerials.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/StringUtil.h"
#include "model/StoredCodes.h"
#include "model/generated/Enums.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

using T = PlanObjectType;
// DeletePlanObject walks this list to remove an object's files, so a picture type left out here
// would leave its files behind after the object is deleted.
constexpr PlanObjectImageType AllImageTypes[] = {PlanObjectImageType::oitOffDown, PlanObjectImageType::oitOnUp,
                                                 PlanObjectImageType::oitMouseOut, PlanObjectImageType::oitMouseOver};

// Tells which types keep an endpoint in their row. For the others StorePlanObject writes NULL to
// SourceEndpointID, so an EndpointID passed in with, say, a date-time label is not stored. A new
// type that shows an endpoint's value must be added here, or its link is lost on the first store.
bool writesSourceEndpoint(PlanObjectType type) {
    switch (type) {
    case T::otEndpoint:
    case T::otMeteringLabel:
    case T::otThermostatLabel:
    case T::otDigitalInputLabel:
    case T::otTemperatureSensorLabel:
    case T::otHumiditySensorLabel:
    case T::otAlarmPartitionLabel:
    case T::otCameraImage:
        return true;
    default:
        return false;
    }
}

// Must stay in step with formatField: this names the column SetPlanObjectImage writes, and
// formatField picks the field that GetPlanObjectImage reads back.
const char* formatColumn(PlanObjectImageType type) {
    switch (type) {
    case PlanObjectImageType::oitOffDown: return "OffDownImageFormat";
    case PlanObjectImageType::oitOnUp: return "OnUpImageFormat";
    case PlanObjectImageType::oitMouseOver: return "MouseOverImageFormat";
    case PlanObjectImageType::oitMouseOut: return "MouseOutImageFormat";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "MouseOutImageFormat";
}

// Returns a reference into the given object, so the result must not outlive it.
std::string& formatField(DB_PlanObject& o, PlanObjectImageType type) {
    switch (type) {
    case PlanObjectImageType::oitOffDown: return o.OffDownImageFormat;
    case PlanObjectImageType::oitOnUp: return o.OnUpImageFormat;
    case PlanObjectImageType::oitMouseOver: return o.MouseOverImageFormat;
    case PlanObjectImageType::oitMouseOut: return o.MouseOutImageFormat;
    }
    return o.MouseOutImageFormat;
}

// Trimmed, without leading dots.
std::string cleanExtension(const std::string& extension) {
    // ".gif" becomes "gif". With nothing but dots find_first_not_of returns npos and erase removes
    // the whole string, so "..." becomes empty, which the callers take as "no picture".
    std::string e = TrimAnsi(extension);
    e.erase(0, e.find_first_not_of('.'));
    return e;
}

// An empty extension passes, because it stands for removing the picture; only a non-empty one that
// is not a known picture type throws.
void checkExtension(const std::string& extension) {
    if (!extension.empty() && !data::IsValidImageExtension(extension))
        throw Exception(fmt::sprintf("Invalid picture extension \"%s\"", extension));
}

// Update serials exist only for plan IDs up to MaxUpdateSerialPlanID. A plan above that could be
// stored, but clients would never learn of its changes, so it is refused.
void checkPlanSlot(int32_t PlanID) {
    if (PlanID > MaxUpdateSerialPlanID)
        throw Exception(fmt::sprintf("Plan ID \"%d\" is beyond the %d plans whose changes clients can follow", PlanID,
                                     MaxUpdateSerialPlanID));
}

DB_Plan readPlan(const TSQLiteTable& t) {
    DB_Plan p;
    p.PlanID = int32_t(t.FieldAsInteger("PlanID"));
    p.ScriptObjectID = t.FieldAsString("ObjectID");
    p.Description = t.FieldAsString("PlanName");
    p.Width = int32_t(t.FieldAsInteger("Width"));
    p.Height = int32_t(t.FieldAsInteger("Height"));
    p.ButtonSkin = t.FieldAsString("ButtonSkin");
    p.ScreenSaverTimeout = int32_t(t.FieldAsInteger("ScreenSaverTimeout"));
    p.HorizontalAlign = DBToHorizontalAlign(t.FieldAsString("HorizontalAlign"));
    p.VerticalAlign = DBToVerticalAlign(t.FieldAsString("VerticalAlign"));
    p.Default = t.FieldAsBoolean("Default");
    // The three serials come from the update serial store and not from the row, although the Plans
    // table has serial columns of its own, which StorePlan fills with 0.
    int32_t plan, objects, cameras;
    GetPlanUpdateSerials(p.PlanID, plan, objects, cameras);
    p.UpdateSerialNumber = uint32_t(plan);
    p.ObjectsUpdateSerialNumber = uint32_t(objects);
    p.CamerasUpdateSerialNumber = uint32_t(cameras);
    return p;
}

// Returns the table positioned on the plan's row; an unknown ID throws, so callers can read fields
// without testing Eof.
TSQLiteTable openPlanRow(int32_t PlanID) {
    TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM Plans WHERE PlanID = ?", {PlanID});
    if (t.Eof()) throw Exception(fmt::sprintf("Plan ID \"%d\" does not exist", PlanID));
    return t;
}

// ---- the in-memory copy of every plan object ----

constexpr const char* ObjectSelect =
    "SELECT PlanObjects.*, Endpoints.EndpointName AS EndpointDescription, Endpoints.EndpointType "
    "FROM PlanObjects LEFT OUTER JOIN Endpoints ON Endpoints.EndpointID = PlanObjects.SourceEndpointID";

// Expects a row of ObjectSelect, since EndpointType comes from the joined Endpoints table.
// Parameters stay empty here: each caller follows with readParameters.
DB_PlanObject readObject(const TSQLiteTable& t) {
    DB_PlanObject o;
    o.PlanObjectID = int32_t(t.FieldAsInteger("PlanObjectID"));
    o.PlanID = int32_t(t.FieldAsInteger("PlanID"));
    o.ScriptObjectID = t.FieldAsString("ObjectID");
    o.ObjectType = DBToPlanObjectType(int32_t(t.FieldAsInteger("PlanObjectType")));
    o.ObjectSubType = DBToPlanObjectSubType(int32_t(t.FieldAsInteger("PlanObjectSubType")));
    o.Text = t.FieldAsString("Text");
    o.EndpointID = int32_t(t.FieldAsInteger("SourceEndpointID"));
    o.EndpointType = int32_t(t.FieldAsInteger("EndpointType"));
    o.ShowUnits = t.FieldAsBoolean("ShowUnits");
    o.AutoSize = t.FieldAsBoolean("AutoSize");
    o.X = int32_t(t.FieldAsInteger("X"));
    o.Y = int32_t(t.FieldAsInteger("Y"));
    o.Width = int32_t(t.FieldAsInteger("Width"));
    o.Height = int32_t(t.FieldAsInteger("Height"));
    o.Font.Name = t.FieldAsString("FontName");
    o.Font.Size = int32_t(t.FieldAsInteger("FontSize"));
    o.Font.Style = DBToFontStyles(t.FieldAsString("FontStyle"));
    o.Font.Color = int32_t(t.FieldAsInteger("FontColor"));
    o.ClickAction.ActionType = DBToPlanObjectActionType(int32_t(t.FieldAsInteger("ClickAction")));
    o.ClickAction.Target = t.FieldAsString("ClickTarget");
    o.DblClickAction.ActionType = DBToPlanObjectActionType(int32_t(t.FieldAsInteger("DblClickAction")));
    o.DblClickAction.Target = t.FieldAsString("DblClickTarget");
    o.OffDownImageFormat = t.FieldAsString("OffDownImageFormat");
    o.OnUpImageFormat = t.FieldAsString("OnUpImageFormat");
    o.MouseOverImageFormat = t.FieldAsString("MouseOverImageFormat");
    o.MouseOutImageFormat = t.FieldAsString("MouseOutImageFormat");
    return o;
}

// Ordering by rowid returns the parameters in the order StorePlanObject inserted them. That order
// matters when a name occurs twice, as PlanObjectParameter takes the first match.
void readParameters(DB_PlanObject& o) {
    o.Parameters.clear();
    for (TSQLiteTable p = GetDatabase().GetTable(
             "SELECT ParameterName, Value FROM PlanObjectParameters WHERE PlanObjectID = ? ORDER BY rowid",
             {o.PlanObjectID});
         !p.Eof(); p.Next())
        o.Parameters.push_back({p.FieldAsString("ParameterName"), p.FieldAsString("Value")});
}

// Reads all object rows first and the parameters in a second pass, so the object table is finished
// before the query per object starts.
std::vector<DB_PlanObject> loadObjects() {
    std::vector<DB_PlanObject> objects;
    for (TSQLiteTable t = GetDatabase().GetTable(ObjectSelect); !t.Eof(); t.Next()) objects.push_back(readObject(t));
    for (auto& o : objects) readParameters(o);
    return objects;
}

// Every plan object; the routines that store one update it here as well.
struct TObjectCache final : data::TDataPart {
    TSerialCache<DB_PlanObject> cache{DataCacheSource<DB_PlanObject>(std::nullopt, loadObjects)};

    // The reference, and pointers from find, point into the cached vector: adding or erasing an
    // object can invalidate them, so they must not be kept across a store or a delete.
    std::vector<DB_PlanObject>& get() { return cache.Items(); }

    // Linear search by ID; null when the object is not cached.
    DB_PlanObject* find(int32_t id) {
        for (auto& o : get())
            if (o.PlanObjectID == id) return &o;
        return nullptr;
    }
};

TObjectCache& objectCache() { return data::DataLayer().Part<TObjectCache>(); }

// A read on another thread asks its own snapshot of the table, in the order the cache keeps
// (the order of the rows, new objects last).
std::vector<DB_PlanObject> readObjects(const std::string& where, const TSQLiteParams& params) {
    std::vector<DB_PlanObject> objects;
    for (TSQLiteTable t = GetDatabase().GetTable(std::string(ObjectSelect) + " WHERE " + where +
                                                     " ORDER BY PlanObjects.rowid",
                                                 params);
         !t.Eof(); t.Next())
        objects.push_back(readObject(t));
    for (auto& o : objects) readParameters(o);
    return objects;
}

// Brings one object of the cache in line with its row, and throws when the row is gone. Changes
// made straight to the row, such as a new size or picture format, are seen by cache readers only
// after this call.
void updatePlanObjectCache(int32_t PlanObjectID) {
    auto& objects = objectCache().get();
    TSQLiteTable t =
        GetDatabase().GetTable(std::string(ObjectSelect) + " WHERE PlanObjects.PlanObjectID = ?", {PlanObjectID});
    if (t.Eof()) throw Exception("Cannot find a plan object with the given ID");
    DB_PlanObject o = readObject(t);
    readParameters(o);
    // Looks the object up even if it was just inserted: if the cache was loaded by the call above,
    // it already holds the new row, and a plain push_back would list the object twice.
    if (DB_PlanObject* cached = objectCache().find(PlanObjectID))
        *cached = std::move(o);
    else
        objects.push_back(std::move(o));
}

// Camera images count twice: once as an object of the plan and once in the plan's separate camera
// serial.
void renewObjectSerials(const DB_PlanObject& o) {
    RenewPlanObjectsUpdateSerial(o.PlanID);
    if (o.ObjectType == T::otCameraImage) RenewPlanCamerasUpdateSerial(o.PlanID);
}

// Throws when the file cannot be read. Callers that can do without the picture test for the file
// first.
std::vector<uint8_t> readPicture(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) throw Exception(fmt::sprintf("Cannot open file \"%s\"", path));
    return bytes;
}

// Stores the object again from its cached record, which redraws its pictures.
void restoreObjects(const std::vector<int32_t>& ids) {
    for (int32_t id : ids)
        if (DB_PlanObject* o = objectCache().find(id)) {
            // StorePlanObject takes a reference and overwrites the cached record while it works.
            // Passing the cached record itself would change its input halfway, so it gets a copy.
            DB_PlanObject copy = *o;
            data::StorePlanObject(copy);
        }
}

// Collects the IDs before anything is stored, so that no query on PlanObjects is still open while
// restoreObjects rewrites those rows. The query must return a PlanObjectID column.
std::vector<int32_t> idsOf(const std::string& sql, const TSQLiteParams& params) {
    std::vector<int32_t> ids;
    for (TSQLiteTable t = GetDatabase().GetTable(sql, params); !t.Eof(); t.Next())
        ids.push_back(int32_t(t.FieldAsInteger("PlanObjectID")));
    return ids;
}

}  // namespace

IPlanRoutines& PlanRoutines() { return data::DataLayer().Plans(); }

namespace data {

// Object 12 with picture type code 3 and "gif" gives Labels/12_3.gif in the images folder. With
// "*" as extension the result is a pattern for the picture in whatever format it was stored.
std::string LabelImageFileName(int32_t PlanObjectID, int32_t ImageTypeCode, const std::string& Extension) {
    return GetImagesDir() + "Labels/" + std::to_string(PlanObjectID) + "_" + std::to_string(ImageTypeCode) + "." +
           Extension;
}

std::vector<DB_Plan> GetPlans() {
    std::vector<DB_Plan> plans;
    for (TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM Plans ORDER BY PlanName"); !t.Eof(); t.Next())
        plans.push_back(readPlan(t));
    return plans;
}

DB_Plan GetPlan(int32_t PlanID) { return readPlan(openPlanRow(PlanID)); }

// PlanID 0 inserts a plan, any other ID updates that plan and throws if it does not exist. Returns
// the ID in both cases. The plan's picture is not touched; SetPlanImage stores it.
int32_t StorePlan(const DB_Plan& Plan) {
    TSQLiteDatabase& db = GetDatabase();
    // The order must match the column order of both statements below. The update appends the ID
    // last for its WHERE clause.
    TSQLiteParams values{Plan.Description,
                         Plan.Width,
                         Plan.Height,
                         Plan.ButtonSkin,
                         Plan.ScriptObjectID,
                         Plan.Default,
                         Plan.ScreenSaverTimeout,
                         HorizontalAlignToDB(Plan.HorizontalAlign),
                         VerticalAlignToDB(Plan.VerticalAlign)};
    int32_t id = Plan.PlanID;
    if (id != 0) {
        values.push_back(id);
        db.ExecSQL("UPDATE Plans SET PlanName = ?, Width = ?, Height = ?, ButtonSkin = ?, ObjectID = ?, \"Default\" = ?, "
                   "ScreenSaverTimeout = ?, HorizontalAlign = ?, VerticalAlign = ? WHERE PlanID = ?",
                   values);
        if (db.GetLastChangedRows() != 1) throw Exception("Could not find a plan with the given ID");
    } else {
        db.ExecSQL("INSERT INTO Plans (ImageType, Image, UpdateSerialNumber, EndpointsUpdateSerialNumber, "
                   "LabelsUpdateSerialNumber, PlanName, Width, Height, ButtonSkin, ObjectID, \"Default\", "
                   "ScreenSaverTimeout, HorizontalAlign, VerticalAlign) VALUES (NULL, NULL, 0, 0, 0, ?, ?, ?, ?, ?, ?, "
                   "?, ?, ?)",
                   values);
        id = int32_t(db.GetLastInsertRowID());
        // The ID is assigned by the insert, so the limit can only be tested afterwards.
        checkPlanSlot(id);
    }
    RenewPlanUpdateSerial(id);
    // Keeps at most one default plan: storing plan 5 as default clears the mark on all the others.
    if (Plan.Default) db.ExecSQL("UPDATE Plans SET \"Default\" = 0 WHERE PlanID <> ?", {id});
    // A new plan also changes the list of plans, so it gets its permissions and the list's serial
    // is renewed. A change to an existing plan renews only that plan's own serial.
    if (Plan.PlanID == 0) {
        GrantDefaultPlanPermissions(id);
        RenewPlansUpdateSerial();
    }
    return id;
}

void DeletePlan(int32_t PlanID) {
    TSQLiteDatabase& db = GetDatabase();
    RemovePlanPermissions(PlanID);
    const std::string target = std::to_string(PlanID);
    // Targets are stored as text, so the ID is compared as a string: plan 7 matches "7".
    auto jumpsHere = [&](const PlanObjectAction& a) {
        return a.ActionType == PlanObjectActionType::atGotoPlan && a.Target == target;
    };
    // Removes the plan's own objects and also objects on other plans whose click or double click
    // leads here. Each deletion erases from the cached vector and invalidates the iterator, so the
    // search starts afresh until nothing matches.
    for (;;) {
        auto& objects = objectCache().get();
        auto it = std::find_if(objects.begin(), objects.end(), [&](const DB_PlanObject& o) {
            return o.PlanID == PlanID || jumpsHere(o.ClickAction) || jumpsHere(o.DblClickAction);
        });
        if (it == objects.end()) break;
        DeletePlanObject(it->PlanObjectID);
    }
    db.ExecSQL("UPDATE SystemUsers SET DefaultPlanID = 0 WHERE DefaultPlanID = ?", {PlanID});
    db.ExecSQL("DELETE FROM Plans WHERE PlanID = ?", {PlanID});
    // If the deleted plan was the default, the remaining plan with the lowest ID takes over. With
    // no plans left MIN gives NULL and the update matches no row.
    if (db.GetTableInteger("SELECT 1 FROM Plans WHERE \"Default\" > 0") != 1)
        db.ExecSQL("UPDATE Plans SET \"Default\" = 1 WHERE PlanID = (SELECT MIN(PlanID) FROM Plans)");
    RenewPlansUpdateSerial();
}

std::vector<uint8_t> GetPlanImage(int32_t PlanID, std::string& Extension) {
    TSQLiteTable t = openPlanRow(PlanID);
    // Cleared first, so a plan without a picture returns an empty extension together with empty
    // content, whatever the caller passed in.
    Extension.clear();
    if (t.FieldIsNull("Image")) return {};
    Extension = t.FieldAsString("ImageType");
    return t.FieldAsBlob("Image");
}

// An empty extension or empty content removes the picture. Otherwise both the extension and the
// bytes are checked before the row is written, and a failed check leaves the old picture in place.
void SetPlanImage(int32_t PlanID, const std::string& Extension, const std::vector<uint8_t>& Content) {
    std::string extension = cleanExtension(Extension);
    if (extension.empty() || Content.empty()) {
        GetDatabase().ExecSQL("UPDATE Plans SET \"ImageType\" = NULL, \"Image\" = NULL WHERE PlanID = ?", {PlanID});
    } else {
        checkExtension(extension);
        CheckPicture(Content, extension);
        GetDatabase().ExecSQL("UPDATE Plans SET \"ImageType\" = ?, \"Image\" = ? WHERE PlanID = ?",
                              {extension, TSQLiteBlob(Content), PlanID});
    }
    RenewPlanUpdateSerial(PlanID);
}

// Returns copies in both branches, so the caller's list is unaffected by later stores.
std::vector<DB_PlanObject> GetPlanObjects(int32_t PlanID) {
    if (InReadTransaction()) return readObjects("PlanObjects.PlanID = ?", {PlanID});
    std::vector<DB_PlanObject> result;
    for (const auto& o : objectCache().get())
        if (o.PlanID == PlanID) result.push_back(o);
    return result;
}

DB_PlanObject GetPlanObject(int32_t PlanObjectID) {
    if (InReadTransaction()) {
        std::vector<DB_PlanObject> found = readObjects("PlanObjects.PlanObjectID = ?", {PlanObjectID});
        if (!found.empty()) return std::move(found.front());
    } else if (DB_PlanObject* o = objectCache().find(PlanObjectID)) {
        return *o;
    }
    throw Exception("Cannot find a plan object with the given ID");
}

// PlanObjectID 0 inserts, any other ID updates an existing object or throws. The picture formats
// in the given record are ignored: those columns are written only by SetPlanObjectImage, so an
// update keeps the pictures already stored until they are redrawn.
int32_t StorePlanObject(const DB_PlanObject& PlanObject) {
    TSQLiteDatabase& db = GetDatabase();
    const DB_PlanObject& o = PlanObject;
    TSQLiteParam source = writesSourceEndpoint(o.ObjectType) ? TSQLiteParam(o.EndpointID) : TSQLiteParam::Null();
    // The same list serves both statements, so its order must match their columns. The update adds
    // the ID at the end.
    TSQLiteParams values{o.PlanID,
                         o.ScriptObjectID,
                         PlanObjectTypeToDB(o.ObjectType),
                         PlanObjectSubTypeToDB(o.ObjectSubType),
                         o.Text,
                         source,
                         o.ShowUnits,
                         o.X,
                         o.Y,
                         o.Width,
                         o.Height,
                         o.Font.Name,
                         o.Font.Size,
                         FontStylesToDB(o.Font.Style),
                         o.Font.Color,
                         PlanObjectActionTypeToDB(o.ClickAction.ActionType),
                         o.ClickAction.Target,
                         PlanObjectActionTypeToDB(o.DblClickAction.ActionType),
                         o.DblClickAction.Target,
                         o.AutoSize};
    const bool isNew = o.PlanObjectID == 0;
    int32_t id = o.PlanObjectID;
    // Taken before the row and the cache change, because afterwards the cached record already
    // carries the new PlanID and the plan the object left could no longer be told.
    std::optional<int32_t> formerPlan;
    if (!isNew)
        if (const DB_PlanObject* cached = objectCache().find(id)) formerPlan = cached->PlanID;
    if (!isNew) {
        values.push_back(id);
        db.ExecSQL("UPDATE PlanObjects SET PlanID = ?, ObjectID = ?, PlanObjectType = ?, PlanObjectSubType = ?, Text = ?, "
                   "SourceEndpointID = ?, ShowUnits = ?, X = ?, Y = ?, Width = ?, Height = ?, FontName = ?, "
                   "FontSize = ?, FontStyle = ?, FontColor = ?, ClickAction = ?, ClickTarget = ?, "
                   "DblClickAction = ?, DblClickTarget = ?, AutoSize = ? WHERE PlanObjectID = ?",
                   values);
        if (db.GetLastChangedRows() != 1) throw Exception("Could not find a plan object with the given ID");
    } else {
        db.ExecSQL("INSERT INTO PlanObjects (UpdateSerialNumber, PlanID, ObjectID, PlanObjectType, PlanObjectSubType, "
                   "Text, SourceEndpointID, ShowUnits, X, Y, Width, Height, FontName, FontSize, FontStyle, FontColor, "
                   "ClickAction, ClickTarget, DblClickAction, DblClickTarget, AutoSize) VALUES (0, ?, ?, ?, ?, ?, ?, "
                   "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   values);
        id = int32_t(db.GetLastInsertRowID());
    }

    // The parameters are replaced as a whole: one missing from the given record is removed, and
    // the order of the list becomes the order of the rows.
    db.ExecSQL("DELETE FROM PlanObjectParameters WHERE PlanObjectID = ?", {id});
    for (const auto& p : o.Parameters)
        db.ExecSQL("INSERT INTO PlanObjectParameters (PlanObjectID, ParameterName, Value) VALUES (?, ?, ?)",
                   {id, p.Name, p.Value});

    // Writes only the row; the cache picks the size up at the updatePlanObjectCache after the
    // switch.
    auto setSize = [&](int32_t width, int32_t height) {
        db.ExecSQL("UPDATE PlanObjects SET Width = ?, Height = ? WHERE PlanObjectID = ?", {width, height, id});
    };
    switch (o.ObjectType) {
    case T::otImage:
        // Only a new image object gets the 50 by 50 size and the placeholder picture. A later
        // store keeps the size the caller gives and the picture the user has set.
        if (isNew) {
            setSize(50, 50);
            updatePlanObjectCache(id);
            std::string picture = GetImagesDir() + "NewImage.gif";
            if (FileExists(picture))
                SetPlanObjectImage(id, PlanObjectImageType::oitMouseOut, "gif", readPicture(picture));
            else
                LogMissingPicture(picture);
        }
        break;
    case T::otAlarmPartitionLabel:
        // The pictures of this type are not drawn here but copied from files by
        // RefreshPartitionLabels below, so a new label gets a fixed starting size.
        if (isNew) setSize(93, 91);
        break;
    case T::otEndpoint:
        break;
    default: {
        // The pictures are stored against the row, so the cache must know the object first.
        updatePlanObjectCache(id);
        // Rendering may change Width and Height, for example to fit the text, so it works on a
        // copy with the real ID, and the resulting size is then written to the row.
        DB_PlanObject rendered = o;
        rendered.PlanObjectID = id;
        RenderPlanObjectImages(rendered, isNew);
        setSize(rendered.Width, rendered.Height);
        break;
    }
    }
    // Must come after the switch, which may have changed the size, and before the partition
    // refresh, which finds its objects through the cache.
    updatePlanObjectCache(id);

    // Sets the picture for the partition's present state, so that the label need not wait for the
    // next state change to show one.
    if (o.ObjectType == T::otAlarmPartitionLabel && o.EndpointID > 0) {
        int64_t state = GetEndpointValueInteger(o.EndpointID, EndpointValueType::evtAlarmPartitionState);
        RefreshPartitionLabels(o.EndpointID, DBToAlarmPartitionStatus(int32_t(state)));
    }
    renewObjectSerials(*objectCache().find(id));
    // An object moved to another plan is gone from the one it left.
    if (formerPlan && *formerPlan != o.PlanID) RenewPlanObjectsUpdateSerial(*formerPlan);
    return id;
}

void DeletePlanObject(int32_t PlanObjectID) {
    // A copy, because the plan and type are needed for the serials after the cached record has
    // been erased. Throws if the object does not exist.
    const DB_PlanObject o = GetPlanObject(PlanObjectID);
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("DELETE FROM PlanObjects WHERE PlanObjectID = ?", {PlanObjectID});
    db.ExecSQL("DELETE FROM PlanObjectParameters WHERE PlanObjectID = ?", {PlanObjectID});
    auto& objects = objectCache().get();
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [&](const DB_PlanObject& c) { return c.PlanObjectID == PlanObjectID; }),
                  objects.end());
    // The star matches the file whatever its format, so the stored extensions need not be known.
    for (auto type : AllImageTypes) DeleteFilesAtCommit(LabelImageFileName(PlanObjectID, PlanObjectImageTypeToDB(type), "*"));
    renewObjectSerials(o);
}

// Stores, replaces or removes one picture. Empty content, or an extension that is empty after
// cleaning, removes it and sets the format column to NULL.
void SetPlanObjectImage(int32_t PlanObjectID, PlanObjectImageType ImageType, const std::string& Extension,
                        const std::vector<uint8_t>& Content) {
    ForceDirectoryPath(GetImagesDir() + "Labels/");
    ForceDirectoryPath(GetImagesDir() + "Endpoints/");
    std::string extension = Content.empty() ? std::string() : cleanExtension(Extension);
    checkExtension(extension);
    if (!extension.empty()) CheckPicture(Content, extension);
    const int32_t code = PlanObjectImageTypeToDB(ImageType);
    // The old file is removed by pattern before the new one is written, so a gif replaced by a png
    // does not stay behind under its old extension.
    DeleteFilesAtCommit(LabelImageFileName(PlanObjectID, code, "*"));
    if (!extension.empty()) WriteFileAtCommit(LabelImageFileName(PlanObjectID, code, extension), Content);
    // A column name cannot be bound as a parameter, so it is put into the text; it comes from the
    // fixed names in formatColumn.
    GetDatabase().ExecSQL(fmt::sprintf("UPDATE PlanObjects SET %s = ? WHERE PlanObjectID = ?", formatColumn(ImageType)),
                          {extension.empty() ? TSQLiteParam::Null() : TSQLiteParam(extension), PlanObjectID});
    // Throws if there is no such object, which is why the result of find on the next line can be
    // used without a test.
    updatePlanObjectCache(PlanObjectID);
    RenewPlanObjectsUpdateSerial(objectCache().find(PlanObjectID)->PlanID);
}

// Tries the object's own picture file first. Without one, the on and off pictures fall back to
// those of its endpoint, while the mouse pictures have no counterpart there and come back empty. A
// format in the row whose file cannot be read counts as no picture.
std::vector<uint8_t> GetPlanObjectImage(int32_t PlanObjectID, PlanObjectImageType ImageType, std::string& Extension) {
    DB_PlanObject o = GetPlanObject(PlanObjectID);
    Extension = formatField(o, ImageType);
    std::vector<uint8_t> bytes;
    if (!Extension.empty() &&
        ReadFileBytes(LabelImageFileName(PlanObjectID, PlanObjectImageTypeToDB(ImageType), Extension), bytes))
        return bytes;
    Extension.clear();
    if (ImageType == PlanObjectImageType::oitMouseOver || ImageType == PlanObjectImageType::oitMouseOut ||
        o.EndpointID <= 0)
        return {};
    try {
        return GetEndpointImage(o.EndpointID,
                                ImageType == PlanObjectImageType::oitOnUp ? EndpointImageType::eitOnUp
                                                                          : EndpointImageType::eitOffDown,
                                Extension);
    } catch (const Exception&) {
        Extension.clear();  // an object whose endpoint is gone shows nothing
        return {};
    }
}

DB_PlanWithObjects GetPlanWithObjects(int32_t PlanID) {
    DB_PlanWithObjects result;
    result.Plan = GetPlan(PlanID);
    result.PlanObjects = GetPlanObjects(PlanID);
    // Returns a one-based index and stores equal pictures once. If three labels share the same
    // gif, their three PlanObjectImageData entries carry the same index and the bytes are sent a
    // single time.
    auto addImageEntry = [&](const std::string& extension, const std::vector<uint8_t>& content) {
        for (size_t i = 0; i < result.ImageEntries.size(); ++i)
            if (SameText(result.ImageEntries[i].Extension, extension) && result.ImageEntries[i].Content == content)
                return int32_t(i + 1);
        result.ImageEntries.push_back({extension, content});
        return int32_t(result.ImageEntries.size());
    };
    std::string extension;
    std::vector<uint8_t> content = GetPlanImage(PlanID, extension);
    // The plan's picture is added first, so it gets index 1. A plan without a picture still adds
    // an entry, with empty extension and content.
    result.PlanImageIndex = addImageEntry(extension, content);
    for (const auto& o : result.PlanObjects) {
        std::vector<PlanObjectImageType> types;
        // On and off pictures are collected only for objects tied to an endpoint; the mouse
        // pictures are collected for every object.
        if (o.EndpointID > 0) types = {PlanObjectImageType::oitOffDown, PlanObjectImageType::oitOnUp};
        types.push_back(PlanObjectImageType::oitMouseOver);
        types.push_back(PlanObjectImageType::oitMouseOut);
        for (auto type : types) {
            content = GetPlanObjectImage(o.PlanObjectID, type, extension);
            if (extension.empty() || content.empty()) continue;
            result.PlanObjectImageData.push_back({o.PlanObjectID, type, addImageEntry(extension, content)});
        }
    }
    return result;
}

// A skin is known by its .ini file: "Blue.INI" yields "Blue". The length test leaves out a file
// named just ".ini". The names come in directory order, unsorted, and a missing folder gives an
// empty list.
std::vector<std::string> EnumeratePlanButtonSkins() {
    std::vector<std::string> names;
    if (DIR* d = opendir((GetImagesDir() + "Buttons").c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".ini"))
                names.push_back(name.substr(0, name.size() - 4));
        }
        closedir(d);
    }
    return names;
}

void DeletePlanObjectsOfItem(PlanObjectActionType Action, int32_t ItemID) {
    const std::string target = std::to_string(ItemID);
    auto runs = [&](const PlanObjectAction& a) { return a.ActionType == Action && a.Target == target; };
    // The IDs are collected first, because DeletePlanObject erases from the vector this loop
    // walks. An object whose click and double click both run the item is listed once; a second
    // deletion would throw.
    std::vector<int32_t> ids;
    for (const auto& o : objectCache().get())
        if (runs(o.ClickAction) || runs(o.DblClickAction)) ids.push_back(o.PlanObjectID);
    for (int32_t id : ids) DeletePlanObject(id);
}

// DISTINCT renews each plan once, however many of its objects show the endpoint.
void HitPlanUpdateForEndpoint(int32_t EndpointID) {
    for (TSQLiteTable plans =
             GetDatabase().GetTable("SELECT DISTINCT PlanID FROM PlanObjects WHERE SourceEndpointID = ?", {EndpointID});
         !plans.Eof(); plans.Next())
        RenewPlanObjectsUpdateSerial(int32_t(plans.FieldAsInteger("PlanID")));
}

void RefreshLightSensorImages(int32_t EndpointID, int32_t Level) {
    // Levels outside the range are drawn as its nearest end: 300 as 255, -5 as 0. The same picture
    // is stored for on and off, so the level shows in either state.
    std::vector<uint8_t> picture = RenderLightLevelGIF(std::clamp(Level, 0, 255));
    WriteEndpointImage(EndpointID, EndpointImageType::eitOnUp, "gif", false, picture);
    WriteEndpointImage(EndpointID, EndpointImageType::eitOffDown, "gif", false, picture);
}

void RefreshThermostatLabels(int32_t EndpointID) {
    restoreObjects(idsOf("SELECT PlanObjectID FROM PlanObjects WHERE PlanObjectType = ? AND SourceEndpointID = ?",
                         {PlanObjectTypeToDB(T::otThermostatLabel), EndpointID}));
}

// Redraws thermostat labels as well as sensor labels, so a caller with a new temperature need not
// call RefreshThermostatLabels too.
void RefreshTemperatureLabels(int32_t EndpointID) {
    restoreObjects(idsOf("SELECT PlanObjectID FROM PlanObjects WHERE PlanObjectType IN (?, ?) AND SourceEndpointID = ?",
                         {PlanObjectTypeToDB(T::otThermostatLabel), PlanObjectTypeToDB(T::otTemperatureSensorLabel),
                          EndpointID}));
}

void RefreshHumidityLabels(int32_t EndpointID) {
    restoreObjects(idsOf("SELECT PlanObjectID FROM PlanObjects WHERE PlanObjectType = ? AND SourceEndpointID = ?",
                         {PlanObjectTypeToDB(T::otHumiditySensorLabel), EndpointID}));
}

// Redraws the date-time labels of all plans. Each one goes through StorePlanObject, so every plan
// that has such a label gets a new objects serial.
void RefreshDateTimeLabels() {
    restoreObjects(idsOf("SELECT PlanObjectID FROM PlanObjects WHERE PlanObjectType = ?",
                         {PlanObjectTypeToDB(T::otDateTimeLabel)}));
}

void RefreshPartitionLabels(int32_t EndpointID, int32_t Status) {
    // Status 0 shows the disarmed picture, 1 to 3 the armed one, and 4 or more the alarm one.
    const char* name = Status == 0 ? "PartitionDisarmed.png" : Status <= 3 ? "PartitionArmed.png" : "PartitionAlarm.png";
    std::vector<int32_t> ids;
    for (const auto& o : objectCache().get())
        if (o.EndpointID == EndpointID) ids.push_back(o.PlanObjectID);
    // Returns before the file is read, so a missing picture is logged only when some object would
    // show it.
    if (ids.empty()) return;
    std::string path = GetImagesDir() + name;
    std::vector<uint8_t> picture;
    if (!ReadFileBytes(path, picture)) {
        LogMissingPicture(path);
        return;
    }
    // The picture is read once and set for both mouse states, so it does not change when the
    // pointer moves over the label.
    for (int32_t id : ids) {
        SetPlanObjectImage(id, PlanObjectImageType::oitMouseOut, "png", picture);
        SetPlanObjectImage(id, PlanObjectImageType::oitMouseOver, "png", picture);
    }
}

// The location is an object parameter and not a column of PlanObjects, so the labels are found
// through the cache. The comparison ignores case.
void RefreshWeatherLabels(const std::string& LocationID) {
    std::vector<int32_t> ids;
    for (const auto& o : objectCache().get())
        if (o.ObjectType == T::otWeatherLabel && SameText(PlanObjectParameter(o, "WeatherLocation"), LocationID))
            ids.push_back(o.PlanObjectID);
    restoreObjects(ids);
}

// Names are compared without regard to case. A missing parameter and one stored with an empty
// value both return an empty string.
std::string PlanObjectParameter(const DB_PlanObject& Object, const std::string& Name) {
    for (const auto& p : Object.Parameters)
        if (SameText(p.Name, Name)) return p.Value;
    return {};
}

// The data:: prefix is needed in these forwarders: without it the name would find the member
// function itself, and the call would recurse without end.
void TBuiltInPlanRoutines::HitPlanUpdateForEndpoint(int32_t EndpointID) { data::HitPlanUpdateForEndpoint(EndpointID); }
void TBuiltInPlanRoutines::DeletePlanObject(int32_t PlanObjectID) { data::DeletePlanObject(PlanObjectID); }
void TBuiltInPlanRoutines::RefreshLightSensorImages(int32_t EndpointID, int32_t Level) {
    data::RefreshLightSensorImages(EndpointID, Level);
}
void TBuiltInPlanRoutines::RefreshTemperatureLabels(int32_t EndpointID) { data::RefreshTemperatureLabels(EndpointID); }
void TBuiltInPlanRoutines::RefreshThermostatLabels(int32_t EndpointID) { data::RefreshThermostatLabels(EndpointID); }
void TBuiltInPlanRoutines::RefreshHumidityLabels(int32_t EndpointID) { data::RefreshHumidityLabels(EndpointID); }
void TBuiltInPlanRoutines::RefreshPartitionLabels(int32_t EndpointID, int32_t Status) {
    data::RefreshPartitionLabels(EndpointID, Status);
}

}  // namespace data

}  // namespace nc
