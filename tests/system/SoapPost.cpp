// Posts SOAP envelopes one after the other with the suite's bare HTTP client, the reference of the
// upload benchmark (bench/dataupload_load.py). Reads lines "<SOAPAction>\t<Base64 of the envelope>"
// from standard input, posts each to the URL of its argument (TLS checked against NC_CA_FILE) and
// fails at the first reply that is not 200.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/HTTPClient.h"
#include "platform/Base64.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: nc_soappost URL < envelopes\n";
        return 1;
    }
    struct TEnvelope {
        std::string action, body;
    };
    std::vector<TEnvelope> envelopes;
    std::string line;
    while (std::getline(std::cin, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::vector<uint8_t> body = nc::Base64Decode(std::string_view(line).substr(tab + 1));
        envelopes.push_back({line.substr(0, tab), std::string(body.begin(), body.end())});
    }
    nc::THTTPClient client(nc::TListeners::OwnAccount());
    client.PostContentType = "text/xml; charset=\"utf-8\"";
    try {
        for (const TEnvelope& e : envelopes) {
            int status = 0;
            std::string text;
            client.Post(argv[1], {"SOAPAction: " + e.action}, e.body, status, text);
            if (status != 200) {
                std::cerr << "status " << status << " " << text << "\n";
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << envelopes.size() << " posted\n";
    return 0;
}
