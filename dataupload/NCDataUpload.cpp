// The data upload program: sends the home's devices, endpoints, settings and access-control
// transactions to the cloud and keeps the cloud's users in the local user list. The database server
// starts it every two minutes, and with -tokenstdin when the home is linked to a cloud account.
#include "dataupload/DataUploadProgram.h"

int main(int argc, char** argv) { return nc::DataUploadProgramMain(argc, argv); }
