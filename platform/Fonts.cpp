/*
 * Asks fontconfig for the installed font families and returns their names sorted and without
 * duplicates.
 */
#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "platform/SysUtils.h"

namespace nc {

std::vector<std::string> ListFontFamilies() {
    std::vector<std::string> names;
    // This configuration belongs to the call and is not the process's shared one, so it has to be
    // destroyed below.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return names;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Either object may have failed to be created; the listing is then skipped and the clean-up
    // still runs.
    FcFontSet* fonts = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    if (fonts) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* family = nullptr;
            // The first name is the family's own; later ones are its localised or style names.
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                names.emplace_back(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(fonts);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    // Equal names must stand next to each other, because unique drops only neighbours.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    names.erase(std::unique(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return SameText(a, b); }),
                names.end());
    return names;
}

}  // namespace nc
