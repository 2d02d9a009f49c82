// The database server: keeps the home's data and serves it on port 8001.
#include "dbserver/MainForm.h"
#include "foundation/ServiceProgram.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
    // Every client connection is a descriptor; the default of 1,024 would run out first.
    nc::RaiseOpenFileLimit();
    return nc::RunServiceProgram<nc::TMainForm>(
        argc, argv, nc::ServiceCommandLine("NCDBServer", "The database server: the home's data in SQLite, web services on port 8001", "NidoraCoreDBServer"));
}
