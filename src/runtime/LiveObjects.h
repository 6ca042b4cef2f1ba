#pragma once

#include <vector>

#include "zovModule.h"

// Every runtime object now alive, for the leak report at shutdown.  Kept
// only when ZOV_LEAKS=1 was set when the first object was made, so that a
// normal run pays one test per object and nothing else.
namespace live_objects {

bool Enabled();
void Add(RuntimeObject* obj);
void Remove(RuntimeObject* obj);
// The live objects in the order they were made.
std::vector<RuntimeObject*> Snapshot();

}  // namespace live_objects
