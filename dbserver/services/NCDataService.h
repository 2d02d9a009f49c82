#pragma once
// The database server's implementation of the data service (INCDataService): each call runs in one
// transaction of the main database; most operations hand their arguments to the data layer or the
// settings file, a few answer themselves. Only the main thread calls it.
#include <memory>
#include <string>

namespace nc {

class INCDataService;
class IPermissionSource;
class TWebServiceImplementation;

// A new instance (the binding's implementation class); it also derives from INCDataService.
std::unique_ptr<TWebServiceImplementation> CreateNCDataService();

// The process's own instance, for the server's in-process callers (the mobile API); call it on the
// main loop, inside a transaction.
INCDataService& InProcessDataService();

// The permission cache's source that asks the in-process data service on the main thread.
std::unique_ptr<IPermissionSource> CreateDataServicePermissionSource(INCDataService& service);

// Programs the data service starts, beside the server in the program folder.
std::string DataUploadProgramPath();

}  // namespace nc
