// The lenient JSON reader and the typed readers every service request goes through.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/JsonIO.h"
#include "platform/Exception.h"

using namespace nc;

namespace {

// A value out of a reader's range raises the conversion error; anything else is a finding.
template <typename Read>
void tolerate(Read read) {
    try {
        (void)read();
    } catch (const Exception&) {
    }
}

void readAll(const TJsonNode& node, int depth) {
    using S = TJSONSerializer;
    tolerate([&] { return JsonIntegerValue(node); });
    tolerate([&] { return JsonFloatValue(node); });
    tolerate([&] { return JsonTextValue(node); });
    tolerate([&] { return S::Read_Integer(&node); });
    tolerate([&] { return S::Read_Cardinal(&node); });
    tolerate([&] { return S::Read_Word(&node, "Port"); });
    tolerate([&] { return S::Read_Byte(&node, "Level"); });
    tolerate([&] { return S::Read_Int64(&node); });
    tolerate([&] { return S::Read_Single(&node); });
    tolerate([&] { return S::Read_WordBool(&node); });
    tolerate([&] { return S::Read_ShortString(&node); });
    tolerate([&] { return S::Read_AnsiString(&node); });
    tolerate([&] { return S::Read_Boolean(&node); });
    tolerate([&] { return S::Read_TBytes(&node); });
    if (depth > 8 || !node.is_structured()) return;
    for (const auto& child : node) readAll(child, depth + 1);
    if (node.is_object() && !node.empty()) (void)S::FindChildNode(node, node.begin().key());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TJsonNode node;
    if (!JsonParse(text, node)) return 0;
    readAll(node, 0);
    std::string written;
    try {
        written = JsonWrite(node);
    } catch (const Exception&) {
        return 0;
    }
    // What the suite writes, it reads back.
    TJsonNode again;
    if (!JsonParse(written, again)) abort();
    return 0;
}
