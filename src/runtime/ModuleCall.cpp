#include "runtime/ModuleCall.h"

#include <exception>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"
#include "runtime/LuaException.h"
#include "runtime/ProtectedCall.h"

namespace {

// Plain data: the step holding it may be left by the module's raise.
struct EdgeCall {
    const ModuleSite* site;
    ModuleThunk thunk;
    void* context;
    int32_t result;
    bool threw;
};

const char* OwnerOf(const ModuleSite& site) { return site.owner ? site.owner : "(unnamed)"; }

StackChangeReporter stackChangeReporter = nullptr;

// A module called with no Lua state: no stack to check.  Its frame holds
// nothing that a raise passing through it would skip.
// A raise leaving the module skips the site's restore here; the Leave of
// the protected call or metamethod it lands on puts it back.
void RunCatching(EdgeCall* call) {
    ScriptContext* script = ScriptContext::Instance();
    const ModuleSite* outer = script->Site();
    script->SetSite(call->site);
    try {
        call->result = call->thunk(call->context);
    } catch (...) {
        script->SetSite(outer);
        ReportModuleException(*call->site);  // throws a Lua error on
        call->threw = true;
    }
    script->SetSite(outer);
}

// A module that pushed or popped on a stack it does not own: said and undone.
void RestoreTop(lua_State* L, int top, const ModuleSite& site) {
    int now = lua_gettop(L);
    if (now == top) return;
    if (stackChangeReporter == nullptr || !stackChangeReporter(site, now - top))
        ReportFormat("ModuleCall:%s.%s changed the Lua stack by %d; restored.", OwnerOf(site), site.entry, now - top);
    lua_settop(L, top);
}

// Runs the module with the stacks' balance checked: L's, and the host
// state's when the module may have reached that one instead.
void RunChecked(lua_State* L, EdgeCall* call) {
    auto run = [call] { return call->thunk(call->context); };
    call->result = CallModuleInsideStep(L, *call->site, run, &call->threw);
}

}  // namespace

void ReportModuleException(const ModuleSite& site) {
    try {
        throw;
    } catch (const std::exception& e) {
        ReportFormat("ModuleCall:%s.%s threw a C++ exception:%s", OwnerOf(site), site.entry, e.what());
    } catch (...) {
        if (InFlightIsLuaError()) throw;  // a raise the module asked for
        ReportFormat("ModuleCall:%s.%s threw a C++ exception.", OwnerOf(site), site.entry);
    }
}

void RestoreModuleStacks(lua_State* L, int top, lua_State* host, int hostTop, const ModuleSite& site) {
    RestoreTop(L, top, site);
    if (host && host != L) RestoreTop(host, hostTop, site);
}

namespace {

int EdgeStep(lua_State* L) {  // context
    RunChecked(L, StepContext<EdgeCall>(L));
    return 0;
}

ModuleOutcome CallDirectly(EdgeCall* call, int32_t* result) {
    ScriptContext* script = ScriptContext::Instance();
    ScriptContext::Saved saved = script->EnterUnprotected();
    RunCatching(call);
    script->Leave(saved);
    if (call->threw) return ModuleOutcome::Failed;
    *result = call->result;
    return ModuleOutcome::Done;
}

}  // namespace

const ModuleSite* CurrentSite() { return ScriptContext::Instance()->Site(); }

void SetStackChangeReporter(StackChangeReporter reporter) { stackChangeReporter = reporter; }

ResultTaker resultTaker = nullptr;

void SetResultTaker(ResultTaker taker) { resultTaker = taker; }

ModuleOutcome CallIntoModule(lua_State* L, const ModuleSite& site, ModuleThunk thunk, void* context,
                             int32_t* result, bool keepError) {
    EdgeCall call{&site, thunk, context, 0, false};
    if (L == nullptr) return CallDirectly(&call, result);
    if (!lua_checkstack(L, 4)) {
        ReportFormat("ModuleCall:%s.%s:not enough Lua stack space.", OwnerOf(site), site.entry);
        return ModuleOutcome::Failed;
    }
    if (RunProtected(L, EdgeStep, &call, 0, 0) != LUA_OK) {
        if (!keepError) {
            char buffer[ErrorReporter::kMessageSize];
            ErrorReporter::Instance()->Report(ErrorText(L, -1, buffer));
            lua_pop(L, 1);  // error value
        }
        return ModuleOutcome::Raised;
    }
    if (call.threw) return ModuleOutcome::Failed;
    *result = call.result;
    return ModuleOutcome::Done;
}
