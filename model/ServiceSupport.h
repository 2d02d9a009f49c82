#pragma once
// What the generated dispatch and handlers of the services (model/generated/ServiceDispatch.cpp,
// ServiceServers<N>.cpp) are built from.
#include <cstdint>
#include <string_view>

#include "foundation/JsonFwd.h"

namespace nc {

// FNV-1a (64 bits) over the name with ASCII letters lower-cased: the key the dispatch switches on.
// tools/gen_model.py computes the same at generation time.
constexpr uint64_t OperationNameHash(std::string_view name) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        h = (h ^ b) * 0x100000001B3ULL;
    }
    return h;
}

// An operation of a service as the schema declares it, with the attributes given after its result
// ("offloop rights=admin": flags and name=value pairs, separated by blanks).
struct TServiceOperation {
    std::string_view Name;
    std::string_view Attributes;

    // Whether the attribute is given (a flag, or a pair of that name).
    bool Has(std::string_view attribute) const;
    // The value of a name=value attribute; empty when it is not given or is a flag.
    std::string_view Value(std::string_view attribute) const;
};

// The parameter object of a call of an operation that has parameters; a body that was empty or no
// JSON object raises, whatever the operation's parameters are.
const TJsonNode& ServiceParams(const TJsonNode& params);

}  // namespace nc
