/*
 * Finds the ID by which a remote-support tool knows this appliance, from the tools' configuration
 * files. GetRemoteSupportID asks configValue for AnyDesk first and TeamViewer second, then keeps
 * the outcome, found or not, in the data layer's TRemoteSupport part, so later calls read no file.
 */
#include "dbserver/data/RemoteSupport.h"

#include <sstream>

#include "dbserver/data/DataLayer.h"
#include "foundation/Setup.h"
#include "foundation/FileUtil.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

struct TRemoteSupport final : TDataPart {
    // Empty means not looked up yet.
    std::string ID;  // "*" records that no tool was found
    std::string Root = "/";
};

TRemoteSupport& state() { return DataLayer().Part<TRemoteSupport>(); }

// The value of the first "key = value" line whose key (after an optional "[type]" prefix) is the name.
std::string configValue(const std::string& file, const std::string& key) {
    std::string text;
    if (!ReadFileAnsi(AddPathDelimiter(state().Root) + file, text)) return {};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = Trim(line.substr(0, equals));
        // "[int32] ClientID" becomes "ClientID". Without a "]", npos + 1 wraps to 0 and the name
        // stays whole.
        if (!name.empty() && name.front() == '[') name = Trim(name.substr(std::min(name.find(']') + 1, name.size())));
        if (name == key) return Trim(line.substr(equals + 1));
    }
    return {};
}

}  // namespace

std::string GetRemoteSupportID() {
    if (!ReadIsAppliance()) return {};
    std::string& id = state().ID;
    if (id == "*") return {};
    if (!id.empty()) return id;
    if (std::string anyDesk = configValue("etc/anydesk/system.conf", "ad.anynet.id"); !anyDesk.empty())
        return id = "A-" + anyDesk;
    if (std::string teamViewer = configValue("opt/teamviewer/config/global.conf", "ClientID"); !teamViewer.empty())
        return id = teamViewer;
    id = "*";
    return {};
}

// An ID already cached outlives a change of root until ResetRemoteSupportID clears it.
void SetRemoteSupportRoot(const std::string& root) { state().Root = root; }
void ResetRemoteSupportID() { state().ID.clear(); }

}  // namespace nc::data
