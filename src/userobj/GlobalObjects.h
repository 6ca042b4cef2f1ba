#pragma once

#include "zovModule.h"

struct lua_State;

// Runtime objects published to scripts under global names.
namespace GlobalObjects {

int32_t RegisterGlobalObject(lua_State* L, StringId name, RuntimeObject* obj);
int32_t UnregisterGlobalObject(lua_State* L, StringId name, RuntimeObject* owner);

}  // namespace GlobalObjects
