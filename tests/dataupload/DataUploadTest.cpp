// The upload run against a data service that answers from memory and the stand-in of the cloud
// portal: what is sent and in which batches, the token rules, the user synchronisation's record,
// the proxy, and the program's command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "dataupload/CloudUsers.h"
#include "dataupload/DataUpload.h"
#include "dataupload/DataUploadProgram.h"
#include "foundation/Setup.h"
#include "model/RecordHelpers.h"
#include "platform/SysUtils.h"
#include "tests/dataupload/CloudPeer.h"
#include "tests/support/JsonTestSupport.h"
#include "tests/support/TempDataDir.h"
#include "ServiceCases.h"

namespace nc {
namespace {

using test::errorOf;

// Runs DataUploadMain from end to end: it reads from TFakeDBServer, sends over HTTPS to the peer
// and prints its progress to a string stream. The tests look at the printed text, the peer's call
// list, what is left in the fake and the record file. They count on the order of a run: token
// renewal, entities, transactions, then users, so a failure in one step keeps the later ones from
// happening. The last tests feed a token through a pipe and check the arguments of the program.
DB_DateTime at(int year, int month, int day, int hour, int minute) {
    return {{day, month, year}, {hour, minute, 0, 0}};
}

// The data service of one home, in memory; the operations the run does not call record and answer
// samples.
class TFakeDBServer : public test::NCDataService_Recorder {
public:
    std::vector<DB_Device> devices;
    std::vector<DB_Endpoint> endpoints;
    std::map<int32_t, int64_t> categories;
    std::vector<DB_AccessControlTransaction> transactions;
    std::vector<DB_SystemUser> users;
    std::string token;
    Setup_ProxySettings proxy;
    // The StartID and Count of each request, in order, including the request that finds nothing.
    std::vector<std::pair<int32_t, int32_t>> batches;
    std::string failUserStore;  // StoreUser of this ID raises
    bool failGetUsers = false;

    std::vector<DB_Device> GetDevices() override { return devices; }
    std::vector<DB_Endpoint> GetEndpoints() override { return endpoints; }
    int64_t GetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType) override {
        EXPECT_EQ(ValueType, EndpointValueType::evtMeteringCategory);
        // An endpoint without an entry has category 0, as endpoint 70 shows below. Asking count
        // first keeps the lookup from adding an entry to the map.
        return categories.count(EndpointID) ? categories[EndpointID] : 0;
    }
    Setup_Energy SetupGetEnergy() override { return {0.3, 12}; }
    Setup_Regional SetupGetRegional() override { return {.Country = "AR", .City = "Rosario", .CurrencySymbol = "$"}; }
    Setup_Network SetupGetNetwork() override { return {8001, proxy}; }
    // StartID is inclusive, so a caller must go on from the last ID plus one. The batch is cut in
    // list order, so transactions must be kept in ascending order of ID.
    std::vector<DB_AccessControlTransaction> GetAccessControlTransactions(int32_t StartID, int32_t Count) override {
        batches.emplace_back(StartID, Count);
        std::vector<DB_AccessControlTransaction> batch;
        for (const auto& t : transactions)
            if (t.AccessControlID >= StartID && int32_t(batch.size()) < Count) batch.push_back(t);
        return batch;
    }
    std::string SetupGetCloudAccessToken() override { return token; }
    void SetupSetCloudAccessToken(const std::string& AccessToken) override { token = AccessToken; }
    RemoteAccessInfo GetRemoteAccessInfo() override { return {"PK-secret", "RC"}; }
    std::vector<DB_SystemUser> GetUsers() override {
        if (failGetUsers)
            throw ERemoteException("GetUsers", "Exception", "", "8001: a local failure that looks like the cloud's", "");
        // Works on a copy, so the stored hashes stay in users, where the tests read them.
        std::vector<DB_SystemUser> out = users;
        for (auto& u : out) u.Password.clear();  // as the server hands them out
        return out;
    }
    void StoreUser(const DB_SystemUser& User) override {
        // Raises before anything changes, so a failed store leaves no trace in users.
        if (SameText(User.UserID, failUserStore)) throw Exception("disk full");
        for (auto& u : users)
            if (SameText(u.UserID, User.UserID)) {
                // The whole user is replaced, groups and plan too, so a caller that wants to keep
                // them must pass them in.
                u = User;
                return;
            }
        users.push_back(User);
    }
    void DeleteUser(const std::string& UserID) override {
        std::erase_if(users, [&](const DB_SystemUser& u) { return SameText(u.UserID, UserID); });
    }
    // The pointer leads into the vector and holds only until users next changes, so the tests ask
    // again after each run.
    const DB_SystemUser* user(const std::string& id) const {
        for (const auto& u : users)
            if (SameText(u.UserID, id)) return &u;
        return nullptr;
    }
};

class DataUploadRun : public test::TCloudServices {
protected:
    test::TTempDataDir data_;
    TFakeDBServer db_;
    std::ostringstream out_;
    // Built from data_, which therefore has to be declared before it: members are initialised in
    // the order of their declaration.
    std::string recordPath_ = data_.Path() + "CloudUsers.json";

    TDataUpload run() { return run(db_); }
    // Each call makes a new TDataUpload, so whatever a second run knows of the first comes from
    // the data service or from files, not from the object.
    TDataUpload run(TFakeDBServer& db) { return TDataUpload(db, out_, recordPath_, {uploadURL(), mobileURL()}); }

    std::vector<int> uploadedIDs() {
        std::vector<int> ids;
        for (const auto& c : calls())
            if (c["op"] == "UploadAccessControlTransaction") ids.push_back(c["args"]["TransactionID"].get<int>());
        return ids;
    }
    std::vector<std::string> ops() {
        std::vector<std::string> names;
        for (const auto& c : calls()) names.push_back(c["op"].get<std::string>());
        return names;
    }
    // IDs run from 1 without gaps. UserID is id % 7, so transaction 131 has user 5 (131 - 126),
    // and the times 18:00 local and 15:00 UTC become 45292.75 and 45292.625.
    void addTransactions(int count) {
        for (int id = 1; id <= count; ++id)
            db_.transactions.push_back({id, 9, AccessControlAccessType::actOpenExit, AccessControlAccessSubtype::acsRemote,
                                        id % 7, "User " + std::to_string(id), at(2024, 1, 1, 18, 0),
                                        at(2024, 1, 1, 15, 0)});
    }
};

TEST_F(DataUploadRun, UploadsEntitiesAndTransactionsInBatchesOfAHundred) {
    db_.devices = {{.DeviceID = 2, .DeviceModel = "NCX-2000", .Description = "Hall", .Technology = 7, .IsOnline = true},
                   {.DeviceID = 1, .DeviceModel = "Plug", .Description = "Attic", .Technology = 21}};
    db_.endpoints = {{.EndpointID = 70, .DeviceID = 2, .Description = "Lamp", .EndpointType = 2},
                     {.EndpointID = 71, .DeviceID = 1, .Description = "Meter", .EndpointType = 17}};
    db_.categories = {{71, 3}};
    addTransactions(250);
    run().DataUploadMain("");

    // No token is stored and none is given, so the run skips the user synchronisation, yet it
    // still ends normally.
    EXPECT_EQ(out_.str(),
              "No temporary access token\n"
              "Reading entities ... Done.\n"
              "Uploading entities ... Done.\n"
              "Updating access control data... Ok\n"
              "Synchronizing cloud users... no access token\n"
              "All done.\n");
    // The third request brings only 50 transactions, 201 to 250, but a short batch does not end
    // the loop. It asks once more from 250 + 1 and stops at the empty answer.
    EXPECT_EQ(db_.batches, (std::vector<std::pair<int32_t, int32_t>>{{1, 100}, {101, 100}, {201, 100}, {251, 100}}));
    EXPECT_EQ(ReadLastAccessControlTrx(), 250);
    std::vector<int> expected(250);
    for (int i = 0; i < 250; ++i) expected[size_t(i)] = i + 1;
    EXPECT_EQ(uploadedIDs(), expected);

    TJsonNode c = calls();
    std::string license, activation;
    // The licence key is read from where the program keeps it, since the test has no fixed value
    // to compare with.
    ReadDataUploadIdentity(license, activation);
    EXPECT_EQ(c[0]["op"], "StoreEntities");
    EXPECT_EQ(c[0]["args"]["LicenseKey"], license);
    // Devices in the order read, endpoints with their metering category.
    EXPECT_EQ(c[0]["args"]["Devices"], test::parse(R"([
        {"DeviceID": 2, "Description": "Hall", "Technology": 7, "Model": "NCX-2000", "Online": true},
        {"DeviceID": 1, "Description": "Attic", "Technology": 21, "Model": "Plug", "Online": false}])"));
    EXPECT_EQ(c[0]["args"]["Endpoints"], test::parse(R"([
        {"EndpointID": 70, "Description": "Lamp", "DeviceID": 2, "EndpointType": 2, "MeteringCategory": 0},
        {"EndpointID": 71, "Description": "Meter", "DeviceID": 1, "EndpointType": 17, "MeteringCategory": 3}])"));
    EXPECT_EQ(c[0]["args"]["Settings"],
              test::parse(R"({"CurrencySymbol": "$", "EnergyCostkWh": 0.3, "EnergyCostDailyTarget": 12})"));
    // Index 0 is StoreEntities and the IDs start at 1, so the index of a call equals its
    // transaction ID.
    EXPECT_EQ(c[131]["args"], test::parse(R"({"LicenseKey": ")" + license + R"(", "TransactionID": 131,
        "EndpointID": 9, "AccessType": 2, "AccessSubtype": 3, "UserID": 5, "UserName": "User 131",
        "LocalDateTime": 45292.75, "UTCDateTime": 45292.625})"));

    // Nothing new: one empty batch, nothing sent but the entities.
    db_.batches.clear();
    run().DataUploadMain("");
    EXPECT_EQ(db_.batches, (std::vector<std::pair<int32_t, int32_t>>{{251, 100}}));
    // The peer's list was not cleared between the runs, so a count that stays at 250 means that no
    // transaction was sent twice.
    EXPECT_EQ(uploadedIDs().size(), 250u);
}

TEST_F(DataUploadRun, ATemporaryTokenReplacesTheStoredOneBeforeTheRun) {
    // A token stored for another account (even one the cloud still accepts) gives way to the owner's.
    for (const char* stored : {"", "old-token", "someone-elses"}) {
        db_.token = stored;
        // Clearing "calls" here, and out_ below, limits the checks of each pass to its own run,
        // since SetUp works once per test and not once per pass.
        script(test::parse(R"({"refused_tokens": ["old-token"], "access_tokens": {"temp-token": "new-token"},
                               "calls": []})"));
        out_.str("");
        // The blank and the line end must be trimmed: the peer knows only "temp-token" and would
        // not find the longer text.
        run().DataUploadMain(" temp-token\r\n");
        EXPECT_EQ(db_.token, "new-token") << stored;
        EXPECT_EQ(ops(), (std::vector<std::string>{"RenewAccessToken", "StoreEntities", "GetHomeUsers"})) << stored;
        // The renewal comes first, so the user list is already asked for with the new token,
        // whatever was stored before. With no transactions to send, GetHomeUsers is the third
        // call.
        EXPECT_EQ(calls()[2]["args"]["AccessToken"], "new-token") << stored;
        EXPECT_EQ(out_.str(),
                  "Temporary access token: given\n"
                  "Renewing access token... Ok, got a new access token\n"
                  "Reading entities ... Done.\nUploading entities ... Done.\nUpdating access control data... Ok\n"
                  "Synchronizing cloud users... Ok\nAll done.\n");
        for (const char* token : {"old-token", "temp-token", "new-token", "someone-elses"})
            EXPECT_EQ(out_.str().find(token), std::string::npos) << token;
    }
}

TEST_F(DataUploadRun, TheTokenIsClearedOnlyByTheCloudsRefusal) {
    const struct {
        const char* what;
        // Sets up the fresh data service of its row before the run.
        std::function<void(TFakeDBServer&)> arrange;
        std::string temporary;
        std::string tokenAfter;
        std::string error;
    } rows[] = {
        {"the cloud refuses, no temporary token", [](TFakeDBServer& db) { db.token = "old-token"; }, "", "",
         "8001: The access token is not valid"},
        {"the data service fails with the same text",
         [](TFakeDBServer& db) {
             db.token = "kept";
             db.failGetUsers = true;
         },
         "", "kept", "8001: a local failure"},
        {"the cloud answers an empty token", [](TFakeDBServer&) {}, "gives-nothing", "",
         "The cloud answered no access token"},
    };
    for (const auto& row : rows) {
        TFakeDBServer db;
        row.arrange(db);
        script(test::parse(R"({"refused_tokens": ["old-token"], "access_tokens": {"gives-nothing": " "}})"));
        // Clearing the token does not swallow the failure: the error still reaches the caller. In
        // the last row the peer answers a single blank, which counts as no token and is not
        // stored.
        EXPECT_NE(errorOf([&] { run(db).DataUploadMain(row.temporary); }).find(row.error), std::string::npos) << row.what;
        EXPECT_EQ(db.token, row.tokenAfter) << row.what;
    }
}

TEST_F(DataUploadRun, FailureTextsHideTheTokensAndKeys) {
    db_.token = "stored-secret";
    script(test::parse(R"({"home_users_reply": {}})"));
    // The object is kept in a variable because MaskSecrets is asked after the failed run, when it
    // must hide the temporary token, the stored token, the publisher key and the licence key. The
    // letters between them show that the rest of the text is untouched.
    TDataUpload upload = run();
    EXPECT_THROW(upload.DataUploadMain("temporary-secret"), Exception);
    std::string license, activation;
    ReadDataUploadIdentity(license, activation);
    EXPECT_EQ(upload.MaskSecrets("a temporary-secret b stored-secret c PK-secret d " + license + " e"),
              "a *** b *** c *** d *** e");
}

TEST_F(DataUploadRun, CloudUsersAreStoredAndTheRecordFollows) {
    db_.token = "AT";
    db_.users = {{"admin", "Administrator", HashPassword("admin"), 0, {"Admins", "AllUsers"}},
                 {"local@home.test", "Made here", HashPassword("mine"), 0, {"AllUsers"}}};
    const std::string ann = HashPassword("ann-pw"), bob = HashPassword("bob-pw");
    // The third entry has the address of an account made here. It is not in the record, so its
    // name and hash must not be taken over.
    script(TJsonNode{{"home_users", {{{"UserEmail", "ann@home.test"}, {"UserName", "Ann"}, {"PasswordHash", ann}},
                                     {{"UserEmail", "bob@home.test"}, {"UserName", "Bob"}, {"PasswordHash", bob}},
                                     {{"UserEmail", "local@home.test"}, {"UserName", "Cloud"}, {"PasswordHash", ann}}}}});
    // Ann comes before Bob in the list, so her store is complete when his raises and ends the run.
    db_.failUserStore = "bob@home.test";
    EXPECT_EQ(errorOf([&] { run().DataUploadMain(""); }), "disk full");
    ASSERT_TRUE(db_.user("ann@home.test"));
    EXPECT_EQ(db_.user("ann@home.test")->Password, ann);
    // Ann's store is confirmed; Bob's was begun, so the next run makes it again.
    TCloudUserRecord record = TCloudUserRecord::Load(recordPath_);
    // The empty entry is written before the store and replaced by the fingerprint after it. A run
    // that breaks off in between thus leaves the user marked as the cloud's; without the mark, a
    // user who was stored after all would pass for one made here.
    EXPECT_EQ(record.Entries, (std::map<std::string, std::string>{
                                  {"ann@home.test", CloudUserFingerprint({"ann@home.test", "Ann", ann})},
                                  {"bob@home.test", ""}}));

    db_.failUserStore.clear();
    // Bob is in the record but not among the local users, and his empty fingerprint matches
    // nothing, so he is created now.
    run().DataUploadMain("");
    ASSERT_TRUE(db_.user("bob@home.test"));
    EXPECT_EQ(db_.user("bob@home.test")->FullName, "Bob");
    EXPECT_EQ(TCloudUserRecord::Load(recordPath_).Entries.at("bob@home.test"),
              CloudUserFingerprint({"bob@home.test", "Bob", bob}));
    EXPECT_EQ(db_.user("local@home.test")->FullName, "Made here");
    EXPECT_EQ(db_.user("local@home.test")->Password, HashPassword("mine"));
}

TEST_F(DataUploadRun, BothCloudClientsGoThroughTheProxyOfTheSettings) {
    db_.proxy = {true, "127.0.0.1", uint16_t(test::FreeLoopbackPort()), "", ""};
    // A temporary token makes the mobile API the first to be called; in the second run a token is
    // stored and none is given, so the upload service comes first. The operation named in each
    // error shows which client failed at the proxy.
    EXPECT_NE(errorOf([&] { run().DataUploadMain("temp"); }).find("\"RenewAccessToken\""), std::string::npos);
    db_.token = "AT";
    EXPECT_NE(errorOf([&] { run().DataUploadMain(""); }).find("/StoreEntities\""), std::string::npos);
    EXPECT_EQ(calls().size(), 0u);
}

// ---- the program's command line ----

struct TPipe {
    // fds[0] is the read end and fds[1] the write end, which is -1 once feed has closed it.
    int fds[2];
    TPipe() { EXPECT_EQ(pipe(fds), 0); }
    ~TPipe() {
        close(fds[0]);
        // The check keeps the destructor from closing a descriptor twice; by then the number could
        // belong to another open file.
        if (fds[1] >= 0) close(fds[1]);
    }
    int feed(const std::string& text) {
        // Nobody reads yet, so the text must fit into the pipe's buffer, or the write would block
        // for good. The longest input here is 20,000 bytes, and Linux gives a pipe 64 KiB by
        // default.
        EXPECT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size()));
        // The reader sees the end of the input only when the write end is closed; without this, a
        // text with no line end would keep it waiting.
        close(fds[1]);
        fds[1] = -1;
        return fds[0];
    }
};

TEST(DataUploadProgram, ATokenIsReadAsOneLineOfStandardInput) {
    // The limit of 4096 bytes is for the line alone: 4096 followed by a line end and more text
    // passes, 4097 fails. Input without a line end is taken as it is, and empty input is an empty
    // line, not an error.
    const struct {
        std::string input;
        bool ok;
        std::string line;
    } rows[] = {
        {"abc", true, "abc"},
        {"abc\r\nsecond line", true, "abc"},
        {"", true, ""},
        {std::string(4096, 't'), true, std::string(4096, 't')},
        {std::string(4096, 't') + "\nmore", true, std::string(4096, 't')},
        {std::string(4097, 't'), false, ""},
        {std::string(20000, 't'), false, ""},
    };
    for (const auto& row : rows) {
        TPipe p;
        std::string line, error;
        EXPECT_EQ(ReadTokenLine(p.feed(row.input), line, error), row.ok) << row.input.size();
        EXPECT_EQ(line, row.line);
        // The error text is set exactly when the call fails, and the line then stays empty.
        EXPECT_EQ(error.empty(), row.ok) << error;
    }
}

TEST(DataUploadProgram, RefusesATokenOnTheCommandLineWithoutShowingIt) {
    test::TTempDataDir data;
    // The token stands alone, after a valid option and joined to an option name; each form must
    // end in the usage text, and neither stream may repeat the argument.
    for (std::vector<std::string> args : {std::vector<std::string>{"s3cr3t-token"},
                                          std::vector<std::string>{"-tokenstdin", "s3cr3t-token"},
                                          std::vector<std::string>{"-token=s3cr3t-token"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(DataUploadProgram(args, {0, &out, &err, {}, 0}), 1);
        EXPECT_NE(err.str().find("Usage: NCDataUpload [-tokenstdin]"), std::string::npos);
        EXPECT_EQ((out.str() + err.str()).find("s3cr3t"), std::string::npos);
    }
    TPipe p;
    std::ostringstream out, err;
    // The option is also taken with a slash and in another case. The 5000 bytes exceed the limit,
    // and the message gives the limit without any part of the input.
    EXPECT_EQ(DataUploadProgram({"/TokenStdIn"}, {p.feed(std::string(5000, 's')), &out, &err, {}, 0}), 1);
    EXPECT_EQ(err.str(), "Exception: The access token on standard input is longer than 4096 bytes\n");
}

}  // namespace
}  // namespace nc
