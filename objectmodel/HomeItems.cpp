/*
 * Turns the data server's records for groups, scenes, macros, plans, plan labels and
 * access-control users into objects that callers reach through interfaces. Each LoadList fetches
 * the records and wraps them one by one; the wrappers copy what they need, so names and positions
 * are as of loading, while actions go back to the server with the stored ID. Setters that change a
 * record read it afresh, alter one field and store the whole record. Many methods catch standard
 * exceptions and hand them to RaiseAsOleError, so a server or file failure reaches the caller in
 * one form.
 */
#include "objectmodel/HomeItems.h"

#include "foundation/FileUtil.h"
#include "model/RecordHelpers.h"
#include "model/generated/ServiceClients.h"
#include "objectmodel/Endpoints.h"

namespace nc {

namespace {

// T must be constructible from the core and one record, and must implement I. The result keeps the
// records' order, and no records give an empty vector.
template <class I, class T, class R>
std::vector<ComPtr<I>> itemsOf(const TModelCorePtr& core, const std::vector<R>& records) {
    std::vector<ComPtr<I>> items;
    items.reserve(records.size());
    // The temporary made by MakeCom lives until the end of the statement, so the raw pointer from
    // Get() is still valid while the vector's entry is built from it.
    for (const R& r : records) items.emplace_back(MakeCom<T>(core, r).Get());
    return items;
}

// The file name's extension with its dot; empty when it has none.
std::string extensionOf(const std::string& path) {
    std::string folder, name, extension;
    SplitFileName(path, folder, name, extension);
    return extension;
}

std::vector<uint8_t> readImageFile(const std::string& path) {
    std::vector<uint8_t> content;
    // An empty file fails like an unreadable one. Empty content must not come from here, because
    // SetImage sends exactly that when it is called without a file.
    if (!ReadFileBytes(path, content) || content.empty()) throw Exception("Cannot load image file " + path);
    return content;
}

// An extension the server gives may become part of a path here: letters and digits only.
bool isPlainExtension(const std::string& extension) {
    // The limit is 10 characters: "jpeg" passes, while an empty text or one of 11 characters does
    // not.
    if (extension.empty() || extension.size() > 10) return false;
    // The ranges are spelled out so that the answer does not depend on the locale. Separators and
    // the bytes of non-ASCII UTF-8 characters fall outside them.
    for (char c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

// Groups

TEndpointGroup::TEndpointGroup(TModelCorePtr core, const DB_Group& record)
    : TModelObject(std::move(core)), FName(WideString::FromUtf8(record.Description)) {}

// The group is looked up by the name copied at construction, not by an ID.
ComPtr<IEndpointsBase> TEndpointGroup::Get_Endpoints() { return EndpointsOfGroup(CorePtr(), FName.ToUtf8()); }

// Switches every member that offers IOnOffEndpoint and skips the others. A failure does not end
// the loop: if the second of three members fails, the third is still switched and the result is
// false. An empty group gives true.
bool TEndpointGroup::Switch(bool OnOff) {
    bool result = true;
    ComPtr<IEndpointsBase> members = Get_Endpoints();
    // Items are numbered from 1, so the loop runs up to and including count.
    const int32_t count = members->Get_Count();
    for (int32_t i = 1; i <= count; ++i)
        if (ComPtr<IOnOffEndpoint> onOff = members->Get_Item(Variant::Int32(i)).As<IOnOffEndpoint>())
            if (!onOff->Switch(OnOff)) result = false;
    return result;
}

std::vector<ComPtr<IEndpointGroup>> TEndpointGroups::LoadList() {
    return itemsOf<IEndpointGroup, TEndpointGroup>(CorePtr(), Core().DBServer().GetGroups());
}

// Scenes

TScene::TScene(TModelCorePtr core, const DB_Scene& r)
    : TModelObject(std::move(core)),
      FSceneID(r.SceneID),
      FID(WideString::FromUtf8(r.ScriptObjectID)),
      FName(WideString::FromUtf8(r.Description)) {}

bool TScene::Execute() {
    try {
        return Core().ControlServer().StartScene(FSceneID, 0);
    } catch (const std::exception& e) {
        // No value is returned after this call, so the function relies on RaiseAsOleError never
        // returning.
        RaiseAsOleError(e);
    }
}

std::vector<ComPtr<IScene>> TScenes::LoadList() {
    return itemsOf<IScene, TScene>(CorePtr(), Core().DBServer().GetScenes());
}

// Macros

TMacro::TMacro(TModelCorePtr core, const DB_Macro& r)
    : TModelObject(std::move(core)),
      FMacroID(r.MacroID),
      FID(WideString::FromUtf8(r.ScriptObjectID)),
      FName(WideString::FromUtf8(r.Description)),
      FNextExecution(IsEmptyDBDateTime(r.NextExecution) ? Variant::Null()
                                                        : Variant::Date(DBDateTimeToDateTime(r.NextExecution).Value)) {}

bool TMacro::Execute() {
    try {
        return Core().DBServer().StartMacro(FMacroID) > 0;
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
}

// Starts the macro and then waits, with the handle from StartMacro identifying this run in each
// MacroFinished query.
bool TMacro::ExecuteWait() {
    try {
        NCDataService_ClientProxy& data = Core().DBServer();
        const int32_t handle = data.StartMacro(FMacroID);
        // Handle 0 means there is no run to wait for.
        if (handle == 0) return false;
        return WaitUntilFinished(Core().Clock(), [&](bool& success) {
            std::string errorMessage;
            // success is filled in through the reference; the server's error message is dropped,
            // so the caller learns only the outcome.
            return Core().DBServer().MacroFinished(handle, success, errorMessage);
        });
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
}

// Unlike Execute, a failure is reported as false and not raised. True says only that the server
// call did not throw.
bool TMacro::Stop() {
    try {
        Core().DBServer().StopMacro(FMacroID);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TMacro::Get_Enabled() { return Core().DBServer().GetMacro(FMacroID).TriggersEnabled; }

void TMacro::Set_Enabled(bool Value) {
    DB_Macro macro = Core().DBServer().GetMacro(FMacroID);
    // An unchanged value costs one read and no write.
    if (macro.TriggersEnabled == Value) return;
    macro.TriggersEnabled = Value;
    Core().DBServer().StoreMacro(macro);
}

std::vector<ComPtr<IMacro>> TMacros::LoadList() {
    return itemsOf<IMacro, TMacro>(CorePtr(), Core().DBServer().GetMacros());
}

// Plans

TPlan::TPlan(TModelCorePtr core, const DB_Plan& r)
    : TModelObject(std::move(core)),
      FPlanID(r.PlanID),
      FID(WideString::FromUtf8(r.ScriptObjectID)),
      FName(WideString::FromUtf8(r.Description)),
      FWidth(r.Width),
      FHeight(r.Height),
      FDefault(r.Default) {}

ComPtr<IPlanLabels> TPlan::Get_Labels() {
    // The label collection is created on first use and kept, so later calls return the same
    // object.
    if (!FPlanLabels) FPlanLabels = ComPtr<IPlanLabels>(MakeCom<TPlanLabels>(CorePtr(), FPlanID).Get());
    return FPlanLabels;
}

WideString TPlan::Get_BackgroundType() {
    std::string extension;
    // The image itself is fetched too and discarded; only the extension is used.
    Core().DBServer().GetPlanImage(FPlanID, extension);
    return WideString::FromUtf8(extension);
}

void TPlan::LoadBackground(const WideString& FileName) {
    try {
        std::string name = FileName.ToUtf8();
        // The file is read before the server is called, so a missing or empty file leaves the
        // stored background as it was.
        std::vector<uint8_t> content = readImageFile(name);
        Core().DBServer().SetPlanImage(FPlanID, extensionOf(name), content);
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
}

void TPlan::SaveBackground(const WideString& FileName) {
    try {
        std::string target = FileName.ToUtf8();
        std::string extension;
        std::vector<uint8_t> content = Core().DBServer().GetPlanImage(FPlanID, extension);
        // A target with its own extension is used as given, and the bytes are not converted to
        // match it. Without one, the server's extension is added after the check: "plan" with
        // "png" becomes "plan.png".
        if (extensionOf(target).empty()) {
            if (!isPlainExtension(extension)) throw Exception("Could not create file " + target);
            target += "." + extension;
        }
        if (!WriteBytesToFile(target, content)) throw Exception("Could not create file " + target);
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
}

std::vector<ComPtr<IPlan>> TPlans::LoadList() {
    return itemsOf<IPlan, TPlan>(CorePtr(), Core().DBServer().GetPlans());
}

// Labels

TPlanLabel::TPlanLabel(TModelCorePtr core, const DB_PlanObject& r)
    : TModelObject(std::move(core)),
      FID(WideString::FromUtf8(r.ScriptObjectID)),
      FX(r.X),
      FY(r.Y),
      FPlanID(r.PlanID),
      FText(WideString::FromUtf8(r.Text)),
      FObjectType(r.ObjectType),
      FObjectSubType(r.ObjectSubType),
      FPlanObjectID(r.PlanObjectID) {}

// Applies change to a freshly read record, not to one rebuilt from this object's fields, so the
// record's other fields go back as the server just gave them.
void TPlanLabel::Store(const std::function<void(DB_PlanObject&)>& change) {
    NCDataService_ClientProxy& data = Core().DBServer();
    DB_PlanObject object = data.GetPlanObject(FPlanObjectID);
    change(object);
    data.StorePlanObject(object);
}

void TPlanLabel::Set_Left(int32_t Value) {
    Store([&](DB_PlanObject& o) { o.X = Value; });
    // The local copy follows only after Store has returned; if Store throws, FX keeps its old
    // value.
    FX = Value;
}

void TPlanLabel::Set_Top(int32_t Value) {
    Store([&](DB_PlanObject& o) { o.Y = Value; });
    FY = Value;
}

void TPlanLabel::Set_Text(const WideString& Value) {
    // Compared with the local copy, so setting the same text again makes no server call.
    if (Value == FText) return;
    Store([&](DB_PlanObject& o) { o.Text = Value.ToUtf8(); });
    FText = Value;
}

// A null FileName sends empty content and an empty extension, which is how RemoveHotImage clears
// the mouse-over image. With a name, the file must be readable and not empty.
void TPlanLabel::SetImage(PlanObjectImageType type, const WideString* FileName) {
    try {
        // Checked before the file is read, and inside the try so that this error is raised in the
        // same way as the others.
        if (FObjectType != PlanObjectType::otImage) throw Exception("Images can only be loaded on labels of type image");
        std::vector<uint8_t> content;
        std::string extension;
        if (FileName) {
            std::string name = FileName->ToUtf8();
            content = readImageFile(name);
            extension = extensionOf(name);
        }
        Core().DBServer().SetPlanObjectImage(FPlanObjectID, type, extension, content);
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
}

void TPlanLabel::LoadImage(const WideString& FileName) { SetImage(PlanObjectImageType::oitMouseOut, &FileName); }

void TPlanLabel::LoadHotImage(const WideString& FileName) { SetImage(PlanObjectImageType::oitMouseOver, &FileName); }

void TPlanLabel::RemoveHotImage() { SetImage(PlanObjectImageType::oitMouseOver, nullptr); }

std::vector<ComPtr<IPlanLabel>> TPlanLabels::LoadList() {
    std::vector<ComPtr<IPlanLabel>> items;
    for (const DB_PlanObject& r : Core().DBServer().GetPlanObjects(FPlanID))
        if (r.ObjectType != PlanObjectType::otEndpoint) items.emplace_back(MakeCom<TPlanLabel>(CorePtr(), r).Get());
    return items;
}

// Access-control users

void TAccessControlUser::Set_Enabled(bool Value) {
    try {
        NCDataService_ClientProxy& data = Core().DBServer();
        // Refreshes the whole record first, because the whole record is stored below and an old
        // copy would overwrite newer values. The comparison that follows thus uses the server's
        // current state.
        FUser = data.GetAccessControlUser(FUser.UserID);
        if (FUser.Enabled == Value) return;
        FUser.Enabled = Value;
        data.StoreAccessControlUser(FUser);
        // Read back so that FUser holds what the server kept, not what was sent.
        FUser = data.GetAccessControlUser(FUser.UserID);
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
}

std::vector<ComPtr<IAccessControlUser>> TAccessControlUsers::LoadList() {
    return itemsOf<IAccessControlUser, TAccessControlUser>(CorePtr(), Core().DBServer().GetAccessControlUsers());
}

}  // namespace nc
