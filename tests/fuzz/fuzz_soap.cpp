// A SOAP client's reply: loading (encodings, refused document types), faults, the XML readers over
// the response element, and the records the clients read from it (a weather report, the weather
// service's locations). The first byte chooses the status (even: 200, odd: 500).
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/KVXWSSoap.h"
#include "foundation/XMLIO.h"
#include "model/EnumInfo.h"
#include "model/generated/Enums.h"
#include "model/generated/XmlForms.h"
#include "platform/Exception.h"

using namespace nc;

namespace {

using X = TXmlSerializer;

template <class F>
void tolerate(F&& read) {
    try {
        read();
    } catch (const Exception&) {
    }
}

void readValue(pugi::xml_node n) {
    static const TEnumTypeInfo security{SecurityTypeInfo.Name, SecurityTypeInfo.Names};
    tolerate([&] { (void)X::Read_Byte(n); });
    tolerate([&] { (void)X::Read_Integer(n); });
    tolerate([&] { (void)X::Read_Cardinal(n); });
    tolerate([&] { (void)X::Read_Int64(n); });
    tolerate([&] { (void)X::Read_Boolean(n); });
    tolerate([&] { (void)X::Read_Single(n); });
    tolerate([&] { (void)X::Read_Double(n); });
    tolerate([&] { (void)X::Read_String(n); });
    tolerate([&] { (void)X::Read_AnsiString(n); });
    tolerate([&] { (void)X::Read_ShortString(n); });
    tolerate([&] { (void)X::Read_Enum(security, n); });
    tolerate([&] { (void)X::Read_TBytes(n); });
}

void readElement(pugi::xml_node n, int depth) {
    readValue(n);
    (void)X::GetNodeName(n);
    if (depth > 4) return;
    // Children by name, by "*" and through href references, as the clients look them up.
    for (pugi::xml_node child = n.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        readElement(X::FindChildNode(n, child.name()), depth + 1);
    }
    readElement(X::FindChildNode(n, "*"), depth + 1);
    tolerate([&] { (void)X::FindChildNodeException(n, "Result"); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int status = data[0] % 2 ? 500 : 200;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    pugi::xml_document request, response;
    try {
        TSoapWebServiceClientProxy::LoadReply("urn:fuzz/Method", status, "Internal Server Error", body, response);
    } catch (const Exception& e) {
        (void)e.what();
        return 0;
    }
    pugi::xml_node result = TSoapWebServiceClientProxy::ResponseElement(response);
    readElement(result, 0);
    tolerate([&] { (void)XmlRead_MetarReport(X::FindChildNode(result, "METAR")); });
    for (pugi::xml_node l : X::FindChildNode(result, "Locations").children())
        tolerate([&] { (void)XmlRead_WeatherLocation(l); });
    (void)TSoapWebServiceClientProxy::DiagnosticMessage("failure", request, response);
    return 0;
}
