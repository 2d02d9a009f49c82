/*
 * Turns font-style sets into text codes and back through the table of TFontStyleInfo, and checks
 * alarm partition codes.
 */
#include "model/StoredCodes.h"

namespace nc {

std::string FontStylesToDB(const TFontStyles& styles) {
    std::string text;
    for (size_t i = 0; i < TFontStyles::Size; ++i)
        if (styles.Contains(TFontStyle(i))) text += TFontStyleInfo.TextCodes[i];
    return text;
}

TFontStyles DBToFontStyles(std::string_view text) {
    TFontStyles styles;
    // Searches the text once per style, so order and repeats do not matter: "UB" and "BUB" give
    // the same set.
    for (size_t i = 0; i < TFontStyles::Size; ++i)
        if (text.find(TFontStyleInfo.TextCodes[i]) != std::string_view::npos) styles.Include(TFontStyle(i));
    return styles;
}

int32_t DBToAlarmPartitionStatus(int32_t code) {
    if (code < 0 || code > 4) RaiseEnumCodeError("AlarmPartitionStatus", code);
    return code;
}

}  // namespace nc
