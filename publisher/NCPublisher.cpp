// The publisher: keeps a pool of connections to the cloud's tunnel server and relays the requests
// that arrive through them to the database server's web services and the local web server.
#include "foundation/ServiceProgram.h"
#include "publisher/PublisherMainForm.h"

int main(int argc, char** argv) {
    return nc::RunServiceProgram<nc::TPublisherMainForm>(
        argc, argv, nc::ServiceCommandLine("NCPublisher", "The publisher: relays requests from the cloud tunnel to ports 8001 and 26334", "NidoraCorePublisherServer"));
}
