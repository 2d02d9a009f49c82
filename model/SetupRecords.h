#pragma once
// The settings of Setup.ini that travel as records of the data model: the proxy settings, the
// authentication settings and the serial-port list. The single keys are read and written in
// foundation/Setup.h.
#include <vector>

#include "model/generated/Records.h"

namespace nc {

// [Proxy] Enabled, Name, Port (default 80), UserName, Password, read and written together.
Setup_ProxySettings ReadProxySettings();
void WriteProxySettings(const Setup_ProxySettings& Settings);

// [Authentication] Enabled, SkipLAN, LocalNetworks, AdvancedUserManagement and DefaultSecurityPolicy.
Setup_AuthenticationSettings ReadAuthenticationSettings();

// The machine's serial ports: ComName is the device path, Description its display name.
std::vector<DB_SerialPort> EnumerateSerialPorts();

}  // namespace nc
