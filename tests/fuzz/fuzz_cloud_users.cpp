// The cloud mobile API's answer with the home's users, as the upload run reads it and plans the
// changes to the local users from it, and the run's record of cloud users read from its file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dataupload/CloudUsers.h"
#include "dataupload/NidoraGoMobileWS_ClientProxy.h"
#include "foundation/JsonIO.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nc;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TJsonNode reply;
    if (JsonParse(text, reply)) {
        try {
            std::vector<NGUser> cloud = NidoraMobileService_ClientProxy::ReadHomeUsers(reply);
            TCloudUserRecord record;
            record.Entries["ann@home.test"] = "";
            std::vector<DB_SystemUser> local = {{"admin", "", "", 0, {"Admins"}}, {"ann@home.test", "Ann", "", 3, {}}};
            PlanCloudUserChanges(local, cloud, record);
        } catch (const Exception&) {
        }
    }
    try {
        TCloudUserRecord::Parse(text, "CloudUsers.json");
    } catch (const Exception&) {
    }
    return 0;
}
