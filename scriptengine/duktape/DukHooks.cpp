#include "scriptengine/duktape/DukHooks.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

int nc_duk_exec_timeout_check(void* udata) {
    return udata && static_cast<nc::TDukHeapHooks*>(udata)->DukTimedOut() ? 1 : 0;
}

void nc_duk_fatal(void*, const char* msg) {
    // A heap's own fatal handler speaks for its script; this is the engine's last word elsewhere.
    const char* text = msg ? msg : "fatal error";
    std::fprintf(stderr, "Line: 1, Char: 1: %s\r\n", text);
    std::fflush(stderr);
    _exit(1);
}
