#pragma once
// The database server's implementation of the control service (INCControlService): each operation
// hands its arguments to the device control bridge and returns its answer; BL_DownloadFirmware goes
// to the local appliance service. Calls run on the HTTP request threads, several at once, under the
// caller's rights; the implementation keeps no state.
#include <memory>

namespace nc {

class NCApplianceService_ClientProxy;
class TWebServiceImplementation;

// A new instance (the binding's implementation class); it also derives from INCControlService.
std::unique_ptr<TWebServiceImplementation> CreateNCControlService();

// A client of the local appliance service on 127.0.0.1 port 8000.
std::unique_ptr<NCApplianceService_ClientProxy> CreateControlApplianceProxy();

}  // namespace nc
