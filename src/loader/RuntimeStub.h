#pragma once

#include <memory>
#include <string>

#include <lua.hpp>

#include "loader/ModuleLibrary.h"
#include "zovModule.h"

// How a call into module code ended.  Raised: the module left it by a Lua
// error.  The error value is then reported, or, when the caller keeps errors
// (the script's require), left on the top of the script state for it to
// raise again.
enum class CallOutcome { Done, Failed, Raised };

// The record of one module library: how it is bound and its entry points.
class RuntimeStub {
public:
    bool Connect(const std::string& path, const std::string& name);
    CallOutcome RegisterHostFuncs(const RuntimeHostFuncs* funcs, bool keepError);
    CallOutcome Load(bool keepError);
    // `stateAlive` false: the script state may be gone (process end), so the
    // module is called without a protected call around it.
    bool Unload(bool stateAlive);
    void Disconnect();

    bool IsPlain() const { return luaOpen_ != nullptr; }
    // The table the module was handed, or null.
    const RuntimeHostFuncs* HostFuncs() const { return hostFuncs_; }
    // The state the last entry point ran on: where a kept error lies.
    lua_State* ErrorState() const { return errorState_; }

private:
    CallOutcome OpenPlain(bool keepError);
    lua_State* EntryState() const;

    std::string name_;
    std::unique_ptr<ModuleLibrary> library_;
    zovRegisterHostFuncsFunc registerHostFuncs_ = nullptr;
    platform::ExportAddress registerModuleFuncs_ = nullptr;
    zovLoadFunc load_ = nullptr;
    zovUnloadFunc unload_ = nullptr;
    lua_CFunction luaOpen_ = nullptr;
    const RuntimeHostFuncs* hostFuncs_ = nullptr;
    lua_State* errorState_ = nullptr;
};
