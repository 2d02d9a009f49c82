/*
 * Decides for each call whether a logged-in user may run a service operation, and cuts reply lists
 * down to what that user may see. RunWithRights drives this: it takes the caller from the thread's
 * request context, asks RefusalOf before the call and hands the reply to FilterReply after it.
 * Both read attributes of the operation and look the item class up in one table, whose permission
 * keys are then tried against the user's. Having no restricted caller means no rights check at
 * all.
 */
#include "dbserver/services/Rights.h"

#include <fmt/printf.h>

#include <array>

#include "dbserver/data/PermissionCache.h"
#include "dbserver/data/ReadTransactions.h"
#include "dbserver/data/Users.h"
#include "foundation/JsonIO.h"
#include "foundation/KVXWServices.h"
#include "foundation/ServiceGuard.h"
#include "foundation/Setup.h"
#include "model/RecordHelpers.h"
#include "model/ServiceSupport.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

using S = TJSONSerializer;

// An item class of the rights column: the parameter (and record field) that names the item, the keys
// any one of which lets the caller at it, and how a refusal says it.
struct TItemClass {
    std::string_view Name;
    const char* Field;
    std::vector<std::string> (*Keys)(int32_t id);
    const char* What;
};

// Operating an endpoint needs its write key, while viewing takes either key, so whoever may
// operate an endpoint may also view it.
const std::array<TItemClass, 5> kItemClasses = {{
    {"endpoint", "EndpointID", [](int32_t id) { return std::vector{EndpointWritePermissionID(id)}; },
     "operate endpoint"},
    {"endpointview", "EndpointID",
     [](int32_t id) { return std::vector{EndpointReadPermissionID(id), EndpointWritePermissionID(id)}; },
     "view endpoint"},
    {"scene", "SceneID", [](int32_t id) { return std::vector{ScenePermissionID(id)}; }, "use scene"},
    {"macro", "MacroID", [](int32_t id) { return std::vector{MacroPermissionID(id)}; }, "use macro"},
    {"plan", "PlanID", [](int32_t id) { return std::vector{PlanPermissionID(id)}; }, "open plan"},
}};

// The match is exact, case included. The pointer leads into the constant table, so it stays valid;
// null means an unknown class, which RefusalOf and FilterReply turn into the stricter outcome.
const TItemClass* itemClass(std::string_view name) {
    for (const TItemClass& c : kItemClasses)
        if (c.Name == name) return &c;
    return nullptr;
}

bool mayReach(const TItemClass& item, int32_t id, const TCaller& caller) {
    if (caller.Administrator) return true;
    for (const std::string& key : item.Keys(id))
        if (caller.HoldsKey(key)) return true;
    return false;
}

}  // namespace

std::optional<TCaller> RestrictedCaller() {
    const TWebServiceRequestContext* context = TWebServiceImplementation::GetRequestContext();
    if (!context || !context->Restricted) return std::nullopt;
    TCaller caller;
    caller.UserID = context->UserName;
    try {
        DB_SystemUser user = ReadFromAnyThread([&] { return data::GetUser(context->UserName); });
        caller.Administrator = IsAdministrator(user.UserID, user.Groups);
    } catch (const Exception&) {
        // Any Exception from the read ends here, so a caller whose groups cannot be determined is
        // refused rather than treated as an ordinary user.
        throw EAccessDenied(fmt::sprintf("User \"%s\" does not exist any more", context->UserName));
    }
    // The id is captured by copy because the function outlives this local caller. The cache is
    // asked at each check, not once here.
    caller.HoldsKey = [user = caller.UserID](const std::string& key) {
        return PermissionCache().HasPermission(user, key);
    };
    return caller;
}

void CheckRunResultRight(uint32_t handle, const std::optional<std::string>& startedBy) {
    if (!startedBy) return;  // answered as unknown to anyone
    std::optional<TCaller> caller = RestrictedCaller();
    // An empty starter matches no user, so the result of such a run is left to administrators and
    // unrestricted callers.
    if (!caller || caller->Administrator || (!startedBy->empty() && SameText(*startedBy, caller->UserID))) return;
    throw EAccessDenied(fmt::sprintf("User \"%s\" may not read the result of run %u", caller->UserID, handle));
}

bool IsAdministrator(const std::string& userID, const std::vector<std::string>& groups) {
    return SameText(userID, AdminUserID) || StringArrayContainsText(groups, AdminsGroupID);
}

std::string RefusalOf(const TServiceOperation& operation, const TJsonNode& params, const TCaller& caller) {
    const std::string_view rights = operation.Value("rights");
    if (rights.empty() || caller.Administrator) return {};
    if (rights == "admin") return fmt::sprintf("Only administrators may call \"%s\"", std::string(operation.Name));
    if (rights == "self") {
        const std::string userID = S::Read_String(S::FindChildNode(ServiceParams(params), "UserID"));
        if (SameText(userID, caller.UserID)) return {};
        return fmt::sprintf("Only administrators may call \"%s\" for another user", std::string(operation.Name));
    }
    const TItemClass* item = itemClass(rights);
    // A class this server does not know refuses: a right is never skipped.
    if (!item) return fmt::sprintf("Only administrators may call \"%s\"", std::string(operation.Name));
    // Read as the operation's handler reads it, so the item checked is the item the call reaches.
    const int32_t id = S::Read_Integer(&S::FindChildNodeException(ServiceParams(params), item->Field), item->Field);
    // With rights "plan" and PlanID 7, a user bob without that plan's key gets: User "bob" may not
    // open plan 7.
    if (mayReach(*item, id, caller)) return {};
    return fmt::sprintf("User \"%s\" may not %s %d", caller.UserID, item->What, id);
}

void FilterReply(const TServiceOperation& operation, TJsonNode& result, const TCaller& caller) {
    std::string_view filter = operation.Value("filter");
    if (filter.empty() || caller.Administrator) return;
    // What may be seen of an endpoint is what its view key (or its operate key) shows.
    const TItemClass* item = itemClass(filter == "endpoint" ? "endpointview" : filter);
    if (!item) {
        // An unknown class empties the whole reply instead of letting it through unfiltered.
        result = TJsonNode::object();
        return;
    }
    if (!result.is_object() || !result.contains("Result") || !result["Result"].is_array()) return;
    TJsonNode kept = TJsonNode::array();
    for (TJsonNode& record : result["Result"]) {
        const TJsonNode* id = S::FindChildNode(record, item->Field);
        // A record without the id field is dropped, since it cannot be checked. Moving records out
        // is fine because the old list is replaced below.
        if (id && mayReach(*item, S::Read_Integer(id), caller)) kept.push_back(std::move(record));
    }
    result["Result"] = std::move(kept);
}

void RunWithRights(const TServiceOperation* operation, const TJsonNode& params, TJsonNode& result,
                   const std::function<void()>& call) {
    if (!operation) return call();
    std::optional<TCaller> caller = RestrictedCaller();
    if (caller) {
        std::string refusal = RefusalOf(*operation, params, *caller);
        if (!refusal.empty()) throw EAccessDenied(refusal);
    }
    // Comes after the rights check, so a caller without the right gets the access refusal whatever
    // the edition. It binds administrators and unrestricted callers too.
    if (operation->Has("appliance") && !ReadIsAppliance())
        throw Exception(fmt::sprintf("The operation \"%s\" is only available on the gateway",
                                     std::string(operation->Name)));
    call();
    // Filtering needs the finished reply and trims only what is returned; whatever the call
    // changed stays done.
    if (caller) FilterReply(*operation, result, *caller);
}

}  // namespace nc
