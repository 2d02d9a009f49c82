// The script host: runs one user script file against the home's object model. The database server
// starts it with the script's path and an output file.
#include "scripthost/ScriptHost.h"

int main(int argc, char** argv) { return nc::ScriptHostProgramMain(argc, argv); }
