// The video server: keeps one video worker running for every camera of the home.
#include "foundation/ServiceProgram.h"
#include "video/videoserver/VideoServerForm.h"

int main(int argc, char** argv) {
    return nc::RunServiceProgram<nc::TVideoServerMainForm>(
        argc, argv, nc::ServiceCommandLine("NCVideoServer", "The video server: one video worker per camera", "NidoraCoreVideoServer"));
}
