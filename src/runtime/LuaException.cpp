#include "runtime/LuaException.h"

#include <cstring>
#include <typeinfo>

#include <cxxabi.h>

bool InFlightIsLuaError() {
    // Lua throws a pointer to its own struct lua_longjmp, a type no header
    // declares; its name is all there is to know it by.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr && std::strstr(type->name(), "lua_longjmp") != nullptr;
}
