#pragma once

#include <cstdint>

#include <lua.hpp>

#include "host/ScriptContext.h"
#include "zovModule.h"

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

// The runtime took a result Variant that a class callback of `cls` wrote:
// the reference or string count in it is the runtime's now.  The checked
// tables follow the handover out of the module's record with this.
using ResultTaker = void (*)(const RuntimeClass* cls, const Variant* result);
void SetResultTaker(ResultTaker taker);
extern ResultTaker resultTaker;
inline void TookClassResult(const RuntimeClass* cls, const Variant* result) {
    if (resultTaker != nullptr) resultTaker(cls, result);
}

// The one way into module code.  Runs `thunk(context)` on L inside a
// protected call of ours, so that a raise the module asks for lands here and
// the working state is L meanwhile and restored on every path; with no state
// (L null) calls it directly, a raise asked for becoming a report.  A module
// that leaves the Lua stack changed is reported and the stack restored; a
// C++ exception is caught and reported.  On Raised the error value is left on
// L's top when `keepError` is set, and otherwise reported and popped.
ModuleOutcome CallIntoModule(lua_State* L, const ModuleSite& site, ModuleThunk thunk, void* context,
                             int32_t* result, bool keepError);

// The same for any callable `f` answering an int32.
template <typename F>
ModuleOutcome CallModule(lua_State* L, const ModuleSite& site, F& f, int32_t* result, bool keepError) {
    ModuleThunk thunk = [](void* context) -> int32_t { return (*static_cast<F*>(context))(); };
    return CallIntoModule(L, site, thunk, &f, result, keepError);
}

// What CallModuleInsideStep does off its fast path: reporting a C++
// exception the module threw (called from inside the handler; a Lua error
// in flight, with Lua built as C++, is thrown on), and undoing a stack
// change.
void ReportModuleException(const ModuleSite& site);
void RestoreModuleStacks(lua_State* L, int top, lua_State* host, int hostTop, const ModuleSite& site);

// The same from inside one of our protected steps running on L, or a
// metamethod whose frames hold nothing a raise would skip: no protected call
// of its own, a raise lands on the step's (or the metamethod's holding).
// Answers the module's answer, or 0 with `*threw` set when it threw.
// Inline, so that the callback is called straight from the metamethod: this
// runs for every callback a script's access makes.
// `top` is L's height now, when the caller knows it.
template <typename F>
int32_t CallModuleAtTop(lua_State* L, int top, const ModuleSite& site, F& f, bool* threw) {
    ScriptContext* script = ScriptContext::Instance();
    lua_State* host = script->HostState();
    int hostTop = host && host != L ? lua_gettop(host) : 0;
    const ModuleSite* outer = script->Site();
    script->SetSite(&site);
    int32_t result = 0;
    try {
        result = f();
    } catch (...) {
        script->SetSite(outer);
        ReportModuleException(site);
        *threw = true;
        result = 0;
    }
    script->SetSite(outer);
    if (lua_gettop(L) != top || (host && host != L && lua_gettop(host) != hostTop))
        RestoreModuleStacks(L, top, host, hostTop, site);
    return result;
}

template <typename F>
int32_t CallModuleInsideStep(lua_State* L, const ModuleSite& site, F& f, bool* threw) {
    return CallModuleAtTop(L, lua_gettop(L), site, f, threw);
}
