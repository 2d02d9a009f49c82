#include "objectmodel/NCObjects.h"

#include "model/DBServerProcs.h"
#include "objectmodel/Endpoints.h"

namespace nc {

namespace {

// A child whose objects come with a later part of the model.
[[noreturn]] void notBuilt() { throw EOleSysError(OleErrorMessage(E_NOTIMPL), E_NOTIMPL); }

}  // namespace

TNidoraCoreObject::TNidoraCoreObject(TWriteProc2 WriteProc)
    : TModelObject(std::make_shared<TModelCore>(nullptr, WriteProc)) {}

TNidoraCoreObject::TNidoraCoreObject(TWriteProc WriteProc)
    : TModelObject(std::make_shared<TModelCore>(std::move(WriteProc), nullptr)) {}

ComPtr<IEndpoints> TNidoraCoreObject::Get_Endpoints() {
    if (!FEndpoints) FEndpoints = ComPtr<IEndpoints>(MakeCom<TEndpoints>(CorePtr()).Get());
    return FEndpoints;
}

ComPtr<IMacros> TNidoraCoreObject::Get_Macros() { notBuilt(); }
ComPtr<ISystem> TNidoraCoreObject::Get_System() { notBuilt(); }
ComPtr<IDebug> TNidoraCoreObject::Get_Debug() { notBuilt(); }
ComPtr<INetwork> TNidoraCoreObject::Get_Network() { notBuilt(); }
ComPtr<IPlans> TNidoraCoreObject::Get_Plans() { notBuilt(); }
ComPtr<IWeather> TNidoraCoreObject::Get_Weather() { notBuilt(); }
ComPtr<IVariables> TNidoraCoreObject::Get_Variables() { notBuilt(); }
ComPtr<IScenes> TNidoraCoreObject::Get_Scenes() { notBuilt(); }
ComPtr<IEndpointGroups> TNidoraCoreObject::Get_EndpointGroups() { notBuilt(); }
ComPtr<IAccessControlUsers> TNidoraCoreObject::Get_AccessControlUsers() { notBuilt(); }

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
    c.Factory = [] { return ComPtr<IDispatch>(MakeCom<TNidoraCoreObject>()->AsDispatch()); };
    server.RegisterClass(std::move(c));
}

namespace {

template <class W>
ComPtr<TNidoraCoreObject> createScriptRoot(W writeProc, const TAddNamedObject& add) {
    ComPtr<TNidoraCoreObject> root = MakeCom<TNidoraCoreObject>(std::move(writeProc));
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
