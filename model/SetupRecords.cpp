/*
 * Moves the proxy settings between the Proxy section of the setup file and one record. Reader and
 * writer must keep the same key names, as a missing key reads as its default: disabled, empty
 * texts, port 80.
 */
#include "model/SetupRecords.h"

#include "foundation/IniFile.h"
#include "foundation/Setup.h"

namespace nc {

namespace {
constexpr const char* kProxy = "Proxy";
}

Setup_ProxySettings ReadProxySettings() {
    const TIniFile& ini = GetSetupIni();
    Setup_ProxySettings settings;
    settings.Enabled = ini.ReadInteger(kProxy, "Enabled", 0) > 0;
    settings.Name = ini.ReadString(kProxy, "Name", "");
    // The cast drops the higher bits without an error: a stored 65616 becomes port 80.
    settings.Port = uint16_t(ini.ReadInteger(kProxy, "Port", 80));
    settings.UserName = ini.ReadString(kProxy, "UserName", "");
    settings.Password = ini.ReadString(kProxy, "Password", "");
    return settings;
}

void WriteProxySettings(const Setup_ProxySettings& settings) {
    using C = TIniFile::TChange;
    // Enabled is written as 1 or 0, which the reader's test above 0 turns back into the same
    // value.
    GetSetupIni().Apply({{C::Write, kProxy, "Enabled", settings.Enabled ? "1" : "0"},
                         {C::Write, kProxy, "Name", settings.Name},
                         {C::Write, kProxy, "Port", std::to_string(settings.Port)},
                         {C::Write, kProxy, "UserName", settings.UserName},
                         {C::Write, kProxy, "Password", settings.Password}});
}

}  // namespace nc
