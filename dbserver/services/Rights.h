#pragma once
// Who may do what through the services of port 8001. A call whose request is Restricted (its caller
// logged in while logins are on) is held to its user's rights as the operation's attributes in the
// schema ask (model/schema/README.md): administrators (the built-in admin and the members of
// "Admins") may call everything; any other user never calls what is kept for administrators, and
// reaches an endpoint, scene, macro or plan only through its permission key (which every user holds
// while advanced user management is off). Every other call may do everything: callers that need not
// log in (logins off, or trusted local networks without credentials) and the server's own in-process
// calls, which have no request context.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonFwd.h"

namespace nc {

struct TServiceOperation;

// The built-in admin and the members of "Admins" (ids without regard to case).
bool IsAdministrator(const std::string& userID, const std::vector<std::string>& groups);

// A restricted caller, as the decisions below see it.
struct TCaller {
    std::string UserID;
    bool Administrator = false;
    // Whether the user holds a permission key; asked only about non-administrators.
    std::function<bool(const std::string& key)> HoldsKey;
};

// The caller of this thread's request when its user's rights apply; nothing when it may do
// everything. Raises EAccessDenied when its user no longer exists.
std::optional<TCaller> RestrictedCaller();

// A run's result (ScriptFinished, MacroFinished) goes to the user who started it and to
// administrators; raises EAccessDenied for any other caller held to its rights. startedBy: the
// run's starter, nothing when no run has the handle.
void CheckRunResultRight(uint32_t handle, const std::optional<std::string>& startedBy);

// Why the caller may not make this call of the operation; empty when it may. Raises what the call
// itself would raise when the parameter that names the item is missing.
std::string RefusalOf(const TServiceOperation& operation, const TJsonNode& params, const TCaller& caller);

// Keeps in the reply's "Result" list only the records whose item the caller may see, for an
// operation with a filter attribute.
void FilterReply(const TServiceOperation& operation, TJsonNode& result, const TCaller& caller);

// One call of a service's operation (nullptr: unknown, left to the dispatch) for the request that
// runs on this thread; each service implementation of the server runs its calls through it, with its
// own S_FindOperation(methodName), so every binding applies the same table: raises EAccessDenied when its caller may not make it, refuses an appliance
// operation in the software edition, else runs call and filters its reply.
void RunWithRights(const TServiceOperation* operation, const TJsonNode& params, TJsonNode& result,
                   const std::function<void()>& call);

}  // namespace nc
