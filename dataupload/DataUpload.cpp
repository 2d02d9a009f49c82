/*
 * Carries one upload run from token to finish. A temporary token is first exchanged for a stored
 * one; then come the entities, the access-control transactions and the cloud users, and an
 * exception in one step skips those after it. Home data is read through db_ and leaves through
 * client proxies made during the run. Keys and tokens are gathered in secrets_ as they become
 * known, so MaskSecrets can still treat an error text after a step has thrown. A failed run leaves
 * its position in two places, the last sent transaction ID and the record at recordPath_, and the
 * next run goes on from them.
 */
#include "dataupload/DataUpload.h"

#include <algorithm>
#include <ostream>

#include "dataupload/CloudUsers.h"
#include "dataupload/DataUploadWS_ClientProxy.h"
#include "dataupload/NidoraGoMobileWS_ClientProxy.h"
#include "dataupload/TransactionProgress.h"
#include "foundation/Setup.h"
#include "model/DBServerProcs.h"
#include "model/RecordHelpers.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// The cloud's answer to an access token it no longer accepts carries this.
constexpr const char* kTokenRefused = "8001:";

// An empty or impossible stored date-time goes as day 0 rather than holding up every later
// transaction.
TDateTime dayCount(const DB_DateTime& value) {
    if (IsEmptyDBDateTime(value)) return TDateTime(0);
    // A value that is not empty can still fail to convert. Only EConvertError is turned into day
    // 0; other exceptions pass on and stop the upload.
    try {
        return DBDateTimeToDateTime(value);
    } catch (const EConvertError&) {
        return TDateTime(0);
    }
}

// The metering category is read as 64 bits and sent as 32. A value out of range goes to the
// nearest limit: 3000000000 becomes 2147483647, where a bare cast would give -1294967296.
int32_t clampToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

TDataUpload::TDataUpload(INCDataService& dbServer, std::ostream& out, std::string recordPath, TCloudEndpoints endpoints)
    : db_(dbServer), out_(out), recordPath_(std::move(recordPath)), endpoints_(std::move(endpoints)) {}

TDataUpload::~TDataUpload() = default;

// An empty string is kept out because MaskSecrets searches the text for each entry. The same token
// can be noted more than once in a run, so duplicates are dropped.
void TDataUpload::noteSecret(const std::string& secret) {
    if (!secret.empty() && std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end())
        secrets_.push_back(secret);
}

std::string TDataUpload::MaskSecrets(std::string text) const {
    std::vector<std::string> longestFirst = secrets_;
    // The order matters when one secret begins another: with "abc" and "abcdef", replacing "abc"
    // first would leave "***def" and show the rest of the longer one. A copy is sorted because the
    // method is const.
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : longestFirst) text = StringReplaceAll(std::move(text), secret, "***");
    return text;
}

// The proxy settings are read from the data service for each new client, so that service must
// answer before the cloud can be called.
std::unique_ptr<NidoraMobileService_ClientProxy> TDataUpload::createMobileClient() {
    auto client = std::make_unique<NidoraMobileService_ClientProxy>(
        endpoints_.MobileURL.empty() ? NidoraMobileService_ClientProxy::ServiceURL(ReadMobileAPIHost())
                                     : endpoints_.MobileURL);
    client->TotalTimeout = kCloudCallTotalMs;
    ApplyProxySettings(*client, db_.SetupGetNetwork().ProxySettings);
    return client;
}

std::unique_ptr<DataUploadService_ClientProxy> TDataUpload::createUploader() {
    auto client = std::make_unique<DataUploadService_ClientProxy>(
        endpoints_.UploadURL.empty() ? DataUploadService_ClientProxy::DefaultURL() : endpoints_.UploadURL);
    client->TotalTimeout = kCloudCallTotalMs;
    ApplyProxySettings(*client, db_.SetupGetNetwork().ProxySettings);
    return client;
}

void TDataUpload::DataUploadMain(const std::string& TemporaryAccessToken) {
    const std::string temporary = Trim(TemporaryAccessToken);
    noteSecret(temporary);
    out_ << (temporary.empty() ? "No temporary access token" : "Temporary access token: given") << std::endl;

    // A temporary token comes from the owner's own sign-in, so it replaces whatever is stored: a
    // token linked to another account is not kept over it.
    if (!temporary.empty()) {
        // The old token is noted before the renewal overwrites it, as it cannot be read back
        // afterwards.
        noteSecret(Trim(db_.SetupGetCloudAccessToken()));
        RenewCloudAccessToken(temporary);
    }
    // The renewal stands outside this try: when the cloud refuses a temporary token, the stored
    // one stays as it was.
    try {
        RunDataUpload();
    } catch (const ECloudRemoteException& e) {
        // Only the cloud's refusal of the token clears it; a failure of the data service never does.
        if (e.Message().find(kTokenRefused) != std::string::npos) db_.SetupSetCloudAccessToken("");
        // The run still ends as failed. Later runs without a temporary token go on sending
        // entities and transactions, which carry the licence key instead, and
        // SynchronizeCloudUsers stops at the empty token.
        throw;
    }
}

void TDataUpload::RenewCloudAccessToken(const std::string& TemporaryAccessToken) {
    noteSecret(TemporaryAccessToken);
    out_ << "Renewing access token... " << std::flush;
    auto mobile = createMobileClient();
    const std::string token = Trim(mobile->RenewAccessToken(TemporaryAccessToken));
    noteSecret(token);
    // An empty answer must not reach the setter, since storing "" is how DataUploadMain clears the
    // token.
    if (token.empty()) throw Exception("The cloud answered no access token");
    db_.SetupSetCloudAccessToken(token);
    // Reading the token back confirms the store before success is reported. Both sides are
    // trimmed, so surrounding blanks are no mismatch.
    if (Trim(db_.SetupGetCloudAccessToken()) != token)
        throw Exception("The database server did not keep the new access token");
    out_ << "Ok, got a new access token" << std::endl;
}

void TDataUpload::RunDataUpload() {
    TInstallationIdentity identity;
    ReadDataUploadIdentity(identity.LicenseKey, identity.ActivationKey);
    noteSecret(identity.LicenseKey);
    noteSecret(identity.ActivationKey);
    auto uploader = createUploader();
    UploadEntities(*uploader, identity);
    UploadAccessControlTransactions(*uploader, identity);
    // The users come last, so a refused access token does not hold back the uploads before it.
    SynchronizeCloudUsers();
    out_ << "All done." << std::endl;
}

// Sends the full lists on each run, with no record of what changed. All reading is done before the
// call, so a failed read sends nothing.
void TDataUpload::UploadEntities(DataUploadService_ClientProxy& Uploader, const TInstallationIdentity& Identity) {
    out_ << "Reading entities ... " << std::flush;
    const Setup_Energy energy = db_.SetupGetEnergy();
    const Setup_Regional regional = db_.SetupGetRegional();
    const std::vector<DB_Device> devices = db_.GetDevices();
    const std::vector<DB_Endpoint> endpoints = db_.GetEndpoints();

    std::vector<EntityDevice> entityDevices;
    entityDevices.reserve(devices.size());
    for (const DB_Device& d : devices)
        entityDevices.push_back({d.DeviceID, d.Description, d.Technology, d.DeviceModel, d.IsOnline});
    std::vector<EntityEndpoint> entityEndpoints;
    entityEndpoints.reserve(endpoints.size());
    for (const DB_Endpoint& e : endpoints) {
        // This is a separate data service call for each endpoint, so the step grows longer with
        // their number.
        int64_t category = db_.GetEndpointValueInteger(e.EndpointID, EndpointValueType::evtMeteringCategory);
        entityEndpoints.push_back({e.EndpointID, e.Description, e.DeviceID, e.EndpointType, clampToInt32(category)});
    }
    // The fields are filled by position. Cost and target are both numbers, so a changed field
    // order in EntitySettings would swap them without a compile error.
    const EntitySettings settings{regional.CurrencySymbol, energy.CostkWh, energy.DailyTarget};
    out_ << "Done." << std::endl;

    out_ << "Uploading entities ... " << std::flush;
    Uploader.StoreEntities(Identity.LicenseKey, entityDevices, entityEndpoints, settings);
    out_ << "Done." << std::endl;
}

void TDataUpload::UploadAccessControlTransactions(DataUploadService_ClientProxy& Uploader,
                                                  const TInstallationIdentity& Identity) {
    out_ << "Updating access control data... " << std::flush;
    TTransactionProgress progress;
    try {
        int32_t last = ReadLastAccessControlTrx();
        // With 250 stored, the first batch starts at 251; if it ends at 350, the next starts at
        // 351. The bound keeps last + 1 from overflowing.
        while (last < INT32_MAX) {
            const std::vector<DB_AccessControlTransaction> batch =
                db_.GetAccessControlTransactions(last + 1, kTransactionBatch);
            // Only an empty batch ends the loop. A short one costs one more request, which also
            // picks up transactions added meanwhile.
            if (batch.empty()) break;
            for (const DB_AccessControlTransaction& t : batch) {
                Uploader.UploadAccessControlTransaction(
                    Identity.LicenseKey, t.AccessControlID, t.EndpointID, AccessControlAccessTypeToDB(t.AccessType),
                    AccessControlAccessSubtypeToDB(t.AccessSubtype), t.UserID, t.UserName, dayCount(t.LocalDateTime),
                    dayCount(t.UTCDateTime));
                // Reported only after the upload call has returned, so a transaction that failed
                // is not passed over by the next run.
                progress.Sent(t.AccessControlID);
            }
            // A batch that moves nothing on would be asked for again and again.
            if (batch.back().AccessControlID <= last)
                throw Exception("The data service answered access-control transactions out of order");
            last = batch.back().AccessControlID;
        }
    } catch (...) {
        // What was sent is stored before the failure is reported, so the next run resumes there.
        try {
            progress.Flush();
        } catch (const std::exception&) {
            // The failure of the upload is the one to report.
        }
        throw;
    }
    // This stands outside the try, so a failure here reaches the caller, prints no "Ok" and is not
    // followed by a second Flush.
    progress.Flush();
    out_ << "Ok" << std::endl;
}

// PlanCloudUserChanges decides what to do and this method carries it out: the record is written
// with its marks, the users are stored and deleted, and the record is written again.
void TDataUpload::SynchronizeCloudUsers() {
    out_ << "Synchronizing cloud users... " << std::flush;
    const std::string token = Trim(db_.SetupGetCloudAccessToken());
    noteSecret(token);
    // A missing token is no failure: the method returns and the run still ends with "All done."
    if (token.empty()) {
        out_ << "no access token" << std::endl;
        return;
    }
    const std::vector<DB_SystemUser> local = db_.GetUsers();
    auto mobile = createMobileClient();
    const std::string publisherKey = db_.GetRemoteAccessInfo().PublisherKey;
    noteSecret(publisherKey);
    const std::vector<NGUser> cloud = mobile->GetHomeUsers(token, publisherKey);

    TCloudUserRecord record = TCloudUserRecord::Load(recordPath_);
    const TCloudUserChanges changes = PlanCloudUserChanges(local, cloud, record);
    if (!changes.Stores.empty() || !changes.Deletes.empty() || !changes.Forget.empty()) {
        // A store counts as the program's own before it is made: a run that fails between the store
        // and the record's next write repeats it rather than take the user for a local one.
        for (const TCloudUserStore& store : changes.Stores) record.Entries[CloudUserKey(store.User.UserID)] = "";
        for (const std::string& key : changes.Forget) record.Entries.erase(key);
        // From here until a later save, the file shows each planned store with an empty
        // fingerprint, so a run cut off in between leaves the mark behind.
        record.Save(recordPath_);
        try {
            for (const TCloudUserStore& store : changes.Stores) {
                db_.StoreUser(store.User);
                // Set in memory only, once StoreUser has returned; one of the two saves below
                // takes it to the file.
                record.Entries[CloudUserKey(store.User.UserID)] = store.Fingerprint;
            }
            for (const std::string& userID : changes.Deletes) {
                db_.DeleteUser(userID);
                // Erased after the delete has returned, so a user whose delete failed stays in the
                // record and can be planned again.
                record.Entries.erase(CloudUserKey(userID));
            }
        } catch (...) {
            try {
                record.Save(recordPath_);
            } catch (const std::exception&) {
                // The failure of the call is the one to report; the record repeats what is pending.
            }
            throw;
        }
        record.Save(recordPath_);
    }
    out_ << "Ok" << std::endl;
}

}  // namespace nc
