#include "model/SetupRecords.h"

#include "foundation/IniFile.h"
#include "foundation/Setup.h"
#include "platform/SerialPorts.h"

namespace nc {

namespace {
constexpr const char* kProxy = "Proxy";
}  // namespace

Setup_ProxySettings ReadProxySettings() {
    TIniFile& ini = GetSetupIni();
    Setup_ProxySettings s;
    s.Enabled = ini.ReadInteger(kProxy, "Enabled", 0) > 0;
    s.Name = ini.ReadString(kProxy, "Name", "");
    s.Port = uint16_t(ini.ReadInteger(kProxy, "Port", 80));
    s.UserName = ini.ReadString(kProxy, "UserName", "");
    s.Password = ini.ReadString(kProxy, "Password", "");
    return s;
}

void WriteProxySettings(const Setup_ProxySettings& Settings) {
    using C = TIniFile::TChange;
    GetSetupIni().Apply({{C::Write, kProxy, "Enabled", Settings.Enabled ? "1" : "0"},
                         {C::Write, kProxy, "Name", Settings.Name},
                         {C::Write, kProxy, "Port", std::to_string(Settings.Port)},
                         {C::Write, kProxy, "UserName", Settings.UserName},
                         {C::Write, kProxy, "Password", Settings.Password}});
}

Setup_AuthenticationSettings ReadAuthenticationSettings() {
    Setup_AuthenticationSettings s;
    s.AuthenticationEnabled = ReadAuthenticationEnabled();
    s.SkipLANAuthentication = ReadSkipLAN();
    s.LANNetworks = ReadLocalNetworks();
    s.AdvancedUserManagement = ReadAdvancedUserManagement();
    s.DefaultSecurityPolicy = DefaultSecurityPolicy(ReadDefaultSecurityPolicy());
    return s;
}

std::vector<DB_SerialPort> EnumerateSerialPorts() {
    TSerialPortEnumerator ports;
    std::vector<DB_SerialPort> result;
    for (int32_t i = 0; i < ports.Count(); ++i) result.push_back(DB_SerialPort{ports[i].PortName, ports[i].DisplayName});
    return result;
}

}  // namespace nc
