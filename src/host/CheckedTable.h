#pragma once

#include <string>

#include "zovModule.h"

// Checked host function tables: the same 27 slots, each validating its
// arguments against what the module may hold before calling the ordinary
// slot, and refusing (one report naming the module, 0 answered, nothing
// changed) what would touch freed or foreign memory.  A module named in
// ZOV_CHECK (comma-separated names, or *) gets one of a small fixed pool:
// C function pointers carry no context, so each table is made of one
// template instance per slot and pool entry.
namespace checked_tables {

constexpr int kPoolSize = 8;

// Whether ZOV_CHECK names the module.
bool Wanted(const std::string& module);
// A table of its own for the module, or null (reported) when the pool is
// used up: a table stays with its module for the whole run.
const RuntimeHostFuncs* Claim(const std::string& module);
// The module's load failed: the table is free again, nothing reported.
void Abandon(const RuntimeHostFuncs* table);
// The module's zovUnload returned: reports what it still holds; its later
// calls are refused.  Not a checked table: nothing happens.
void Unloaded(const RuntimeHostFuncs* table);
// zovModuleShutdown returned.
void ShutDown();
// The thread running the script; the checked calls must come from it.
void NoteScriptThread();

}  // namespace checked_tables
