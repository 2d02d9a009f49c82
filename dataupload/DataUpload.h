#pragma once
// One run of the data upload program: makes sure a cloud access token is stored (renewing it from
// a temporary one), sends the home's devices, endpoints and energy settings and the access-control
// transactions not yet sent to the cloud upload service, and keeps the local users in line with
// the cloud users of the home. It reaches the database server only through the data service.
// Progress goes to the output stream given; no token is ever written there.
//
// Owned by the program's main thread; every call waits on its service (each with the clients'
// 30 s limits).
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "model/generated/Services.h"

namespace nc {

class DataUploadService_ClientProxy;
class NidoraMobileService_ClientProxy;

// Where the cloud services answer; empty: the addresses the [Hosts] settings give.
struct TCloudEndpoints {
    std::string UploadURL;
    std::string MobileURL;
};

// The installation's identity towards the upload service.
struct TInstallationIdentity {
    std::string LicenseKey;
    std::string ActivationKey;
};

class TDataUpload {
public:
    // Access-control transactions are read in batches of this many.
    static constexpr int32_t kTransactionBatch = 100;
    // Every call to the cloud ends within this, however slowly the portal answers.
    static constexpr int32_t kCloudCallTotalMs = 120000;

    // recordPath: the record of cloud users (CloudUsers.json in the data folder).
    TDataUpload(INCDataService& dbServer, std::ostream& out, std::string recordPath, TCloudEndpoints endpoints = {});
    ~TDataUpload();

    // The whole run. A temporary token is renewed into the stored one first, replacing it; a cloud's
    // refusal of the stored token ("8001:") clears it and is raised.
    void DataUploadMain(const std::string& TemporaryAccessToken);
    void RenewCloudAccessToken(const std::string& TemporaryAccessToken);
    void RunDataUpload();
    void UploadEntities(DataUploadService_ClientProxy& Uploader, const TInstallationIdentity& Identity);
    // Each transaction's ID is stored in [DataUpload] LastAccessControlTrx once it is sent (the
    // writes overlap the next uploads, TTransactionProgress), so a failure resumes after the last
    // one sent.
    void UploadAccessControlTransactions(DataUploadService_ClientProxy& Uploader, const TInstallationIdentity& Identity);
    void SynchronizeCloudUsers();

    // The text with every token this run has seen replaced by "***", for failure messages.
    std::string MaskSecrets(std::string text) const;

private:
    std::unique_ptr<NidoraMobileService_ClientProxy> createMobileClient();
    std::unique_ptr<DataUploadService_ClientProxy> createUploader();
    void noteSecret(const std::string& secret);

    INCDataService& db_;
    std::ostream& out_;
    std::string recordPath_;
    TCloudEndpoints endpoints_;
    std::vector<std::string> secrets_;
};

}  // namespace nc
