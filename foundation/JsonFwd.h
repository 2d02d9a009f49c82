#pragma once
// The JSON tree type without the weight of its definition, for headers that only pass nodes on.
#include <nlohmann/json_fwd.hpp>

namespace nc {

using TJsonNode = nlohmann::ordered_json;

}  // namespace nc
