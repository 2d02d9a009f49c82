// The JavaScript engine itself (Debian's amalgamated source, copied into the build tree), and what its
// heap's host reads of the engine's inner state.
#include "duktape.cpp"

#include "scriptengine/duktape/DukHooks.h"

int nc_duk_creating_error(duk_context* ctx) {
    return ctx && reinterpret_cast<duk_hthread*>(ctx)->heap->creating_error ? 1 : 0;
}
