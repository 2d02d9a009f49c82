#pragma once
// The system log, in place of the event log of the original platform.
#include <string>

namespace nc {

enum class TSysLogLevel { Error, Warning, Information };

// Sends one entry under the given identity (the program's service name).
void SysLogWrite(const std::string& ident, TSysLogLevel level, const std::string& text);

}  // namespace nc
