#pragma once
// The program's COM server object: the in-process registry of creatable classes that stands in for
// the platform's class registration. A host program owns one, registers its classes at start and
// answers CreateOleObject and GetActiveOleObject from it. A class is found by its ProgID (the
// server's name, a period and the class's name, without regard to case) or by its braced class ID.
// There is no running-object table: GetActiveObject of a registered class answers "Operation
// unavailable". Filled at start on the program's main thread, read afterwards.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/ComObject.h"

namespace nc {

enum class TClassInstancing : uint8_t { ciInternal, ciSingleInstance, ciMultiInstance };
enum class TThreadingModel : uint8_t { tmSingle, tmApartment, tmFree, tmBoth, tmNeutral };

struct TComClass {
    std::string ClassName;  // the coclass's name: the ProgID's second part
    GUID ClassID;
    std::string Description;
    TClassInstancing Instancing = TClassInstancing::ciMultiInstance;
    TThreadingModel ThreadingModel = TThreadingModel::tmSingle;
    std::function<ComPtr<IDispatch>()> Factory;
};

class TComServer {
public:
    void SetServerName(std::string name) { serverName_ = std::move(name); }
    const std::string& ServerName() const { return serverName_; }

    void RegisterClass(TComClass c);
    // ServerName + "." + ClassName.
    std::string ProgID(const TComClass& c) const;
    // By ProgID or "{class ID}"; null when there is none.
    const TComClass* FindClass(std::u16string_view classString) const;

    // A new object of the class; EOleSysError "Invalid class string" for an unknown one.
    ComPtr<IDispatch> CreateObject(std::u16string_view classString) const;
    // The running object of the class: "Operation unavailable" for a known class (nothing runs
    // registered), "Invalid class string" for an unknown one.
    ComPtr<IDispatch> GetActiveObject(std::u16string_view classString) const;

private:
    std::string serverName_;
    std::vector<TComClass> classes_;
};

}  // namespace nc
