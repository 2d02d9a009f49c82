/*
 * Makes the root object of the automation model and puts it within reach of its clients. Programs
 * get it through a factory registered with the COM server, hosts through CreateScriptRoot, which
 * also names it for the script engine. The constructors build one core, and each child getter
 * passes its own member and that core to ModelChild, so the children work on the same server
 * connections and clock as the root.
 */
#include "objectmodel/NCObjects.h"

#include "model/DBServerProcs.h"
#include "objectmodel/Endpoints.h"
#include "objectmodel/HomeItems.h"
#include "objectmodel/Network.h"
#include "objectmodel/SystemObjects.h"
#include "objectmodel/Weather.h"

namespace nc {

// The two kinds of write procedure have separate places in the core: this one goes second and
// leaves the first null, the other constructor does the reverse.
TNidoraCoreObject::TNidoraCoreObject(TWriteProc2 WriteProc)
    : TModelObject(std::make_shared<TModelCore>(nullptr, WriteProc)) {}

TNidoraCoreObject::TNidoraCoreObject(TWriteProc WriteProc, std::shared_ptr<TModelClock> Clock)
    : TModelObject(std::make_shared<TModelCore>(std::move(WriteProc), nullptr, std::move(Clock))) {}

ComPtr<IEndpoints> TNidoraCoreObject::Get_Endpoints() { return ModelChild<TEndpoints>(FEndpoints, CorePtr()); }
ComPtr<IMacros> TNidoraCoreObject::Get_Macros() { return ModelChild<TMacros>(FMacros, CorePtr()); }
ComPtr<ISystem> TNidoraCoreObject::Get_System() { return ModelChild<TSystem>(FSystem, CorePtr()); }
ComPtr<IDebug> TNidoraCoreObject::Get_Debug() { return ModelChild<TDebug>(FDebug, CorePtr()); }
ComPtr<INetwork> TNidoraCoreObject::Get_Network() { return ModelChild<TNetwork>(FNetwork, CorePtr()); }
ComPtr<IPlans> TNidoraCoreObject::Get_Plans() { return ModelChild<TPlans>(FPlans, CorePtr()); }
ComPtr<IWeather> TNidoraCoreObject::Get_Weather() { return ModelChild<TWeather>(FWeather, CorePtr()); }
ComPtr<IVariables> TNidoraCoreObject::Get_Variables() { return ModelChild<TVariables>(FVariables, CorePtr()); }
ComPtr<IScenes> TNidoraCoreObject::Get_Scenes() { return ModelChild<TScenes>(FScenes, CorePtr()); }
ComPtr<IEndpointGroups> TNidoraCoreObject::Get_EndpointGroups() {
    return ModelChild<TEndpointGroups>(FEndpointGroups, CorePtr());
}
ComPtr<IAccessControlUsers> TNidoraCoreObject::Get_AccessControlUsers() {
    return ModelChild<TAccessControlUsers>(FAccessControlUsers, CorePtr());
}

// Read through a free function, whereas writing goes through this root's core, which does the
// checking.
WideString TNidoraCoreObject::Get_Server() { return WideString::FromUtf8(GetDBServerHost()); }

void TNidoraCoreObject::Set_Server(const WideString& Value) {
    try {
        Core().SetServer(Value.ToUtf8());
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
}

void RegisterNidoraCoreClass(TComServer& server) {
    server.SetServerName("NidoraCore");
    TComClass c;
    c.ClassName = "NidoraCoreObject";
    c.ClassID = CLSID_NidoraCoreObject;
    c.Instancing = TClassInstancing::ciMultiInstance;
    c.ThreadingModel = TThreadingModel::tmSingle;
    // The returned pointer is built while the temporary from MakeCom still holds the object, so it
    // has an owner throughout.
    c.Factory = [] { return ComPtr<IDispatch>(MakeCom<TNidoraCoreObject>()->AsDispatch()); };
    server.RegisterClass(std::move(c));
}

namespace {

template <class W>
ComPtr<TNidoraCoreObject> createScriptRoot(W writeProc, const TAddNamedObject& add) {
    ComPtr<TNidoraCoreObject> root = MakeCom<TNidoraCoreObject>(std::move(writeProc));
    // The same object goes in under each name, so a child read through NC is the one a script
    // finds through Roomwise.
    for (const char16_t* name : ScriptRootNames) add(root->AsDispatch(), WideString(name));
    return root;
}

}  // namespace

ComPtr<TNidoraCoreObject> CreateScriptRoot(TNidoraCoreObject::TWriteProc writeProc, const TAddNamedObject& add) {
    return createScriptRoot(std::move(writeProc), add);
}

ComPtr<TNidoraCoreObject> CreateScriptRoot(TNidoraCoreObject::TWriteProc2 writeProc, const TAddNamedObject& add) {
    return createScriptRoot(writeProc, add);
}

}  // namespace nc
