#pragma once
// Unit NCObjects: the root of the automation object model (INidoraCore), the registration of its
// class, and the one routine that makes the root a host gives its scripts and names it for them.
//
// The root makes each child on first read and keeps it for its life: the collection read through
// Endpoints twice is one object with one loaded list. Children share the root's core
// (ModelCore.h), not the root, so they stay usable after the root is released. The hosts make and
// call the root on their main thread; every member may block on the database server.
#include <array>
#include <functional>
#include <string>

#include "objectmodel/ModelCore.h"
#include "platform/automation/ComServer.h"

namespace nc {

class TNidoraCoreObject final : public TModelObject<INidoraCore> {
public:
    using TWriteProc = TModelCore::TWriteProc;
    using TWriteProc2 = TModelCore::TWriteProc2;

    // With a plain procedure for the text the model writes, or none (a script's CreateOleObject).
    explicit TNidoraCoreObject(TWriteProc2 WriteProc = nullptr);
    // With a method reference, and the clock of the model's waits (none: the system's).
    explicit TNidoraCoreObject(TWriteProc WriteProc, std::shared_ptr<TModelClock> Clock = nullptr);

    NCDataService_ClientProxy& DBServer() { return Core().DBServer(); }
    NCControlService_ClientProxy& ControlServer() { return Core().ControlServer(); }
    // Hosted by the setup utility: Server may not be written.
    void SetInDesigner(bool value) { Core().SetInDesigner(value); }
    DB_Group FindGroupByName(const WideString& Name) { return Core().FindGroupByName(Name.ToUtf8()); }
    // What System.OpenScript asks; none: it answers False at once.
    void SetScriptChooser(TScriptChooser chooser) { Core().SetScriptChooser(std::move(chooser)); }

    ComPtr<IEndpoints> Get_Endpoints() override;
    ComPtr<IMacros> Get_Macros() override;
    ComPtr<ISystem> Get_System() override;
    ComPtr<IDebug> Get_Debug() override;
    ComPtr<INetwork> Get_Network() override;
    ComPtr<IPlans> Get_Plans() override;
    ComPtr<IWeather> Get_Weather() override;
    ComPtr<IVariables> Get_Variables() override;
    ComPtr<IScenes> Get_Scenes() override;
    ComPtr<IEndpointGroups> Get_EndpointGroups() override;
    WideString Get_ProductVersion() override { return u"1.4.1"; }
    WideString Get_Server() override;
    // Fails as an OLE error in designer mode ("The server cannot be changed from within the setup
    // utility") and for a text that is no host ("Invalid server name "%s""); nothing changes then.
    void Set_Server(const WideString& Value) override;
    ComPtr<IAccessControlUsers> Get_AccessControlUsers() override;

private:
    ComPtr<IPlans> FPlans;
    ComPtr<IDebug> FDebug;
    ComPtr<ISystem> FSystem;
    ComPtr<IMacros> FMacros;
    ComPtr<IScenes> FScenes;
    ComPtr<INetwork> FNetwork;
    ComPtr<IWeather> FWeather;
    ComPtr<IEndpoints> FEndpoints;
    ComPtr<IVariables> FVariables;
    ComPtr<IEndpointGroups> FEndpointGroups;
    ComPtr<IAccessControlUsers> FAccessControlUsers;
};

// Registers the root's class with the program's COM server: the server is named "NidoraCore", the
// class "NidoraCoreObject" (ProgID "NidoraCore.NidoraCoreObject") under its class ID, several
// instances, single-threaded; each creation makes a root without write procedure.
void RegisterNidoraCoreClass(TComServer& server);

// The names scripts reach the root by.
inline constexpr std::array<const char16_t*, 3> ScriptRootNames{u"NC", u"Roomwise", u"NidoraCore"};

// Hands an object to the script engine under a name (a script control's AddObject, a machine's
// AddExternObject); the members are not published as globals.
using TAddNamedObject = std::function<void(IDispatch* obj, const WideString& name)>;

// Makes the root a host gives its scripts, with the host's write procedure, and adds it under each
// of ScriptRootNames.
ComPtr<TNidoraCoreObject> CreateScriptRoot(TNidoraCoreObject::TWriteProc writeProc, const TAddNamedObject& add);
ComPtr<TNidoraCoreObject> CreateScriptRoot(TNidoraCoreObject::TWriteProc2 writeProc, const TAddNamedObject& add);

}  // namespace nc
