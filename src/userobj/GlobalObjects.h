#pragma once

#include "zovModule.h"

// Runtime objects published to scripts under global names.
namespace GlobalObjects {

int32_t RegisterGlobalObject(StringId name, RuntimeObject* obj);
int32_t UnregisterGlobalObject(StringId name, RuntimeObject* owner);

}  // namespace GlobalObjects
