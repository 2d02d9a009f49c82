#include "model/ServiceSupport.h"

#include "foundation/JsonIO.h"
#include "platform/Exception.h"

namespace nc {

const TJsonNode& ServiceParams(const TJsonNode& params) {
    if (!params.is_object()) throw Exception("The request does not hold a JSON object of parameters");
    return params;
}

}  // namespace nc
