/*
 * Tests of the endpoint data functions, run against a database and an images folder supplied by
 * the fixture. A test usually adds a device, fills in an endpoint record in memory, stores it, and
 * then compares what the data functions return with raw SQL counts or with the files on disk.
 * Refusals are checked by exception, and several tests also confirm that the refused call left
 * rows and files as they were. Time comes from the fixture's clock, so the timeout test moves it
 * forward instead of waiting.
 */
#include "dbserver/data/Endpoints.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include "DataLayerFixture.h"
#include "dbserver/data/Devices.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Users.h"

namespace nc::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters one for one without a terminating zero, so bytes("up") is two bytes and
// can be compared directly with picture contents.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class EndpointsTest : public DataLayerTest {
protected:
    // Only fills a record; nothing reaches the database until StoreEndpoint gets it. EndpointID is
    // left unset, which the tests rely on to have a new endpoint created. Tests that put a second
    // endpoint on one device pass a different address.
    DB_Endpoint endpoint(int32_t deviceID, int32_t type, const std::string& address = "1") {
        DB_Endpoint e;
        e.DeviceID = deviceID;
        e.EndpointType = type;
        e.Address = address;
        e.Description = "Lamp";
        e.ScriptObjectID = "lamp";
        e.Functional = true;
        e.Capabilities = ecOnOff;
        e.Parameters = {{"p", "1"}};
        return e;
    }
    std::string endpointsDir() const { return imagesDir_ + "Endpoints/"; }
    // A file that cannot be read fails the test but does not stop it, so a missing file is told
    // apart from an empty one even though both may give an empty string.
    static std::string read(const std::string& path) {
        std::string text;
        EXPECT_TRUE(ReadFileAnsi(path, text)) << path;
        return text;
    }
};

TEST_F(EndpointsTest, StoreAndReadJoinedWithTheDevice) {
    int32_t device = addDevice(dtNidoraZB, "NCX-1000", "0013A20040A1B2C3");
    DB_Endpoint e = endpoint(device, etCurtainController);
    e.Capabilities = ecCurtainUpDown | ecCurtainPosition;
    int32_t id = data::StoreEndpoint(e);
    DB_Endpoint read = data::GetEndpoint(id);
    EXPECT_EQ(read.EndpointID, id);
    EXPECT_EQ(read.Technology, dtNidoraZB);
    EXPECT_EQ(read.DeviceAddress, "0013A20040A1B2C3");
    EXPECT_EQ(read.DeviceModel, "NCX-1000");
    // The stop capability was not in the stored record: reading adds it for this curtain
    // controller. The raw column checked below still holds just the two stored flags, so the
    // addition happens on the way out and is not persisted.
    EXPECT_EQ(read.Capabilities, ecCurtainUpDown | ecCurtainPosition | ecCurtainStop);
    EXPECT_EQ(read.Parameters, e.Parameters);
    EXPECT_EQ(count("SELECT Capabilities FROM Endpoints WHERE EndpointID = ?", {id}), ecCurtainUpDown | ecCurtainPosition);
    EXPECT_EQ(data::GetEndpoints(), std::vector<DB_Endpoint>{read});

    // Errors store nothing.
    EXPECT_THROW(data::StoreEndpoint(endpoint(99, etAppliance)), Exception);
    // An ID that is already set asks for an update of that endpoint. With no row 77 the store
    // throws instead of inserting one.
    e.EndpointID = 77;
    try {
        data::StoreEndpoint(e);
        ADD_FAILURE();
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message(), "Could not find an endpoint with ID \"77\"");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Endpoints"), 1);
    // The single parameter row is the "p" of the first store. Both refused records carried the
    // same parameter, so a partial write would raise this count.
    EXPECT_EQ(count("SELECT COUNT(*) FROM EndpointParameters"), 1);
    try {
        data::GetEndpoint(77);
        ADD_FAILURE();
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message(), "Could not find an endpoint with the given ID.");
    }
}

TEST_F(EndpointsTest, AnAddressIsABoundValue) {
    int32_t device = addDevice();
    // Pasted between quotes in SQL text, this would read Address = '1' OR '1'='1' and match every
    // row. As a bound value it equals just the one address stored with these exact characters.
    const std::string tricky = "1' OR '1'='1";
    int32_t quoted = data::StoreEndpoint(endpoint(device, etAppliance, tricky));
    int32_t plain = data::StoreEndpoint(endpoint(device, etAppliance, "2"));
    EXPECT_EQ(data::GetDeviceEndpoint(device, tricky).EndpointID, quoted);
    EXPECT_EQ(data::GetDeviceEndpoint(device, "2").EndpointID, plain);
    // "1" is how the tricky address begins, so finding it would mean that the quote had ended the
    // value early. The second string must be compared as text too, which the row count after the
    // loop confirms.
    for (const std::string& missing : {std::string("1"), std::string("x'; DROP TABLE Endpoints; --")}) {
        try {
            data::GetDeviceEndpoint(device, missing);
            ADD_FAILURE() << missing;
        } catch (const Exception& ex) {
            EXPECT_EQ(ex.Message(), "Could not find an endpoint with the given address within the given device.");
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Endpoints"), 2);
    std::vector<DB_Endpoint> ofDevice = data::GetDeviceEndpoints(device);
    ASSERT_EQ(ofDevice.size(), 2u);
    EXPECT_EQ(ofDevice[0].Address, tricky);  // by address
}

TEST_F(EndpointsTest, NewEndpointsGetTheirDefaultPicturesAndPermissions) {
    // The default pictures must be in place before the endpoint is stored, because creation is
    // when the endpoint receives them. The curtain's picture keeps the extension of its source,
    // hence "gif" below.
    ASSERT_TRUE(WriteAnsiToFile(imagesDir_ + "EPCurtain.On.gif", "up"));
    ASSERT_TRUE(WriteAnsiToFile(imagesDir_ + "EPCurtain.Off.gif", "down"));
    ASSERT_TRUE(WriteAnsiToFile(imagesDir_ + "EPDoorLockOpen.png", "open"));
    int32_t device = addDevice();
    int32_t curtain = data::StoreEndpoint(endpoint(device, etCurtainController));
    std::string ext;
    EXPECT_EQ(data::GetEndpointImage(curtain, EndpointImageType::eitOnUp, ext), bytes("up"));
    EXPECT_EQ(ext, "gif");
    EXPECT_EQ(data::GetEndpointImage(curtain, EndpointImageType::eitOffDown, ext), bytes("down"));
    // In LIKE an underscore matches any single character, so this pattern could also catch longer
    // IDs that start with the same digits. The count is taken while the curtain is the only
    // endpoint stored by this test.
    EXPECT_EQ(count("SELECT COUNT(*) FROM GroupPermissions WHERE PermissionID LIKE ?",
                    {"Endpoint_" + std::to_string(curtain) + "_%"}),
              4);

    // A door lock: its pictures (the missing one empty), and its queue of access-control updates.
    db().ExecSQL("INSERT INTO AccessControlUsers (UserID, UserName, PINCode, Enabled) VALUES (5, 'Ann', '1234', 1)");
    // The access-control user is inserted first because storing the lock queues one pending entry
    // (Status 0) for that existing user.
    int32_t lock = data::StoreEndpoint(endpoint(device, etDoorLock, "2"));
    EXPECT_EQ(data::GetEndpointImage(lock, EndpointImageType::eitOnUp, ext), bytes("open"));
    EXPECT_EQ(ext, "png");
    EXPECT_EQ(data::GetEndpointImage(lock, EndpointImageType::eitOffDown, ext), Bytes{});
    // The empty result above could also come from a missing file. Reading the file directly shows
    // that an empty one was really created.
    EXPECT_EQ(read(endpointsDir() + std::to_string(lock) + ".Off.png"), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM AccessControlQueue WHERE EndpointID = ? AND UserID = 5 AND Status = 0", {lock}), 1);

    // A light sensor gets the rendered light-level picture instead.
    useFakes();
    // Drops the calls recorded so far, so that the front of the log is the first call made by
    // storing the sensor.
    log_.take();
    int32_t sensor = data::StoreEndpoint(endpoint(device, etLightSensor, "3"));
    EXPECT_EQ(log_.calls.front(), "LightSensorImages " + std::to_string(sensor) + " 0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Endpoints WHERE OnImageType = 'gif' AND OffImageType = 'gif' AND EndpointID = ?",
                    {sensor}),
              1);
}

TEST_F(EndpointsTest, PicturesKeepOneFileOfASafeExtension) {
    int32_t device = addDevice();
    int32_t id = data::StoreEndpoint(endpoint(device, etAppliance));
    int32_t serial = GetEndpointsUpdateSerial();
    // A leading dot is accepted: ".png" is stored as a png. The jpg that follows must replace that
    // file, not sit beside it.
    data::SetEndpointImage(id, EndpointImageType::eitOnUp, ".png", bytes("picture"));
    EXPECT_NE(GetEndpointsUpdateSerial(), serial);
    data::SetEndpointImage(id, EndpointImageType::eitOnUp, "jpg", bytes("photo"));
    std::string ext;
    EXPECT_EQ(data::GetEndpointImage(id, EndpointImageType::eitOnUp, ext), bytes("photo"));
    EXPECT_EQ(ext, "jpg");
    // Only the ".On." files are gathered, since the folder also holds the endpoint's other
    // picture.
    std::vector<std::string> onFiles;
    for (const auto& name : filesIn(endpointsDir()))
        if (name.find(".On.") != std::string::npos) onFiles.push_back(name);
    EXPECT_EQ(onFiles, std::vector<std::string>{std::to_string(id) + ".On.jpg"});

    // Refused in turn: an empty extension, a dot alone, two with path separators, one of nine
    // characters, one with a space and one with a trailing newline. The check after the loop shows
    // that the earlier photo survived all of them.
    for (const std::string& bad : {std::string(""), std::string("."), std::string("../x"), std::string("p/n"),
                                   std::string("toolong12"), std::string("pn g"), std::string("png\n")}) {
        EXPECT_THROW(data::SetEndpointImage(id, EndpointImageType::eitOnUp, bad, bytes("x")), Exception) << bad;
    }
    EXPECT_EQ(data::GetEndpointImage(id, EndpointImageType::eitOnUp, ext), bytes("photo"));
    EXPECT_THROW(data::SetEndpointImage(99, EndpointImageType::eitOnUp, "png", bytes("x")), Exception);
    // The unknown endpoint must be refused before its picture is written, or a file belonging to
    // no row would stay behind.
    EXPECT_FALSE(FileExists(endpointsDir() + "99.On.png"));

    // A file that cannot be written raises: its name is taken by a folder.
    ASSERT_TRUE(ForceDirectoryPath(endpointsDir() + std::to_string(id) + ".Off.bmp/x"));
    // The folder made above contains x, so it is not empty and could not simply be unlinked or
    // removed to free the name for the picture.
    EXPECT_THROW(data::SetEndpointImage(id, EndpointImageType::eitOffDown, "bmp", bytes("x")), Exception);

    // A picture whose file went away reads empty with its extension.
    ASSERT_EQ(unlink((endpointsDir() + std::to_string(id) + ".On.jpg").c_str()), 0);
    EXPECT_EQ(data::GetEndpointImage(id, EndpointImageType::eitOnUp, ext), Bytes{});
    EXPECT_EQ(ext, "jpg");
    // A stored extension that is no file name of ours reads nothing.
    db().ExecSQL("UPDATE Endpoints SET OnImageType = '../../Data/NidoraCore.sqlite'");
    // Appended to the picture's name, the stored value would lead out of the endpoints folder. The
    // read has to give no bytes rather than the contents of some other file.
    EXPECT_EQ(data::GetEndpointImage(id, EndpointImageType::eitOnUp, ext), Bytes{});
}

TEST_F(EndpointsTest, EndpointsDueToBeSwitchedOff) {
    int32_t device = addDevice();
    int32_t past = addEndpoint(device, etAppliance, 0, "1");
    int32_t future = addEndpoint(device, etAppliance, 0, "2");
    int32_t gone = addEndpoint(device, etAppliance, 0, "3");
    // Timeouts are in days, so 1.0 / 86400 is one second: this one passed a second ago, the next
    // is a second ahead, and the third passed a whole day ago.
    data::SetEndpointValueDouble(past, EndpointValueType::evtOffTimeout, now_.Value - 1.0 / 86400);
    data::SetEndpointValueDouble(future, EndpointValueType::evtOffTimeout, now_.Value + 1.0 / 86400);
    data::SetEndpointValueDouble(gone, EndpointValueType::evtOffTimeout, now_.Value - 1);
    // Deleting the row with plain SQL bypasses DeleteEndpoint, so the timeout set above is not
    // cleared by it. The due list must leave out a value whose endpoint no longer exists.
    db().ExecSQL("DELETE FROM Endpoints WHERE EndpointID = ?", {gone});
    std::vector<DB_Endpoint> due = data::GetEndpointsToTurnOff();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].EndpointID, past);
    // Two seconds on, the timeout that lay one second ahead has passed. The first endpoint is
    // still listed, because asking for the list does not clear its timeout.
    advanceSeconds(2);
    EXPECT_EQ(data::GetEndpointsToTurnOff().size(), 2u);
}

TEST_F(EndpointsTest, InfraredCodes) {
    int32_t device = addDevice();
    int32_t id = data::StoreEndpoint(endpoint(device, etIRTransceiver));
    // Position 2 is stored twice and position 1 in between. The second store at a position
    // replaces the first, and the list comes back by position: 1 "amp", then 2 "tv2".
    data::StoreEndpointIRCode(id, DB_IRCode{2, "tv", "TV on"});
    data::StoreEndpointIRCode(id, DB_IRCode{1, "amp", "Amplifier"});
    data::StoreEndpointIRCode(id, DB_IRCode{2, "tv2", "TV off"});
    EXPECT_EQ(data::GetEndpointIRCodes(id), (std::vector<DB_IRCode>{{1, "amp", "Amplifier"}, {2, "tv2", "TV off"}}));
    EXPECT_EQ(data::GetEndpointIRCode(id, 2).ObjectID, "tv2");
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // Each case breaks one rule: position 0 is refused, endpoint 99 does not exist although its
    // position is valid, and position 3 was never stored. The temporary vector lives until the
    // loop ends because it is the range itself.
    for (const Case& c : std::vector<Case>{
             {[&] { data::StoreEndpointIRCode(id, DB_IRCode{0, "", ""}); }, "Incorrect position value for the IR Code"},
             {[&] { data::StoreEndpointIRCode(99, DB_IRCode{1, "", ""}); }, "Could not find an endpoint with ID \"99\""},
             {[&] { data::GetEndpointIRCode(id, 3); }, "Cannot find the given IR code"},
         }) {
        try {
            c.call();
            ADD_FAILURE() << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    data::DeleteEndpointIRCode(id, 1);
    EXPECT_EQ(data::GetEndpointIRCodes(id).size(), 1u);
}

TEST_F(EndpointsTest, OrderedByDescriptionWithoutRegardToCase) {
    int32_t device = addDevice();
    for (const char* name : {"beta", "Alpha", "gamma"}) {
        // The name doubles as the address, which gives the three endpoints on this device distinct
        // addresses.
        DB_Endpoint e = endpoint(device, etAppliance, name);
        e.Description = name;
        data::StoreEndpoint(e);
    }
    std::vector<std::string> names;
    for (const auto& e : data::GetEndpointsOrderedByDescription()) names.push_back(e.Description);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

// Pictures are found by their names, never by listing their folder, which holds every endpoint's:
// a store costs the same in a home of fifty endpoints or of fifty thousand. What an earlier picture
// of another kind left goes all the same.
TEST_F(EndpointsTest, PicturesAreReplacedAndDeletedWithoutListingTheirFolder) {
    const int32_t device = addDevice();
    // The folder has to exist before it is watched, since inotify_add_watch fails on a missing
    // path.
    ASSERT_TRUE(ForceDirectoryPath(endpointsDir()));
    // Non-blocking, so that reading an empty event queue returns -1 and ends the loop in the
    // lambda below instead of hanging the test.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, endpointsDir().c_str(), IN_OPEN), 0);
    // How often the folder itself was opened (as a listing opens it: an open of a folder without a
    // name) since the last look.
    auto listings = [&] {
        size_t count = 0;
        // Events are read in place through a cast pointer, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Opening a file inside the folder reports that file's name, so len is above zero.
                // Opening the watched folder itself sets IN_ISDIR and has no name, which is the
                // case to count.
                if ((event->mask & IN_ISDIR) && event->len == 0) ++count;
                // Events vary in size: len covers the name with its padding, so header plus len
                // lands on the next event.
                at += sizeof(inotify_event) + event->len;
            }
        return count;
    };
    // Lists the folder itself and then drains the events this caused. Any count still wanted must
    // therefore be taken with listings() before calling it, as the steps below do. The dot after
    // the ID keeps endpoint 1 from matching files of endpoint 12.
    auto filesOf = [&](int32_t id) {
        std::vector<std::string> names;
        for (const auto& name : filesIn(endpointsDir()))
            if (name.starts_with(std::to_string(id) + ".")) names.push_back(name);
        std::sort(names.begin(), names.end());
        listings();  // the test's own
        return names;
    };

    const int32_t id = data::StoreEndpoint(endpoint(device, etAppliance));
    size_t listed = listings();
    const std::string name = std::to_string(id);
    EXPECT_EQ(filesOf(id), (std::vector<std::string>{name + ".Off.png", name + ".On.png"}));
    // Plants a file that the endpoint's row does not mention, as the recorded Off picture is a
    // png. Storing the gif must remove both the png and this bmp, without a listing to discover
    // them.
    ASSERT_TRUE(WriteAnsiToFile(endpointsDir() + name + ".Off.bmp", "an earlier picture's"));
    data::SetEndpointImage(id, EndpointImageType::eitOnUp, "jpg", bytes("photo"));
    data::SetEndpointImage(id, EndpointImageType::eitOffDown, "gif", bytes("drawing"));
    listed += listings();
    EXPECT_EQ(filesOf(id), (std::vector<std::string>{name + ".Off.gif", name + ".On.jpg"}));
    data::DeleteEndpoint(id);
    listed += listings();
    EXPECT_EQ(filesOf(id), std::vector<std::string>{});
    close(watch);
    // Sums the folder opens seen during the store, the two picture changes and the deletion; a
    // single listing in any of them fails the test.
    EXPECT_EQ(listed, 0u);
}

// Everything that names the endpoint goes with it.
TEST_F(EndpointsTest, DeleteCascadeLeavesNoRowsOrFiles) {
    int32_t device = addDevice();
    int32_t id = data::StoreEndpoint(endpoint(device, etCamera));
    // A second endpoint on the same device shows that the cascade stops at the deleted one: its
    // pictures, value and place in the scheduled list must survive.
    int32_t kept = data::StoreEndpoint(endpoint(device, etAppliance, "2"));
    data::SetEndpointImage(id, EndpointImageType::eitOnUp, "png", bytes("on"));
    data::SetEndpointImage(id, EndpointImageType::eitOffDown, "gif", bytes("off"));
    data::SetEndpointValueStr(id, EndpointValueType::evtDim, "50");
    data::SetEndpointValueDouble(id, EndpointValueType::evtOffTimeout, now_.Value - 1);
    data::SetEndpointValueStr(kept, EndpointValueType::evtDim, "20");
    data::StoreEndpointIRCode(id, DB_IRCode{1, "a", "b"});
    // The literal 1s in the following inserts refer to the first plan and first plan object, so
    // they depend on these tables starting out empty.
    db().ExecSQL("INSERT INTO Plans (PlanName) VALUES ('plan')");
    db().ExecSQL("INSERT INTO PlanObjects (PlanID, PlanObjectType, SourceEndpointID) VALUES (1, 1, ?)", {id});
    db().ExecSQL("INSERT INTO PlanObjectParameters (PlanObjectID, ParameterName, Value) VALUES (1, 'a', 'b')");
    ASSERT_TRUE(ForceDirectoryPath(imagesDir_ + "Labels"));
    ASSERT_TRUE(WriteAnsiToFile(imagesDir_ + "Labels/1_4.png", "label"));
    // Plan object 1 owns "1_4.png". This name starts with the same digit, so a match on "1"
    // without the underscore would wrongly delete it.
    ASSERT_TRUE(WriteAnsiToFile(imagesDir_ + "Labels/12_4.png", "another object's"));
    db().ExecSQL("INSERT INTO MacroTriggers (MacroID, TriggerType, TriggerEndpointID) VALUES (1, 4, ?)", {id});
    db().ExecSQL("INSERT INTO SceneEndpoints (SceneID, EndpointID) VALUES (1, ?)", {id});
    db().ExecSQL("INSERT INTO Alarms (EndpointID, SubType) VALUES (?, 101)", {id});
    db().ExecSQL("INSERT INTO AccessControlSlots (EndpointID, UserID, UserSlotID, WeekDays, StartTime, Duration, Enabled) "
                 "VALUES (?, 1, 1, 127, '1899-12-30 00:00:00', 60, 1)",
                 {id});
    db().ExecSQL("INSERT INTO AccessControlQueue (EndpointID, UserID, Status) VALUES (?, 1, 0)", {id});
    db().ExecSQL("INSERT INTO GroupItems (GroupID, ItemType, ItemID, \"Order\") VALUES (1, 0, ?, 1)", {id});
    MeteringDatabase().ExecSQL("INSERT INTO RawMeteringSamples (EndpointID, OriginalSampleID, LocalDateTime, UTCDateTime, "
                               "ActiveSummation) VALUES (?, 1, '2024-01-01 00:00:00', '2024-01-01 00:00:00', 1)",
                               {id});
    // Puts the deleted endpoint last in the comma-separated list. Removing it must take the comma
    // as well, leaving just the kept ID.
    WriteSceneProgrammingScheduledEndpoints(std::to_string(kept) + "," + std::to_string(id));
    // Taken right before the deletion, so that the change seen later comes from deleting the
    // camera and not from storing it.
    int32_t video = GetVideoDevicesUpdateSerial();

    data::DeleteEndpoint(id);

    // A table name cannot be a bound parameter, so it is joined into the text, while the ID is
    // still bound.
    for (const char* table : {"Endpoints", "EndpointParameters", "EndpointValues", "EndpointIRCodes", "SceneEndpoints",
                              "Alarms", "AccessControlSlots", "AccessControlQueue"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE EndpointID = ?", {id}), 0) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM MacroTriggers"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PlanObjects"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PlanObjectParameters"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM GroupItems"), 0);
    // The pattern spells out ID 1, so it depends on the camera being the first endpoint stored.
    // The kept endpoint's group permissions do not match it and may remain.
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserPermissions") + count("SELECT COUNT(*) FROM GroupPermissions WHERE "
                                                                     "PermissionID LIKE 'Endpoint_1_%'"),
              0);
    // Samples live in a separate metering database, so no cascade inside the main database could
    // reach them.
    EXPECT_EQ(MeteringDatabase().GetTableInteger("SELECT COUNT(*) FROM RawMeteringSamples"), 0);
    EXPECT_EQ(filesIn(endpointsDir()), (std::vector<std::string>{std::to_string(kept) + ".Off.png",
                                                                 std::to_string(kept) + ".On.png"}));
    EXPECT_EQ(filesIn(imagesDir_ + "Labels"), std::vector<std::string>{"12_4.png"});
    EXPECT_EQ(ReadSceneProgrammingScheduledEndpoints(), std::to_string(kept));
    EXPECT_NE(GetVideoDevicesUpdateSerial(), video);
    // The value cache forgot it too.
    for (const auto& v : data::GetEndpointValues()) EXPECT_EQ(v.EndpointID, kept);
    // The deleted endpoint's timeout lay a day in the past, so it would be listed here if its
    // value had outlived it. The kept endpoint has no timeout.
    EXPECT_TRUE(data::GetEndpointsToTurnOff().empty());
    EXPECT_EQ(data::GetEndpoints().size(), 1u);
    // Deleting the same ID again throws, so a repeated deletion is reported and not silently
    // accepted.
    EXPECT_THROW(data::DeleteEndpoint(id), Exception);
}

}  // namespace
}  // namespace nc::test
