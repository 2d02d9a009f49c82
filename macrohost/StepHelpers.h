#pragma once
// What the object-model steps share: the endpoint of a step as the interface the step needs, and a
// member's Boolean turned into the step's own failure.
#include <cstdint>

#include "objectmodel/generated/NCObjectsLib.h"
#include "platform/Exception.h"

namespace nc {

// NC.Endpoints.ItemByEndpointID(EndpointID) as I: the object model's error for an unknown
// endpoint, "Interface not supported" for one of another kind.
template <class I>
ComPtr<I> EndpointAs(INidoraCore& NC, int32_t EndpointID) {
    return IntfCast<I>(NC.Get_Endpoints()->ItemByEndpointID(EndpointID));
}

// Raises the message when the member reported failure.
inline void CheckStep(bool succeeded, const char* message) {
    if (!succeeded) throw Exception(message);
}

}  // namespace nc
