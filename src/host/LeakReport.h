#pragma once

#include <cstdint>
#include <map>

#include "zovModule.h"

struct lua_State;

// At zovModuleShutdown with ZOV_LEAKS=1, after every module has unloaded:
// reports through zovDoError, per module library, the objects of its
// classes still alive and the references held on them (a proxy's own does
// not count), then the strings still counted in the string table, and the
// registry references that wrappers of Lua values still hold.  Everything
// left then was taken through the host functions and not given back.
void ReportLeaks();

// Whether the host asked for the report (ZOV_LEAKS=1).
bool LeaksRequested();

// How many references the live proxies hold on each object (one each).
std::map<RuntimeObject*, int32_t> ProxyReferences(lua_State* L);
