#include "dbserver/services/NCControlService.h"

#include "dbserver/control/DeviceControlBridge.h"
#include "dbserver/services/Rights.h"
#include "foundation/JsonIO.h"
#include "foundation/KVXWServices.h"
#include "platform/FiberLoop.h"
#include "model/ApplianceWebService_ClientProxy.h"
#include "model/generated/Services.h"

namespace nc {

namespace {

// The appliance downloads the whole firmware before it answers.
constexpr int32_t kFirmwareDownloadTimeoutMs = 120000;

// The device commands go to the device control bridge; only the firmware download is the service's own.
class NCControlService final : public TWebServiceImplementation, public NCControlService_CommandForwarder {
public:
    // No transaction: the bridge reaches the data only through the data service's own calls. A
    // command that may wait for its device runs on the bridge's command loop, its request parked
    // meanwhile, so that it holds no request thread.
    void ExecuteMethod(TWebServiceServerProxy& proxy, const std::string& methodName, const TJsonNode& params,
                       TJsonNode& result) override {
        const TServiceOperation* operation = NCControlService_FindOperation(methodName);
        RunWithRights(operation, params, result, [&] {
            TReplyHold* hold = TReplyHold::Current();
            if (!hold || !operation || operation->Has("offloop")) {
                TWebServiceImplementation::ExecuteMethod(proxy, methodName, params, result);
                return;
            }
            auto outcome = std::make_shared<TReplyOutcome>();
            DeviceControlBridge().RunCommand([this, &proxy, methodName, params = TJsonNode(params), outcome] {
                TJsonNode answer = TJsonNode::object();
                try {
                    TWebServiceImplementation::ExecuteMethod(proxy, methodName, params, answer);
                } catch (const TFiberCancelled&) {
                    outcome->Finish(std::make_exception_ptr(Exception("The database server is stopping")));
                    throw;
                } catch (...) {
                    outcome->Finish(std::current_exception());
                    return;
                }
                outcome->FinishWith(std::move(answer));
            });
            hold->Defer(outcome);
        });
    }

    void BL_DownloadFirmware(const std::string& URL, std::string& VersionDescription) override {
        VersionDescription.clear();
        std::unique_ptr<NCApplianceService_ClientProxy> appliance = CreateControlApplianceProxy();
        appliance->SendTimeout = kFirmwareDownloadTimeoutMs;
        appliance->ReceiveTimeout = kFirmwareDownloadTimeoutMs;
        appliance->DownloadFirmware(URL, VersionDescription);
    }

protected:
    IDeviceControlCommands& Commands() override { return DeviceControlBridge(); }
};

}  // namespace

std::unique_ptr<TWebServiceImplementation> CreateNCControlService() { return std::make_unique<NCControlService>(); }

std::unique_ptr<NCApplianceService_ClientProxy> CreateControlApplianceProxy() {
    return std::make_unique<NCApplianceService_ClientProxy>(ApplianceServiceURL);
}

}  // namespace nc
