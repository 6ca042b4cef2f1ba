#include "loader/RuntimeLoader.h"

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "loader/ModuleName.h"
#include "runtime/RuntimeHost.h"
#include "zovScript.h"

RuntimeLoader* RuntimeLoader::Instance() {
    static RuntimeLoader instance;
    return &instance;
}

RuntimeLoader::~RuntimeLoader() {
    // At process end the state may be closed already: call the modules
    // without touching it.
    UnloadModules(false);
}

bool RuntimeLoader::Init(const std::string& dir, lua_State* state) {
    moduleDir_ = dir;
    if (!moduleDir_.empty() && moduleDir_.back() != '/' && moduleDir_.back() != '\\') moduleDir_ += '/';
    requireHook_ = std::make_unique<RequireHook>(state);
    return true;
}

bool RuntimeLoader::RequireByName(const std::string& name) { return LoadByC(moduleDir_ + name + ".dll"); }

bool RuntimeLoader::RequireByName(const std::string& name, lua_State* caller) {
    return Load(moduleDir_ + name + ".dll", caller);
}

bool RuntimeLoader::LoadByC(const std::string& path) { return Load(path, nullptr); }

bool RuntimeLoader::TakeOpenError() {
    bool pending = openErrorPending_;
    openErrorPending_ = false;
    return pending;
}

bool RuntimeLoader::Load(const std::string& path, lua_State* caller) {
    std::string name;
    if (!GetModuleName(path, name)) {
        ReportFormat("RuntimeLoader.LoadByC:module load failed:%s", path.c_str());
        return false;
    }
    if (IsLoaded(name)) return true;

    auto stub = std::make_unique<RuntimeStub>();
    RuntimeStub::OpenOutcome outcome = RuntimeStub::OpenOutcome::Done;
    bool ok = stub->Connect(path, name) && stub->RegisterHostFuncs(RuntimeHost::Instance()) &&
              stub->Load(caller != nullptr, &outcome);
    if (!ok) {
        stub->Disconnect();
        if (outcome == RuntimeStub::OpenOutcome::Raised) {
            lua_State* L = zovGetScriptContext();
            if (L != caller) lua_xmove(L, caller, 1);  // error value to the caller's stack
            openErrorPending_ = true;
        }
        return false;
    }
    AddModule(name, std::move(stub));
    return true;
}

bool RuntimeLoader::UnloadAll() {
    UnloadModules(true);
    return true;
}

void RuntimeLoader::UnloadModules(bool stateAlive) {
    // Taken out first, so a module that loads another while it unloads does
    // not change the map under the walk.  std::map orders std::string keys by
    // unsigned bytes: B, a, ab, b.
    auto modules = std::move(modules_);
    modules_.clear();
    for (auto& [name, stub] : modules) {
        stub->Unload(stateAlive);
        stub->Disconnect();
        stub.reset();
    }
}

bool RuntimeLoader::GetModuleName(const std::string& path, std::string& name) {
    return ModuleNameFromPath(path, name);
}

bool RuntimeLoader::IsLoaded(const std::string& name) const { return modules_.count(name) != 0; }

void RuntimeLoader::AddModule(const std::string& name, std::unique_ptr<RuntimeStub> stub) {
    modules_[name] = std::move(stub);
}
