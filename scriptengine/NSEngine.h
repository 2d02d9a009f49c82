#pragma once
// The script engine of a process: it owns the registries that wrappers reach (unit, class and event
// wrappers, the object registry, the type objects), files the System unit when it starts and frees
// all of it when it ends, so nothing the engine made outlives it.
//
// Every program that compiles or runs scripts makes one in main (a test program: in a GoogleTest
// environment) before its first script, and ends it after its last script thread is joined.
// Engines nest: one made while another runs is in force until it ends. Made and ended on one
// thread; scripts may use it from any thread in between.
#include "scriptengine/NSWrappers.h"

namespace nc {

class TNSEngine {
public:
    TNSEngine();
    TNSEngine(const TNSEngine&) = delete;
    TNSEngine& operator=(const TNSEngine&) = delete;

private:
    TNSRegistries FRegistries;
};

}  // namespace nc
