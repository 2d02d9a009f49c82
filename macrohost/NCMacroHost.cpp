// The macro host: runs one macro of the home step by step. The database server starts it with the
// macro's ID and an output file.
#include "macrohost/MacroHost.h"

int main(int argc, char** argv) { return nc::MacroHostProgramMain(argc, argv); }
