/*
 * Keeps the endpoints of the home, with their parameters, pictures and IR codes, in SQLite tables
 * and in picture files under the images folder. Reading joins each endpoint to its device: the
 * full list comes from a cache, while a lookup of one endpoint or of one device's endpoints
 * queries the database, FindCachedEndpoint excepted. Storing or deleting an endpoint also carries
 * the change to whatever depends on it, such as permissions, plans, groups and update serials.
 * Picture files are handed over for writing and deletion at commit, while the row that names their
 * extension changes at once.
 */
#include "dbserver/data/Endpoints.h"

#include <algorithm>

#include <fmt/printf.h>

#include "dbserver/data/AccessControl.h"
#include "dbserver/data/DataFolders.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/FilesAtCommit.h"
#include "dbserver/data/GroupsScenes.h"
#include "dbserver/data/Metering.h"
#include "dbserver/data/Plans.h"
#include "dbserver/data/Users.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "foundation/FileUtil.h"
#include "foundation/NumberUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

// An inner join: an endpoint whose DeviceID matches no device is left out of the result, though
// openEndpointRow still finds it. The text ends inside the WHERE clause, so callers append " AND
// ..." or " ORDER BY ...". The device's address gets an alias because both tables have an Address
// column.
const char* const kJoinedEndpoints =
    "SELECT Endpoints.*, Devices.DeviceType AS Technology, Devices.Address AS DeviceAddress, "
    "Devices.DeviceModel AS DeviceModel FROM Endpoints, Devices WHERE Devices.DeviceID = Endpoints.DeviceID";

// The row must come from kJoinedEndpoints, since Technology, DeviceAddress and DeviceModel are
// read through its aliases. The parameters take one more query per endpoint, so a list of 50
// endpoints costs 51 queries.
DB_Endpoint readEndpoint(TSQLiteDatabase& db, const TSQLiteTable& row) {
    DB_Endpoint e;
    e.EndpointID = int32_t(row.FieldAsInteger("EndpointID"));
    e.Description = row.FieldAsString("EndpointName");
    e.Address = row.FieldAsString("Address");
    e.EndpointType = int32_t(row.FieldAsInteger("EndpointType"));
    e.Functional = row.FieldAsBoolean("Functional");
    e.ScriptObjectID = row.FieldAsString("ObjectID");
    e.OnUpImageFormat = row.FieldAsString("OnImageType");
    e.OffDownImageFormat = row.FieldAsString("OffImageType");
    e.DeviceID = int32_t(row.FieldAsInteger("DeviceID"));
    e.Capabilities = uint32_t(row.FieldAsInteger("Capabilities"));
    // Every positioned curtain can be stopped as well.
    if (e.Capabilities & ecCurtainPosition) e.Capabilities |= ecCurtainStop;
    e.Technology = int32_t(row.FieldAsInteger("Technology"));
    e.DeviceAddress = row.FieldAsString("DeviceAddress");
    e.DeviceModel = row.FieldAsString("DeviceModel");
    // Without an ORDER BY the parameters come in whatever order SQLite delivers them; nothing may
    // depend on it.
    TSQLiteTable p = db.GetTable("SELECT * FROM EndpointParameters WHERE EndpointID = ?", {e.EndpointID});
    for (; !p.Eof(); p.Next()) e.Parameters.push_back(DB_ValuePair{p.FieldAsString("ParameterName"), p.FieldAsString("Value")});
    return e;
}

std::vector<DB_Endpoint> queryEndpoints(const std::string& sql, const TSQLiteParams& params) {
    TSQLiteDatabase& db = GetDatabase();
    std::vector<DB_Endpoint> result;
    for (TSQLiteTable t = db.GetTable(sql, params); !t.Eof(); t.Next()) result.push_back(readEndpoint(db, t));
    return result;
}

std::vector<DB_Endpoint> loadEndpoints() {
    return queryEndpoints(std::string(kJoinedEndpoints) + " ORDER BY EndpointID", {});
}

// Holds the complete joined list, parameters included, as loadEndpoints builds it.
struct TEndpointRows final : data::TDataPart {
    TDataCache<DB_Endpoint> Rows{usEndpoints, loadEndpoints};
};

// The reference points into the cache, so the public functions copy what they hand out.
const std::vector<DB_Endpoint>& endpoints() { return data::DataLayer().Part<TEndpointRows>().Rows.Get(); }

// Goes past the cache to the database. The result is empty when the endpoint is unknown and also
// when its device row is missing, because of the join.
std::optional<DB_Endpoint> readEndpointByID(int32_t endpointID) {
    std::vector<DB_Endpoint> found =
        queryEndpoints(std::string(kJoinedEndpoints) + " AND Endpoints.EndpointID = ?", {endpointID});
    if (found.size() != 1) return std::nullopt;
    return std::move(found.front());
}

[[noreturn]] void raiseNoEndpointRow(int32_t endpointID) {
    throw Exception(fmt::sprintf("Could not find an endpoint with ID \"%d\"", endpointID));
}

// The endpoint's own row, without its device.
TSQLiteTable openEndpointRow(int32_t endpointID) {
    // Callers may read fields of the result without testing Eof, or call this only to make sure
    // that the endpoint exists.
    TSQLiteTable row = GetDatabase().GetTable("SELECT * FROM Endpoints WHERE EndpointID = ?", {endpointID});
    if (row.Eof()) raiseNoEndpointRow(endpointID);
    return row;
}

const char* imageKind(EndpointImageType type) { return type == EndpointImageType::eitOnUp ? ".On." : ".Off."; }

std::string endpointImagesDir() { return GetImagesDir() + "Endpoints/"; }

// The extensions a picture may have besides the one its row names: those of the pictures the server
// reads and its clients send.
constexpr const char* kPictureExtensions[] = {"png", "gif", "jpg", "jpeg", "bmp", "svg"};

// The endpoint's picture files of the kind, of the extension its row names (stored) and of the
// others a picture may have. They are found by their names: the folder holds every endpoint's
// pictures, and listing it would cost a store as much as the home has endpoints.
void deleteEndpointImages(int32_t endpointID, EndpointImageType type, const std::string& stored) {
    std::vector<std::string> files;
    // The stored extension comes from the database, so it is checked before it becomes part of a
    // path. With "png" stored the list has six names, with a valid extension outside the table,
    // such as "webp", seven.
    if (IsValidImageExtension(stored)) files.push_back(EndpointImageFileName(endpointID, type, stored));
    for (const char* extension : kPictureExtensions)
        if (extension != stored) files.push_back(EndpointImageFileName(endpointID, type, extension));
    DeleteFilesAtCommit(std::move(files));
}

struct TDefaultImages {
    const char* on;
    const char* off;
};

// The file names must carry a valid picture extension, because setDefaultEndpointImage stores the
// text after the last dot as the endpoint's image type. Types without pictures of their own fall
// to the EPNone pair.
TDefaultImages defaultImages(int32_t endpointType) {
    switch (endpointType) {
    case etAppliance: return {"EPOnOff.On.png", "EPOnOff.Off.png"};
    case etDimmer: return {"EPDimmer.On.png", "EPDimmer.Off.png"};
    case etColorDimmer: return {"EPColorDimmer.On.png", "EPColorDimmer.Off.png"};
    case etCurtainController: return {"EPCurtain.On.gif", "EPCurtain.Off.gif"};
    case etDigitalInput: return {"EPDInput.On.png", "EPDInput.Off.png"};
    case etAlarmController: return {"PartitionDisarmed.png", "PartitionDisarmed.png"};
    case etDoorLock: return {"EPDoorLockOpen.png", "EPDoorLockClosed.png"};
    case etIASZone: return {"EPIASZoneOn.png", "EPIASZoneOff.png"};
    default: return {"EPNone.On.png", "EPNone.Off.png"};
    }
}

// A missing picture stores as empty content.
void setDefaultEndpointImage(int32_t endpointID, EndpointImageType type, const std::string& fileName) {
    std::vector<uint8_t> content;
    if (!ReadFileBytes(GetImagesDir() + fileName, content)) content.clear();
    // The search runs from the end because the names hold two dots: "EPDimmer.On.png" gives "png",
    // whereas the first dot would give "On.png", which IsValidImageExtension rejects.
    SetEndpointImage(endpointID, type, fileName.substr(fileName.rfind('.') + 1), content);
}

void setDefaultEndpointImages(int32_t endpointID, int32_t endpointType) {
    TDefaultImages images = defaultImages(endpointType);
    setDefaultEndpointImage(endpointID, EndpointImageType::eitOnUp, images.on);
    setDefaultEndpointImage(endpointID, EndpointImageType::eitOffDown, images.off);
}

DB_IRCode readIRCode(const TSQLiteTable& row) {
    return DB_IRCode{int32_t(row.FieldAsInteger("Position")), row.FieldAsString("ObjectID"), row.FieldAsString("Description")};
}

}  // namespace

std::vector<DB_Endpoint> GetEndpoints() { return endpoints(); }

// Sorts a copy, so the cache keeps its order by EndpointID. The sort is stable: endpoints whose
// descriptions compare equal stay in that order.
std::vector<DB_Endpoint> GetEndpointsOrderedByDescription() {
    std::vector<DB_Endpoint> result = endpoints();
    std::stable_sort(result.begin(), result.end(),
                     [](const DB_Endpoint& a, const DB_Endpoint& b) { return CompareText(a.Description, b.Description) < 0; });
    return result;
}

DB_Endpoint GetEndpoint(int32_t EndpointID) {
    std::optional<DB_Endpoint> endpoint = readEndpointByID(EndpointID);
    if (!endpoint) throw Exception("Could not find an endpoint with the given ID.");
    return std::move(*endpoint);
}

std::vector<DB_Endpoint> GetDeviceEndpoints(int32_t DeviceID) {
    return queryEndpoints(std::string(kJoinedEndpoints) + " AND Endpoints.DeviceID = ? ORDER BY Endpoints.Address",
                          {DeviceID});
}

// Exactly one match is required, so two endpoints sharing an address within the device raise the
// same exception as none.
DB_Endpoint GetDeviceEndpoint(int32_t DeviceID, const std::string& Address) {
    std::vector<DB_Endpoint> found =
        queryEndpoints(std::string(kJoinedEndpoints) + " AND Endpoints.DeviceID = ? AND Endpoints.Address = ?",
                       {DeviceID, Address});
    if (found.size() != 1) throw Exception("Could not find an endpoint with the given address within the given device.");
    return std::move(found.front());
}

// Collects the endpoints whose evtOffTimeout value lies in the past. Nothing is cleared here, so
// an endpoint is returned again on the next call until its value is changed or removed.
std::vector<DB_Endpoint> GetEndpointsToTurnOff() {
    std::vector<DB_Endpoint> result;
    // Taken once, so that all deadlines are measured against the same instant.
    TDateTime now = DataNowUTC();
    for (const auto& value : GetEndpointValues()) {
        if (value.ValueType != EndpointValueType::evtOffTimeout) continue;
        // A deadline of 45000.5 is due when now is 45000.75, but not yet when now is exactly
        // 45000.5.
        if (!(now.Value > StrToFloatDot(value.Value, 0))) continue;
        // A value left by an endpoint that is gone must not keep the others from being switched off.
        if (std::optional<DB_Endpoint> endpoint = readEndpointByID(value.EndpointID)) result.push_back(std::move(*endpoint));
    }
    return result;
}

// Inserts when EndpointID is 0, otherwise updates, and returns the ID in both cases. The image
// formats and the fields that come from the device are not written from Endpoint; pictures change
// through WriteEndpointImage.
int32_t StoreEndpoint(const DB_Endpoint& Endpoint) {
    DB_Device device = GetDevice(Endpoint.DeviceID);
    TSQLiteDatabase& db = GetDatabase();
    // The order matches the placeholders of both statements below. The UPDATE needs the ID as an
    // eighth value for its WHERE clause, the INSERT takes these seven as they are.
    TSQLiteParams columns = {Endpoint.Description, Endpoint.Address,  Endpoint.EndpointType, Endpoint.Functional,
                             Endpoint.ScriptObjectID, Endpoint.DeviceID, Endpoint.Capabilities};
    int32_t id = Endpoint.EndpointID;
    const bool isNew = id == 0;
    if (!isNew) {
        columns.push_back(id);
        db.ExecSQL("UPDATE Endpoints SET EndpointName = ?, Address = ?, EndpointType = ?, Functional = ?, ObjectID = ?, "
                   "DeviceID = ?, Capabilities = ? WHERE EndpointID = ?",
                   columns);
        // SQLite counts a matched row as changed even when its values stay the same, so zero means
        // that the row does not exist.
        if (db.GetLastChangedRows() != 1) raiseNoEndpointRow(id);
    } else {
        db.ExecSQL("INSERT INTO Endpoints (OnImageType, OffImageType, EndpointName, Address, EndpointType, Functional, "
                   "ObjectID, DeviceID, Capabilities) VALUES ('gif', 'gif', ?, ?, ?, ?, ?, ?, ?)",
                   columns);
        // Has to be read before the parameters are inserted, since each of those inserts replaces
        // the last row ID. The picture calls that follow need the ID and the row, because
        // WriteEndpointImage looks the endpoint up. They also replace the initial 'gif' where the
        // default picture has another type.
        id = int32_t(db.GetLastInsertRowID());
        if (Endpoint.EndpointType == etLightSensor)
            PlanRoutines().RefreshLightSensorImages(id, 0);
        else
            setDefaultEndpointImages(id, Endpoint.EndpointType);
    }
    // The parameters are replaced as a whole: one that is absent from Endpoint.Parameters is lost,
    // and an empty list removes them all.
    db.ExecSQL("DELETE FROM EndpointParameters WHERE EndpointID = ?", {id});
    for (const auto& p : Endpoint.Parameters)
        db.ExecSQL("INSERT INTO EndpointParameters (EndpointID, ParameterName, Value) VALUES (?, ?, ?)", {id, p.Name, p.Value});
    if (isNew) {
        GrantDefaultEndpointPermissions(id);
        if (Endpoint.EndpointType == etDoorLock) AccessControlRoutines().QueueAccessControlUpdates(id);
    }
    RenewEndpointsUpdateSerial();
    PlanRoutines().HitPlanUpdateForEndpoint(id);
    if (IsVideoDeviceModel(device.DeviceModel) || Endpoint.EndpointType == etCamera) RenewVideoDevicesUpdateSerial();
    return id;
}

// Raises for an unknown ID before anything is changed. The endpoint is read first because its type
// and image formats are still needed after its row is gone.
void DeleteEndpoint(int32_t EndpointID) {
    const DB_Endpoint endpoint = GetEndpoint(EndpointID);
    const bool camera = endpoint.EndpointType == etCamera;
    RemoveEndpointPermissions(EndpointID);
    RemoveSceneProgrammingScheduledEndpoint(EndpointID);
    RenewEndpointsUpdateSerial();
    // Runs while the PlanObjects rows that link the endpoint to its plans still exist.
    PlanRoutines().HitPlanUpdateForEndpoint(EndpointID);

    TSQLiteDatabase& db = GetDatabase();
    // The IDs are gathered first, so that no plan object is deleted while the query over the same
    // table is being walked.
    std::vector<int32_t> planObjects;
    for (TSQLiteTable t = db.GetTable("SELECT PlanObjectID FROM PlanObjects WHERE SourceEndpointID = ?", {EndpointID});
         !t.Eof(); t.Next())
        planObjects.push_back(int32_t(t.FieldAsInteger("PlanObjectID")));
    for (int32_t planObjectID : planObjects) PlanRoutines().DeletePlanObject(planObjectID);

    for (const char* sql : {"DELETE FROM MacroTriggers WHERE TriggerEndpointID = ?",
                            "DELETE FROM PlanObjects WHERE SourceEndpointID = ?",
                            "DELETE FROM SceneEndpoints WHERE EndpointID = ?", "DELETE FROM Alarms WHERE EndpointID = ?",
                            "DELETE FROM EndpointParameters WHERE EndpointID = ?",
                            "DELETE FROM EndpointValues WHERE EndpointID = ?",
                            "DELETE FROM EndpointIRCodes WHERE EndpointID = ?", "DELETE FROM Endpoints WHERE EndpointID = ?",
                            "DELETE FROM AccessControlSlots WHERE EndpointID = ?",
                            "DELETE FROM AccessControlQueue WHERE EndpointID = ?"})
        db.ExecSQL(sql, {EndpointID});
    // Kept apart from the list above because it needs a second parameter: ItemID alone could also
    // match an item of another type with the same number.
    db.ExecSQL("DELETE FROM GroupItems WHERE ItemType = ? AND ItemID = ?",
               {GroupItemTypeToDB(GroupItemType::gitEndpoint), EndpointID});

    RemoveEndpointValuesFromCache(EndpointID);
    DeleteEndpointMeteringSamples(EndpointID);
    deleteEndpointImages(EndpointID, EndpointImageType::eitOnUp, endpoint.OnUpImageFormat);
    deleteEndpointImages(EndpointID, EndpointImageType::eitOffDown, endpoint.OffDownImageFormat);
    // The group items were deleted directly in the table, so cached groups could still list the
    // endpoint.
    InvalidateGroupCache();
    if (camera) RenewVideoDevicesUpdateSerial();
}

// Extension is filled from the row even when no picture is returned. An unreadable file gives
// empty content, while an unknown endpoint raises.
std::vector<uint8_t> GetEndpointImage(int32_t EndpointID, EndpointImageType ImageType, std::string& Extension) {
    TSQLiteTable row = openEndpointRow(EndpointID);
    Extension = row.FieldAsString(ImageType == EndpointImageType::eitOnUp ? "OnImageType" : "OffImageType");
    std::vector<uint8_t> content;
    // An extension that names no file of ours (an installed database may hold anything) has no picture.
    if (IsValidImageExtension(Extension) && !ReadFileBytes(EndpointImageFileName(EndpointID, ImageType, Extension), content))
        content.clear();
    return content;
}

void SetEndpointImage(int32_t EndpointID, EndpointImageType ImageType, const std::string& Extension,
                      const std::vector<uint8_t>& Content) {
    WriteEndpointImage(EndpointID, ImageType, Extension, true, Content);
}

// RenewSerial decides only about the endpoints' update serial; plans showing the endpoint are told
// in either case. The extension may be given with or without leading dots.
void WriteEndpointImage(int32_t EndpointID, EndpointImageType ImageType, const std::string& Extension, bool RenewSerial,
                        const std::vector<uint8_t>& Content) {
    // ".png" becomes "png". For an empty text or one of dots only, the search finds nothing and
    // std::min limits the start to the size, which gives an empty extension for the next check to
    // reject instead of an out-of-range error from substr.
    std::string extension = Extension.substr(std::min(Extension.find_first_not_of('.'), Extension.size()));
    if (!IsValidImageExtension(extension))
        throw Exception(fmt::sprintf("Invalid image file extension \"%s\"", Extension));
    CheckPicture(Content, extension);
    const bool on = ImageType == EndpointImageType::eitOnUp;
    // Must be read before the UPDATE overwrites it, or a file with an extension outside
    // kPictureExtensions could no longer be found and deleted. It also raises for an unknown
    // endpoint.
    const std::string stored = openEndpointRow(EndpointID).FieldAsString(on ? "OnImageType" : "OffImageType");
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL(on ? "UPDATE Endpoints SET OnImageType = ? WHERE EndpointID = ?"
                  : "UPDATE Endpoints SET OffImageType = ? WHERE EndpointID = ?",
               {extension, EndpointID});
    // The names to delete can include the very file that is written below, for instance when a png
    // replaces a png, so this request has to come before the write.
    deleteEndpointImages(EndpointID, ImageType, stored);
    std::string file = EndpointImageFileName(EndpointID, ImageType, extension);
    // Builds the exception only when called, so GetLastErrorCode reports the step that has just
    // failed. Another system call in between could replace that error.
    auto failed = [&] {
        return Exception(fmt::sprintf("Could not write the image file \"%s\": %s", file, SysErrorMessage(GetLastErrorCode())));
    };
    if (!ForceDirectoryPath(endpointImagesDir())) throw failed();
    try {
        WriteFileAtCommit(file, Content);
    } catch (const EOSError&) {
        throw failed();  // the system's error is still in errno
    }
    if (RenewSerial) RenewEndpointsUpdateSerial();
    PlanRoutines().HitPlanUpdateForEndpoint(EndpointID);
}

// An unknown endpoint gives an empty list, not an exception.
std::vector<DB_IRCode> GetEndpointIRCodes(int32_t EndpointID) {
    std::vector<DB_IRCode> codes;
    TSQLiteTable t =
        GetDatabase().GetTable("SELECT * FROM EndpointIRCodes WHERE EndpointID = ? ORDER BY Description", {EndpointID});
    for (; !t.Eof(); t.Next()) codes.push_back(readIRCode(t));
    return codes;
}

DB_IRCode GetEndpointIRCode(int32_t EndpointID, int32_t Position) {
    TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM EndpointIRCodes WHERE EndpointID = ? AND Position = ?",
                                            {EndpointID, Position});
    if (t.RowCount() != 1) throw Exception("Cannot find the given IR code");
    return readIRCode(t);
}

// Replaces any code at the same position by deleting it before the insert. Positions start at 1.
void StoreEndpointIRCode(int32_t EndpointID, const DB_IRCode& IRCode) {
    // Called only for its exception when the endpoint does not exist.
    openEndpointRow(EndpointID);
    if (IRCode.Position <= 0) throw Exception("Incorrect position value for the IR Code");
    TSQLiteDatabase& db = GetDatabase();
    try {
        DeleteEndpointIRCode(EndpointID, IRCode.Position);
    } catch (const ESQLiteException&) {
        // The insert below reports what matters.
    }
    db.ExecSQL("INSERT INTO EndpointIRCodes (EndpointID, Position, ObjectID, Description) VALUES (?, ?, ?, ?)",
               {EndpointID, IRCode.Position, IRCode.ObjectID, IRCode.Description});
}

// Deleting a position that holds no code is not an error; the statement then matches no row.
void DeleteEndpointIRCode(int32_t EndpointID, int32_t Position) {
    GetDatabase().ExecSQL("DELETE FROM EndpointIRCodes WHERE EndpointID = ? AND Position = ?", {EndpointID, Position});
}

// Searches the cached list from the start and returns a copy. Unlike GetEndpoint it runs no query
// of its own for the endpoint and reports an unknown ID with an empty result.
std::optional<DB_Endpoint> FindCachedEndpoint(int32_t EndpointID) {
    for (const auto& e : endpoints())
        if (e.EndpointID == EndpointID) return e;
    return std::nullopt;
}

// Accepts one to eight ASCII letters or digits. Leaving out dots and slashes keeps the file name
// inside the pictures' folder: "jpeg" passes, "tar.gz" and "../x" do not.
bool IsValidImageExtension(const std::string& Extension) {
    if (Extension.empty() || Extension.size() > 8) return false;
    return std::all_of(Extension.begin(), Extension.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Endpoint 12 with eitOffDown and "png" gives "12.Off.png" in the Endpoints folder. The extension
// is not checked here, so one that comes from a row or a client has to pass IsValidImageExtension
// first.
std::string EndpointImageFileName(int32_t EndpointID, EndpointImageType ImageType, const std::string& Extension) {
    return endpointImagesDir() + std::to_string(EndpointID) + imageKind(ImageType) + Extension;
}

}  // namespace nc::data
