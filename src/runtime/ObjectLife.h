#pragma once

#include "zovModule.h"

struct lua_State;

// The counting of runtime objects.  Releasing the last reference destroys
// the object: its class's destruct runs through the module edge on L, then
// the binding and the record are freed.  Both report a refused call.
bool RetainObject(RuntimeObject* obj);
bool ReleaseObject(lua_State* L, RuntimeObject* obj);
// Frees the binding and the record of an object whose last reference went
// (a dead record its proxies kept, once the last of them lets go).
void FreeObjectRecord(RuntimeObject* obj);
