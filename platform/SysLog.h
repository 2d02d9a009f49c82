#pragma once
// The system log, in place of the event log of the original platform.
#include <string>

namespace nc {

enum class TSysLogLevel { Error, Warning, Information };

// Sends one entry under the given identity (the program's service name); NC_SYSLOG_SOCKET may name a
// datagram socket that takes it instead (tests).
void SysLogWrite(const std::string& ident, TSysLogLevel level, const std::string& text);

}  // namespace nc
