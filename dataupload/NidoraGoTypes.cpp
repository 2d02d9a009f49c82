/*
 * Builds the cloud's records from JSON nodes. The four readers fill their structs through small
 * typed helpers, which share one lookup by name.
 */
#include "dataupload/NidoraGoTypes.h"

#include "foundation/JsonIO.h"

namespace nc {

namespace {

using J = TJSONSerializer;

// Members of a node that is no object read as missing.
const TJsonNode* member(const TJsonNode& node, const char* name) {
    // A list item that is null or a bare string thus becomes a record of defaults and does not
    // stop the whole list.
    return node.is_object() ? J::FindChildNode(node, name) : nullptr;
}

std::string text(const TJsonNode& n, const char* name) { return J::Read_String(member(n, name)); }
int32_t integer(const TJsonNode& n, const char* name) { return J::Read_Integer(member(n, name)); }
double number(const TJsonNode& n, const char* name) { return J::Read_Double(member(n, name)); }
bool boolean(const TJsonNode& n, const char* name) { return J::Read_Boolean(member(n, name)); }

}  // namespace

NGUser Read_NGUser(const TJsonNode& n) {
    // The values go in by position: they must keep the order of the struct's fields, for swapped
    // strings would still compile.
    return {text(n, "UserEmail"), text(n, "UserName"), text(n, "PasswordHash")};
}

NGHome Read_NGHome(const TJsonNode& n) {
    return {text(n, "PublisherKey"), text(n, "Version"),     text(n, "Description"), text(n, "OwnerName"),
            boolean(n, "IsOwner"),   boolean(n, "IsOnline"), boolean(n, "IsDefault")};
}

ACTransaction Read_ACTransaction(const TJsonNode& n) {
    // UserID is text here, while the upload service takes it as a number.
    return {integer(n, "TransactionID"), integer(n, "EndpointID"), integer(n, "AccessType"),
            integer(n, "AccessSubtype"), text(n, "UserID"),        text(n, "UserName"),
            number(n, "LocalDateTime"),  number(n, "UTCDateTime")};
}

MeteringTransaction Read_MeteringTransaction(const TJsonNode& n) {
    // The braces refuse narrowing, so an integer swapped with a number fails to compile; two
    // swapped integers do not.
    return {integer(n, "TransactionID"), integer(n, "EndpointID"), number(n, "LocalDateTime"),
            number(n, "UTCDateTime"),    integer(n, "UnitID"),     number(n, "Value")};
}

}  // namespace nc
