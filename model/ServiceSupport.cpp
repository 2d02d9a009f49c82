/*
 * Finds attributes in an operation's blank-separated list and checks that a call brought a JSON
 * object. Has and Value both rest on FindAttribute, whose empty view means that the attribute is
 * not there.
 */
#include "model/ServiceSupport.h"

#include "foundation/JsonIO.h"
#include "platform/Exception.h"

namespace nc {

namespace {

// The attribute's text ("rights=admin" or "offloop") within the list, or an empty view.
std::string_view FindAttribute(std::string_view list, std::string_view attribute) {
    while (!list.empty()) {
        const size_t blank = list.find(' ');
        const std::string_view item = list.substr(0, blank);
        // Compares the whole name before "=", so "right" does not find "rights=admin". A flag has
        // no "=", and substr with npos then takes the whole item.
        if (item.substr(0, item.find('=')) == attribute) return item;
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return {};
}

}  // namespace

bool TServiceOperation::Has(std::string_view attribute) const {
    return !FindAttribute(Attributes, attribute).empty();
}

std::string_view TServiceOperation::Value(std::string_view attribute) const {
    const std::string_view item = FindAttribute(Attributes, attribute);
    const size_t eq = item.find('=');
    return eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
}

const TJsonNode& ServiceParams(const TJsonNode& params) {
    if (!params.is_object()) throw Exception("The request does not hold a JSON object of parameters");
    return params;
}

}  // namespace nc
