#pragma once
// What the JavaScript engine asks of a heap's host while a script runs. A heap is created with a
// pointer to one of these as its user data; the engine asks DukTimedOut every few hundred thousand
// instructions and, once it answers true, raises an error at every instruction until the script has
// left the engine. Called on the heap's thread; DukTimedOut must not call the engine.
#include "duktape.h"

// Whether the engine is building an error object on the heap of ctx (it then raises a fixed
// "error in error handling" in its place when an allocation fails).
int nc_duk_creating_error(duk_context* ctx);

namespace nc {

class TDukHeapHooks {
public:
    virtual bool DukTimedOut() noexcept = 0;

protected:
    ~TDukHeapHooks() = default;
};

}  // namespace nc
