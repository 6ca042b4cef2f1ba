#pragma once

// Lua built as C++ raises its errors as C++ exceptions.  Inside a catch (...)
// handler: whether the exception in flight is such a Lua error, which must go
// on to Lua's own handler instead of being taken for a module's exception.
bool InFlightIsLuaError();
