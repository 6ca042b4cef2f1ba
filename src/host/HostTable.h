#pragma once

#include "zovModule.h"

// The host function table handed to every protocol module: the one record,
// filled on first use; its address never changes.
const RuntimeHostFuncs* HostTable();
