#pragma once

#include <map>
#include <memory>
#include <string>

#include "loader/RequireHook.h"
#include "loader/RuntimeStub.h"

struct lua_State;

// Loads module libraries, binds them and keeps one record per module name.
class RuntimeLoader {
public:
    static RuntimeLoader* Instance();
    ~RuntimeLoader();

    bool Init(const std::string& dir, lua_State* state);
    // The table every protocol module is handed.
    void SetHostTable(const RuntimeHostFuncs* funcs) { hostTable_ = funcs; }
    bool LoadByC(const std::string& path);
    bool RequireByName(const std::string& name);
    bool UnloadAll();

    static bool GetModuleName(const std::string& path, std::string& name);
    bool IsLoaded(const std::string& name) const;
    void AddModule(const std::string& name, std::unique_ptr<RuntimeStub> stub);

    // For the script's require: a Lua error raised by the module's code
    // stays on the script state's top and is moved to `caller` for the raise.
    bool RequireByName(const std::string& name, lua_State* caller);
    // True once after a load that left a module's error on the caller's top.
    bool TakeModuleError();

private:
    RuntimeLoader() = default;
    bool Load(const std::string& path, lua_State* caller);
    void UnloadModules(bool stateAlive);
    void KeepErrorFor(lua_State* L, lua_State* caller);
    const RuntimeHostFuncs* TableFor(const std::string& name, const RuntimeStub& stub) const;

    std::unique_ptr<RequireHook> requireHook_;
    std::string moduleDir_;
    std::map<std::string, std::unique_ptr<RuntimeStub>> modules_;
    bool unloading_ = false;
    bool moduleErrorPending_ = false;
    const RuntimeHostFuncs* hostTable_ = nullptr;
};
