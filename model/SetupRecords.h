#pragma once
// Settings of Setup.ini that travel as one record (foundation/Setup.h has the single keys).
#include "model/generated/Records.h"

namespace nc {

// [Proxy] Enabled, Name, Port, UserName and Password: the outbound proxy of the clients of outside
// services. Enabled is true above 0; Port keeps its lowest 16 bits. The writer writes all five at once.
Setup_ProxySettings ReadProxySettings();
void WriteProxySettings(const Setup_ProxySettings& settings);

}  // namespace nc
