#pragma once

#include <lua.hpp>

// Runs `step` under lua_pcall with `nargs` values already pushed by the
// caller, with L as the runtime's working stack meanwhile.
// The step sees `context` as a light userdata at index 1 and the
// arguments above it.  On success `nresults` values are left; on failure the
// error value alone is left and the status (non-zero) is returned.
int RunProtected(lua_State* L, lua_CFunction step, void* context, int nargs, int nresults);

// The same in two halves, for callers that push the step before its
// arguments: PushStep, then the arguments, then CallStep.  PushStep needs
// two free slots.
void PushStep(lua_State* L, lua_CFunction step, void* context);
int CallStep(lua_State* L, int nargs, int nresults);

// The context pointer handed to a protected step.
template <typename T>
T* StepContext(lua_State* L) {
    return static_cast<T*>(lua_touserdata(L, 1));
}

// A readable text for an error value: its string, or a note of its type.
// The text is valid while the value stays on the stack; `buffer` (256 bytes)
// holds the note when the value has no text form.
const char* ErrorText(lua_State* L, int index, char* buffer);
