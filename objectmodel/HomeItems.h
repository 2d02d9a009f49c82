#pragma once
// The items of the home other than endpoints, and their collections: endpoint groups, scenes,
// macros, plans with their labels, and access-control users. Each item copies the fields of the
// record it was made from; members that the record's copy cannot answer read the current record,
// and actions are one call of the data or control service. Made and called on the host's main
// thread like the whole model; the waits of ExecuteWait block that thread until the macro ends.
#include <string>
#include <vector>

#include "objectmodel/ComUtils.h"

namespace nc {

class TEndpointGroup final : public TModelObject<IEndpointGroup> {
public:
    TEndpointGroup(TModelCorePtr core, const DB_Group& record);
    WideString Get_Name() override { return FName; }
    // The group is found again by its name on every read (GetGroups); a new collection each time.
    ComPtr<IEndpointsBase> Get_Endpoints() override;
    // Switches every on/off member, the others are skipped; False when one refused, the rest are
    // still switched; True for a group without any.
    bool Switch(bool OnOff) override;

private:
    WideString FName;
};

class TScene final : public TModelObject<IScene> {
public:
    TScene(TModelCorePtr core, const DB_Scene& record);
    WideString Get_Name() override { return FName; }
    // Starts the scene on every technology.
    bool Execute() override;
    WideString Get_ID() override { return FID; }
    int32_t Get_SceneID() override { return FSceneID; }

private:
    int32_t FSceneID;
    WideString FID;
    WideString FName;
};

class TMacro final : public TModelObject<IMacro> {
public:
    TMacro(TModelCorePtr core, const DB_Macro& record);
    WideString Get_ID() override { return FID; }
    WideString Get_Name() override { return FName; }
    // True when the server started the macro host (a handle above 0).
    bool Execute() override;
    int32_t Get_MacroID() override { return FMacroID; }
    // Starts the macro and asks every 100 ms, without a time limit, until the run has ended; its
    // outcome. False at once when it did not start; a failed question raises.
    bool ExecuteWait() override;
    // False on any failure; never raises.
    bool Stop() override;
    // Whether the macro's triggers are on, read from the current record; a write stores only a change.
    bool Get_Enabled() override;
    void Set_Enabled(bool Value) override;
    // Null, or the next scheduled run as it was when the macros were loaded.
    Variant Get_NextExecution() override { return FNextExecution; }

private:
    int32_t FMacroID;
    WideString FID;
    WideString FName;
    Variant FNextExecution;
};

class TPlanLabel final : public TModelObject<IPlanLabel> {
public:
    TPlanLabel(TModelCorePtr core, const DB_PlanObject& record);
    WideString Get_ID() override { return FID; }
    int32_t Get_Left() override { return FX; }
    // Stored whatever the value was.
    void Set_Left(int32_t Value) override;
    int32_t Get_Top() override { return FY; }
    void Set_Top(int32_t Value) override;
    WideString Get_Text() override { return FText; }
    // Stored when the text differs, letter case counting.
    void Set_Text(const WideString& Value) override;
    // The three image members refuse a label that is no image.
    void LoadImage(const WideString& FileName) override;
    void LoadHotImage(const WideString& FileName) override;
    void RemoveHotImage() override;
    bool Get_IsText() override { return FObjectType == PlanObjectType::otTextLabel; }

private:
    // Reads the object, lets change alter it and stores it.
    void Store(const std::function<void(DB_PlanObject&)>& change);
    void SetImage(PlanObjectImageType type, const WideString* FileName);

    WideString FID;
    int32_t FX;
    int32_t FY;
    int32_t FPlanID;
    WideString FText;
    PlanObjectType FObjectType;
    PlanObjectSubType FObjectSubType;
    int32_t FPlanObjectID;
};

// The labels of one plan: its plan objects except the endpoints.
class TPlanLabels final : public TCollection<IPlanLabels, IPlanLabel> {
public:
    TPlanLabels(TModelCorePtr core, int32_t PlanID) : TCollection(std::move(core)), FPlanID(PlanID) {}

protected:
    std::vector<ComPtr<IPlanLabel>> LoadList() override;
    std::string ItemKey(IPlanLabel& item) override { return item.Get_ID().ToUtf8(); }

private:
    int32_t FPlanID;
};

class TPlan final : public TModelObject<IPlan> {
public:
    TPlan(TModelCorePtr core, const DB_Plan& record);
    WideString Get_Name() override { return FName; }
    bool Get_Default() override { return FDefault; }
    int32_t Get_Width() override { return FWidth; }
    int32_t Get_Height() override { return FHeight; }
    WideString Get_ID() override { return FID; }
    ComPtr<IPlanLabels> Get_Labels() override;
    // Stores the file's picture as the plan's background, its format named by the file's extension.
    void LoadBackground(const WideString& FileName) override;
    // Writes the background to the file, replacing it whole; a name without extension gets the
    // stored format's, which must be 1 to 10 letters or digits.
    void SaveBackground(const WideString& FileName) override;
    // The stored format, without a dot.
    WideString Get_BackgroundType() override;
    int32_t Get_PlanID() override { return FPlanID; }

private:
    int32_t FPlanID;
    WideString FID;
    WideString FName;
    int32_t FWidth;
    int32_t FHeight;
    bool FDefault;
    ComPtr<IPlanLabels> FPlanLabels;
};

// The user's PIN code stays inside: no member answers it and no message carries it.
class TAccessControlUser final : public TModelObject<IAccessControlUser> {
public:
    TAccessControlUser(TModelCorePtr core, DB_AccessControlUser record)
        : TModelObject(std::move(core)), FUser(std::move(record)) {}
    WideString Get_Name() override { return WideString::FromUtf8(FUser.UserName); }
    // As loaded or last written.
    bool Get_Enabled() override { return FUser.Enabled; }
    // Reads the user, stores it when the value differs, and reads it again.
    void Set_Enabled(bool Value) override;
    int32_t Get_AccessControlUserID() override { return FUser.UserID; }

private:
    DB_AccessControlUser FUser;
};

class TEndpointGroups final : public TCollection<IEndpointGroups, IEndpointGroup> {
public:
    using TCollection::TCollection;
    void Refresh() override { RefreshItems(); }

protected:
    std::vector<ComPtr<IEndpointGroup>> LoadList() override;
    std::string ItemKey(IEndpointGroup& item) override { return item.Get_Name().ToUtf8(); }
};

class TScenes final : public TCollection<IScenes, IScene> {
public:
    using TCollection::TCollection;
    ComPtr<IScene> ItemBySceneID(int32_t SceneID) override {
        return ItemByNumber(SceneID, &IScene::Get_SceneID, "No such SceneID");
    }
    void Refresh() override { RefreshItems(); }

protected:
    std::vector<ComPtr<IScene>> LoadList() override;
    std::string ItemKey(IScene& item) override { return item.Get_ID().ToUtf8(); }
};

class TMacros final : public TCollection<IMacros, IMacro> {
public:
    using TCollection::TCollection;
    ComPtr<IMacro> ItemByMacroID(int32_t MacroID) override {
        return ItemByNumber(MacroID, &IMacro::Get_MacroID, "No such MacroID");
    }
    void Refresh() override { RefreshItems(); }

protected:
    std::vector<ComPtr<IMacro>> LoadList() override;
    std::string ItemKey(IMacro& item) override { return item.Get_ID().ToUtf8(); }
};

class TPlans final : public TCollection<IPlans, IPlan> {
public:
    using TCollection::TCollection;
    ComPtr<IPlan> ItemByPlanID(int32_t PlanID) override {
        return ItemByNumber(PlanID, &IPlan::Get_PlanID, "No such PlanID");
    }

protected:
    std::vector<ComPtr<IPlan>> LoadList() override;
    std::string ItemKey(IPlan& item) override { return item.Get_ID().ToUtf8(); }
};

// Positions only: Item takes no text key.
class TAccessControlUsers final : public TCollection<IAccessControlUsers, IAccessControlUser> {
public:
    explicit TAccessControlUsers(TModelCorePtr core) : TCollection(std::move(core)) { FTextIndex = false; }
    ComPtr<IAccessControlUser> ItemByAccessControlUserID(int32_t AccessControlUserID) override {
        return ItemByNumber(AccessControlUserID, &IAccessControlUser::Get_AccessControlUserID,
                            "No such access control user ID");
    }
    void Refresh() override { RefreshItems(); }

protected:
    std::vector<ComPtr<IAccessControlUser>> LoadList() override;
    std::string ItemKey(IAccessControlUser& item) override { return item.Get_Name().ToUtf8(); }
};

}  // namespace nc
