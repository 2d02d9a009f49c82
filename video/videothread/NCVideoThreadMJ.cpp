// The video worker of one camera: NCVideoThreadMJ <EndpointID>. Started by the video server.
#include "video/videothread/MainFormMJ.h"
#include "video/videothread/VideoWorkerProgram.h"

int main(int argc, char** argv) { return nc::RunVideoWorker<nc::TMainForm>(argc, argv); }
