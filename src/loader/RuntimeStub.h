#pragma once

#include <memory>
#include <string>

#include <lua.hpp>

#include "loader/ModuleLibrary.h"
#include "zovModule.h"

// The record of one module library: how it is bound and its entry points.
class RuntimeStub {
public:
    // What became of a plain module's open function.
    enum class OpenOutcome { Done, Failed, Raised };

    bool Connect(const std::string& path, const std::string& name);
    bool RegisterHostFuncs(const RuntimeHostFuncs* funcs);
    // For a plain module a Lua error of its open function is kept on the
    // script state's top when `keepError` is set (Raised), else reported.
    bool Load(bool keepError, OpenOutcome* outcome);
    bool Unload(bool stateAlive);
    void Disconnect();

    bool IsPlain() const { return luaOpen_ != nullptr; }

private:
    OpenOutcome OpenPlain(bool keepError);

    std::unique_ptr<ModuleLibrary> library_;
    zovRegisterHostFuncsFunc registerHostFuncs_ = nullptr;
    platform::ExportAddress registerModuleFuncs_ = nullptr;
    zovLoadFunc load_ = nullptr;
    zovUnloadFunc unload_ = nullptr;
    lua_CFunction luaOpen_ = nullptr;
};
