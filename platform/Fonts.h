#pragma once
// The fonts installed on the machine, as fontconfig knows them.
#include <string>
#include <vector>

namespace nc {

// Family names, each once, sorted without regard to case. Reads the configuration afresh on every
// call (FONTCONFIG_FILE may name another one); empty when fontconfig cannot load it.
std::vector<std::string> ListFontFamilies();

}  // namespace nc
