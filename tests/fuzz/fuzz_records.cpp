// The generated readers of every record, array, set and enumeration form. The first byte picks the
// form, the rest is its JSON text. A value read and written again must read back to the same text.
//
// NC_FUZZ_WRITE_SEEDS=<folder> writes one seed per form (the generated test sample where there is
// one) and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "Samples.h"
#include "foundation/JsonIO.h"
#include "model/generated/JsonForms.h"
#include "platform/Exception.h"

using namespace nc;

namespace {

struct Form {
    const char* name;
    std::string (*roundTrip)(const TJsonNode& node);  // read, write, read, write; raises on bad input
    std::string (*seed)();
};

#define NC_JSON_FORM(T, ...)                                                          \
    {#T,                                                                              \
     [](const TJsonNode& node) -> std::string {                                       \
         auto value = Read_##T(&node);                                                \
         std::string first = JsonWrite(Write_##T(value));                             \
         TJsonNode again;                                                             \
         if (!JsonParse(first, again)) abort();                                       \
         if (JsonWrite(Write_##T(Read_##T(&again))) != first) abort();               \
         return first;                                                                \
     },                                                                               \
     []() -> std::string {                                                            \
         decltype(Read_##T(nullptr)) value = __VA_ARGS__;                             \
         return JsonWrite(Write_##T(value));                                          \
     }},
const Form Forms[] = {
#include "JsonFormsList.inc"
};
#undef NC_JSON_FORM
constexpr size_t FormCount = sizeof(Forms) / sizeof(Forms[0]);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("NC_FUZZ_WRITE_SEEDS");
    if (!folder) return 0;
    for (size_t i = 0; i < FormCount; ++i) {
        std::ofstream out(std::string(folder) + "/" + Forms[i].name + ".json", std::ios::binary);
        out << char(i) << Forms[i].seed();
    }
    std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Form& form = Forms[data[0] % FormCount];
    TJsonNode node;
    if (!JsonParse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), node)) return 0;
    try {
        form.roundTrip(node);
    } catch (const Exception&) {
    }
    return 0;
}
