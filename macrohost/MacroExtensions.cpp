/*
 * Resolves what a macro step stores: its extension text to an instance kept for the run, its type
 * number to a table position. Both searches take the first match and raise when there is none.
 */
#include "macrohost/MacroExtensions.h"

#include <fmt/printf.h>

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

TServerMacroExtension& TServerMacroExtensionList::GetExtensionInstance(const std::string& ExtensionName,
                                                                       const ComPtr<INidoraCore>& NC,
                                                                       INCDataService& DBServer) {
    for (const auto& extension : FExtensions)
        if (SameText(extension->ExtensionName(), ExtensionName)) return *extension;
    for (const TMacroExtensionClass& c : registry_.Classes()) {
        if (!SameText(c.ExtensionName, ExtensionName)) continue;
        std::unique_ptr<TServerMacroExtension> extension = c.Create(NC, DBServer);
        // Stored only once Create has returned, so a raise leaves the list as it was.
        FExtensions.push_back(std::move(extension));
        return *FExtensions.back();
    }
    throw Exception(fmt::sprintf("Extension not found: %s", ExtensionName));
}

// In the native table 1, 2, 3, 4, 10, ... the value 10 gives position 4.
size_t StepTypeOrdinal(std::span<const int32_t> values, int32_t value, const char* unknownFormat) {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return i;
    throw Exception(fmt::sprintf(unknownFormat, value));
}

}  // namespace nc
