#include "loader/RuntimeLoader.h"

#include <lua.hpp>

#include "host/CheckedTable.h"
#include "host/ErrorReporter.h"
#include "runtime/ProtectedCall.h"
#include "host/ScriptContext.h"
#include "loader/ModuleName.h"
#include "runtime/LuaString.h"

RuntimeLoader* RuntimeLoader::Instance() {
    static RuntimeLoader instance;
    return &instance;
}

RuntimeLoader::~RuntimeLoader() {
    // At process end the state may be closed already: the modules are called
    // without it, and the host functions they call find no state to touch.
    if (modules_.empty()) return;
    ScriptContext::Instance()->SetState(nullptr);
    UnloadModules(false);
    // What the modules could not give back to a state that is gone.
    LuaString::FreeAllCells();
}

bool RuntimeLoader::Init(const std::string& dir, lua_State* state) {
    moduleDir_ = dir;
    if (!moduleDir_.empty() && moduleDir_.back() != '/' && moduleDir_.back() != '\\') moduleDir_ += '/';
    RequireHandler handler{
        [](const char* name, lua_State* caller) { return Instance()->RequireByName(name, caller); },
        [] { return Instance()->TakeModuleError(); }};
    requireHook_ = std::make_unique<RequireHook>(state, handler);
    return true;
}

// A script names modules inside the module directory only; the host's own
// full paths (zovModuleRequire) are its business.
static bool Refused(const std::string& name) {
    if (NameStaysInDirectory(name)) return false;
    ReportFormat("RuntimeLoader.RequireByName:module name leaves the module directory:%s", name.c_str());
    return true;
}

bool RuntimeLoader::RequireByName(const std::string& name) {
    return !Refused(name) && LoadByC(moduleDir_ + name + ".dll");
}

bool RuntimeLoader::RequireByName(const std::string& name, lua_State* caller) {
    return !Refused(name) && Load(moduleDir_ + name + ".dll", caller);
}

bool RuntimeLoader::LoadByC(const std::string& path) { return Load(path, nullptr); }

bool RuntimeLoader::TakeModuleError() {
    bool pending = moduleErrorPending_;
    moduleErrorPending_ = false;
    return pending;
}

// Whether two states share one Lua universe (a thread and its main state),
// so that a value can move between them.
static bool SameUniverse(lua_State* a, lua_State* b) {
    if (a == b) return true;
    lua_pushvalue(a, LUA_REGISTRYINDEX);  // a: ... registry
    lua_pushvalue(b, LUA_REGISTRYINDEX);  // b: ... registry
    bool same = lua_topointer(a, -1) == lua_topointer(b, -1);
    lua_pop(a, 1);
    lua_pop(b, 1);
    return same;
}

bool RuntimeLoader::Load(const std::string& path, lua_State* caller) {
    std::string name;
    if (!GetModuleName(path, name)) {
        ReportFormat("RuntimeLoader.LoadByC:module load failed:%s", path.c_str());
        return false;
    }
    if (IsLoaded(name)) return true;

    // Under the script's require a module's Lua error goes back to the
    // script, as it would had the module been called from Lua directly.
    bool keepError = caller != nullptr;
    auto stub = std::make_unique<RuntimeStub>();
    CallOutcome outcome = stub->Connect(path, name) ? CallOutcome::Done : CallOutcome::Failed;
    if (outcome == CallOutcome::Done) outcome = stub->RegisterHostFuncs(TableFor(name, *stub), keepError);
    if (outcome == CallOutcome::Done) outcome = stub->Load(keepError);
    if (outcome == CallOutcome::Done) {
        AddModule(name, std::move(stub));
        return true;
    }
    checked_tables::Abandon(stub->HostFuncs());
    stub->Disconnect();
    if (outcome == CallOutcome::Raised && keepError) KeepErrorFor(stub->ErrorState(), caller);
    return false;
}

// A module ZOV_CHECK names gets a checked table of its own while there is one.
const RuntimeHostFuncs* RuntimeLoader::TableFor(const std::string& name, const RuntimeStub& stub) const {
    if (stub.IsPlain() || !checked_tables::Wanted(name)) return hostTable_;
    const RuntimeHostFuncs* checked = checked_tables::Claim(name);
    return checked ? checked : hostTable_;
}

void RuntimeLoader::KeepErrorFor(lua_State* L, lua_State* caller) {
    // L: ... error
    if (SameUniverse(L, caller)) {
        if (L != caller) lua_xmove(L, caller, 1);
    } else {
        // A state of another universe cannot take the value itself.
        char buffer[ErrorReporter::kMessageSize];
        lua_pushstring(caller, ErrorText(L, -1, buffer));  // caller: ... message
        lua_pop(L, 1);                                      // L: ...
    }
    moduleErrorPending_ = true;
}

bool RuntimeLoader::UnloadAll() {
    UnloadModules(true);
    return true;
}

void RuntimeLoader::UnloadModules(bool stateAlive) {
    // A shutdown asked for from inside a zovUnload: the walk below goes on.
    if (unloading_) return;
    unloading_ = true;
    // In name order, every module counted as loaded until the map is emptied
    // at the end; a module that loads another while it unloads adds to the
    // map, which keeps the walk's place.  std::map orders std::string keys
    // by unsigned bytes: B, a, ab, b.
    for (auto& [name, stub] : modules_) {
        if (!stub) continue;
        stub->Unload(stateAlive);
        checked_tables::Unloaded(stub->HostFuncs());
        stub->Disconnect();
        stub.reset();
    }
    modules_.clear();
    unloading_ = false;
}

bool RuntimeLoader::GetModuleName(const std::string& path, std::string& name) {
    return ModuleNameFromPath(path, name);
}

bool RuntimeLoader::IsLoaded(const std::string& name) const { return modules_.count(name) != 0; }

void RuntimeLoader::AddModule(const std::string& name, std::unique_ptr<RuntimeStub> stub) {
    modules_[name] = std::move(stub);
}
