/*
 * Makes SOAP calls over HTTP POST. A caller gets the method element from CreateRequest, fills in
 * the parameters, passes the document to ExecuteMethod and finds the answer with ResponseElement.
 * In between, LoadReply parses the bytes and turns a status other than 200 into an exception, with
 * the details of the SOAP fault if there is one. The XML helpers rely on pugixml's empty node
 * handles, which can be queried without a null check.
 */
#include "foundation/KVXWSSoap.h"

#include <sstream>

#include "platform/Codepage.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kEncodingNs[] = "http://schemas.xmlsoap.org/soap/encoding/";
// Each document's text in a diagnostic message is cut to this many bytes.
constexpr size_t kDiagnosticTextLimit = 4096;

// Skips declarations, comments and text. For an empty handle it returns another empty handle, so
// calls can be nested without testing each level.
pugi::xml_node firstElement(pugi::xml_node node) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) return child;
    return {};
}

// Loads the reply, refusing documents with a document type declaration: no DTD, no entities.
bool loadReply(pugi::xml_document& doc, const std::string& bytes) {
    auto load = [&](const void* data, size_t size, pugi::xml_encoding encoding) {
        doc.reset();
        // By default pugixml drops a document type declaration silently; parse_doctype keeps it as
        // a node so that the loop below can see it and refuse the document. An explicit encoding
        // takes precedence over the one named in the XML declaration.
        pugi::xml_parse_result r = doc.load_buffer(data, size, pugi::parse_default | pugi::parse_doctype, encoding);
        bool ok = r && firstElement(doc);
        for (pugi::xml_node n : doc.children())
            if (n.type() == pugi::node_doctype) ok = false;
        // A refused document is emptied, so the caller never sees part of it.
        if (!ok) doc.reset();
        return ok;
    };
    if (IsValidUtf8(bytes)) return load(bytes.data(), bytes.size(), pugi::encoding_utf8);
    // A UTF-16 reply announces itself by its byte-order mark or its zero bytes.
    if (bytes.size() >= 2 && (bytes.find('\0') != std::string::npos))
        return load(bytes.data(), bytes.size(), pugi::encoding_auto);
    // Bytes that are neither valid UTF-8 nor contain a zero byte are taken as text in the ANSI
    // code page and converted before parsing.
    std::string text = AnsiToUtf8(bytes);
    return load(text.data(), text.size(), pugi::encoding_utf8);
}

bool isFault(pugi::xml_node node) {
    std::string_view name = node.name();
    // These two usual prefixes are accepted by name alone, in any case. Other names must have the
    // exact local name "Fault" and a prefix bound to the envelope namespace.
    if (SameText(name, "soap:Fault") || SameText(name, "s:Fault")) return true;
    size_t colon = name.find(':');
    std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (local != "Fault") return false;
    std::string attr = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    // For "env:Fault" this looks for "xmlns:env" on the element and then on its ancestors. The
    // nearest declaration decides, even if it names another namespace, because an inner binding
    // hides the outer ones.
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attr.c_str())) return std::string_view(a.value()) == kEnvelopeNs;
    return false;
}

std::string cut(std::string text) {
    // A text of 5000 bytes becomes 4096 bytes plus "...", 4099 in all.
    if (text.size() > kDiagnosticTextLimit) {
        text.resize(kDiagnosticTextLimit);
        text += "...";
    }
    return text;
}

}  // namespace

std::string XmlText(const pugi::xml_node& node) {
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, so the text sent holds no white space that is
    // not in the document.
    node.print(out, "", pugi::format_raw);
    return out.str();
}

TSoapWebServiceClientProxy::TSoapWebServiceClientProxy(std::string url, std::string nameSpace, std::string soapAction,
                                                       TListeners listeners)
    : TWebServiceClientProxy(std::move(url), std::move(listeners)), FNamespace(std::move(nameSpace)), FSoapAction(std::move(soapAction)) {}

// Empties request and builds the envelope down to the method element. The returned handle points
// into request, so it is valid only while that document lives and is not reset.
pugi::xml_node TSoapWebServiceClientProxy::CreateRequest(const std::string& methodName,
                                                         pugi::xml_document& request) const {
    request.reset();
    pugi::xml_node decl = request.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("utf-8");
    pugi::xml_node envelope = request.append_child((SoapEnvPrefix + ":Envelope").c_str());
    envelope.append_attribute((SoapEnvPrefix + ":encodingStyle").c_str()).set_value(kEncodingNs);
    envelope.append_attribute(("xmlns:" + SoapEnvPrefix).c_str()).set_value(kEnvelopeNs);
    pugi::xml_node body = envelope.append_child((SoapEnvPrefix + ":Body").c_str());
    pugi::xml_node method = body.append_child(methodName.c_str());
    // Declared without a prefix, the namespace also covers the parameter elements that are added
    // below without one.
    method.append_attribute("xmlns").set_value(FNamespace.c_str());
    return method;
}

pugi::xml_node TSoapWebServiceClientProxy::ResponseElement(const pugi::xml_document& response) {
    // Steps from the root element to its first child element and on to that one's first child
    // element. If a level is missing, the result is an empty node.
    return firstElement(firstElement(firstElement(response)));
}

void TSoapWebServiceClientProxy::ExecuteMethod(const std::string& methodName, const pugi::xml_document& request,
                                               pugi::xml_document& response) {
    // Used to name the call in posting and in error messages: namespace "urn:x" and method "Ping"
    // give "urn:x/Ping". The SOAPAction value is built separately, from its own template.
    std::string qualified = FNamespace + "/" + methodName;
    std::string body = XmlText(request);
    std::string action = ReplaceFirstText(FSoapAction, "%operationName%", methodName);
    // The path is used unchanged, since the operation is named by the SOAPAction header and by the
    // element in the body.
    TServiceReply reply = PostToService(
        qualified, [](const std::string& path) { return path; },
        {"SOAPAction: \"" + action + "\"", "Content-Type: text/xml; charset=\"utf-8\"", "Accept-encoding: deflate"},
        body);
    LoadReply(qualified, reply.StatusCode, reply.StatusText, reply.Body, response);
}

void TSoapWebServiceClientProxy::LoadReply(const std::string& qualified, int statusCode, const std::string& statusText,
                                           const std::string& body, pugi::xml_document& response) {
    // Parsing comes before the status check, so an error page that is not XML raises this
    // exception whatever its status.
    if (!loadReply(response, body))
        throw Exception("Error executing web service method \"" + qualified +
                        "\": the server did not return a valid SOAP response.");
    if (statusCode == 200) return;

    pugi::xml_node bodyElement = firstElement(firstElement(response));
    pugi::xml_node fault;
    // If the reply has no body element, the handle is empty and the loop does not run. Otherwise
    // the first fault found is used.
    for (pugi::xml_node child = bodyElement.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && isFault(child)) {
            fault = child;
            break;
        }
    pugi::xml_node faultCode = FindChildNode(fault, "faultcode");
    // A fault without a faultcode is not enough for an ERemoteException; it falls through to the
    // status code message below. A missing faultstring only leaves the message empty.
    if (fault && faultCode) {
        pugi::xml_node faultString = FindChildNode(fault, "faultstring");
        throw ERemoteException(qualified, "", GetNodeText(faultCode), faultString ? GetNodeText(faultString) : "",
                               XmlText(fault));
    }
    throw Exception("Error executing web service method \"" + qualified + "\": the server returned status code " +
                    std::to_string(statusCode) + " (" + statusText + ").");
}

std::string TSoapWebServiceClientProxy::DiagnosticMessage(const std::string& failure, const pugi::xml_document& request,
                                                          const pugi::xml_document& response) {
    // Each document is cut on its own, so a long request cannot crowd the response out of the
    // message.
    return "Error executing remote method: " + failure + "\r\n\r\nIn data:\r\n" + cut(XmlText(request)) +
           "\r\n\r\nOut data: " + cut(XmlText(response));
}

}  // namespace nc
