#pragma once
// The SOAP 1.1 client base of the appliance, relay and upload clients. A generated method builds
// the request with CreateRequest, adds one child per input parameter with CreateChildNode and the
// serializer's writers, posts it with ExecuteMethod, and reads the result (the first child of the
// response element) and the out parameters (its children by name).
#include <pugixml.hpp>
#include <string>

#include "foundation/KVXWServices.h"
#include "foundation/XMLIO.h"

namespace nc {

class TSoapWebServiceClientProxy : public TWebServiceClientProxy, public TXmlSerializer {
public:
    // soapAction is a template: its first "%operationName%" (any case) becomes the method's name.
    TSoapWebServiceClientProxy(std::string url, std::string nameSpace, std::string soapAction, TListeners listeners);

    std::string SoapEnvPrefix = "SOAP-ENV";

    // Fills request with the envelope of a call and returns the method element, in the service's
    // namespace, to which the parameters are added.
    pugi::xml_node CreateRequest(const std::string& methodName, pugi::xml_document& request) const;
    // Posts the request and loads the reply into response. A SOAP fault raises ERemoteException;
    // transport failures and unexpected statuses raise plain exceptions naming namespace/method.
    void ExecuteMethod(const std::string& methodName, const pugi::xml_document& request, pugi::xml_document& response);
    // Loads a reply of the given status into response, raising as ExecuteMethod does; qualified is
    // namespace/method for the messages.
    static void LoadReply(const std::string& qualified, int statusCode, const std::string& statusText,
                          const std::string& body, pugi::xml_document& response);
    // The element that holds a reply's result and out parameters: the body's first child.
    static pugi::xml_node ResponseElement(const pugi::xml_document& response);

    // Runs reader on a loaded reply; a failure that is not one of the suite's own exceptions becomes
    // "Error executing remote method: …" with both documents' texts (each cut to a bounded length).
    template <class F>
    auto ReadResponse(const pugi::xml_document& request, const pugi::xml_document& response, F&& reader)
        -> decltype(reader()) {
        try {
            return reader();
        } catch (const Exception&) {
            throw;
        } catch (const std::exception& e) {
            throw Exception(DiagnosticMessage(e.what(), request, response));
        }
    }
    static std::string DiagnosticMessage(const std::string& failure, const pugi::xml_document& request,
                                         const pugi::xml_document& response);

    // One call of a client method: write adds the inputs to the method element, read takes the
    // result and the out parameters from the response element.
    template <class Write, class Read>
    auto CallMethod(const std::string& methodName, Write&& write, Read&& read) {
        pugi::xml_document request, response;
        write(CreateRequest(methodName, request));
        ExecuteMethod(methodName, request, response);
        return ReadResponse(request, response, [&] { return read(ResponseElement(response)); });
    }

protected:
    std::string FNamespace;
    std::string FSoapAction;
};

// A document's XML text, without indentation.
std::string XmlText(const pugi::xml_node& node);

}  // namespace nc
