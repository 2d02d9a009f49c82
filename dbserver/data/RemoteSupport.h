#pragma once
// The identity under which the gateway can be reached by a remote-support tool. It is read from the
// tools' own configuration files (never by running them, so the main thread never waits), once per
// run of the program (the data layer keeps it).
#include <string>

namespace nc::data {

// The gateway edition: "A-" + the AnyDesk id from /etc/anydesk/system.conf ("ad.anynet.id"), else
// the TeamViewer ClientID from /opt/teamviewer/config/global.conf, else empty. The software edition:
// always empty. A search that found nothing is not repeated.
std::string GetRemoteSupportID();

// Tests: the folder that stands for "/" when the configuration files are looked up, and forgetting
// the cached identity.
void SetRemoteSupportRoot(const std::string& root);
void ResetRemoteSupportID();

}  // namespace nc::data
