#pragma once

#include <cstdint>

struct lua_State;

// Names the module code a call runs, for messages: a class and one of its
// callbacks, or a module and one of its entry points.
struct ModuleSite {
    const char* owner;
    const char* entry;
};

// Done: the module returned, its answer is in *result.  Raised: it left by a
// Lua error.  Failed: it threw a C++ exception, or could not be called.
enum class ModuleOutcome { Done, Raised, Failed };

using ModuleThunk = int32_t (*)(void* context);

// The module code running now (innermost), or null outside module code.
const ModuleSite* CurrentSite();
// Reports a module's stack change in place of the edge's own message when
// it answers true (the checked tables, which know the module).
using StackChangeReporter = bool (*)(const ModuleSite& site, int change);
void SetStackChangeReporter(StackChangeReporter reporter);

// The one way into module code.  Runs `thunk(context)` on L inside a
// protected call of ours, so that a raise the module asks for lands here and
// the working state is L meanwhile and restored on every path; with no state
// (L null) calls it directly, a raise asked for becoming a report.  A module
// that leaves the Lua stack changed is reported and the stack restored; a
// C++ exception is caught and reported.  On Raised the error value is left on
// L's top when `keepError` is set, and otherwise reported and popped.
ModuleOutcome CallIntoModule(lua_State* L, const ModuleSite& site, ModuleThunk thunk, void* context,
                             int32_t* result, bool keepError);

// The same from inside one of our protected steps running on L, whose frames
// hold nothing a raise would skip (the metamethods): no protected call of its
// own, a raise lands on the step's.  Answers the module's answer, or 0 with
// `*threw` set when it threw.
int32_t CallInsideStep(lua_State* L, const ModuleSite& site, ModuleThunk thunk, void* context, bool* threw);

// The same for any callable `f` answering an int32.
template <typename F>
ModuleOutcome CallModule(lua_State* L, const ModuleSite& site, F& f, int32_t* result, bool keepError) {
    ModuleThunk thunk = [](void* context) -> int32_t { return (*static_cast<F*>(context))(); };
    return CallIntoModule(L, site, thunk, &f, result, keepError);
}

template <typename F>
int32_t CallModuleInsideStep(lua_State* L, const ModuleSite& site, F& f, bool* threw) {
    ModuleThunk thunk = [](void* context) -> int32_t { return (*static_cast<F*>(context))(); };
    return CallInsideStep(L, site, thunk, &f, threw);
}
