// The device control server: drives the home's devices and offers them as control packets on
// TCP port 9000.
#include "controlserver/MainForm.h"
#include "foundation/ServiceProgram.h"

int main(int argc, char** argv) {
    return nc::RunServiceProgram<nc::TControlMainForm>(
        argc, argv, nc::ServiceCommandLine("NCServer", "The device control server: ZigBee, IP and Shelly devices, control packets on port 9000", "NidoraCoreControlServer"),
        nc::TControlMainForm::UnitGroups);
}
