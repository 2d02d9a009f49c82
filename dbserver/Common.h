#pragma once
// What the database server's units share: its own log line, the restart of the device control
// server and the template of a new plan.
#include <string>

namespace nc {

struct DB_Plan;

// Writes "DBServer: " and the text to the daily log (which desktop mode echoes on the terminal).
void DBServerLog(const std::string& text);

// After a setting of the device control server (change: what, "Interface watchdog on") was stored:
// asks the service manager to restart that server and returns without waiting for it (the
// service's user may, by the polkit rule install writes). Logs one line of what happened: the
// restart queued, or not needed because the server runs without its unit (restarted by hand
// then). When systemctl cannot queue the restart, logs why and raises Exception saying the
// setting was stored.
void RestartControlServer(const std::string& change);

// A plan with every field at its default: the template the schema upgrade copies for the default plan.
const DB_Plan& GetEmptyRecord();

}  // namespace nc
