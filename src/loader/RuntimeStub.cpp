#include "loader/RuntimeStub.h"

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"
#include "runtime/ModuleCall.h"
#include "zovScript.h"

namespace {

template <typename Function>
Function ExportAs(platform::ExportAddress address) {
    return reinterpret_cast<Function>(address);
}

// The end of a call into module code.  Raised: the error value is on the
// top of L when the caller keeps errors, and was reported otherwise.
CallOutcome Settle(ModuleOutcome outcome) {
    switch (outcome) {
        case ModuleOutcome::Done: return CallOutcome::Done;
        case ModuleOutcome::Raised: return CallOutcome::Raised;
        default: return CallOutcome::Failed;
    }
}

}  // namespace

bool RuntimeStub::Connect(const std::string& path, const std::string& name) {
    name_ = name;
    library_ = std::make_unique<ModuleLibrary>();
    if (!library_->Open(path)) {
        library_.reset();
        ReportFormat("RuntimeStub.Connect:module load failed:%s", path.c_str());
        return false;
    }
    // Looked up first, because a hit skips the protocol exports altogether. For the name "net" the
    // export is "luaopen_net".
    luaOpen_ = ExportAs<lua_CFunction>(library_->GetExport("luaopen_" + name));
    if (luaOpen_ != nullptr) return true;

    struct Wanted {
        const char* name;
        platform::ExportAddress* slot;
    };
    platform::ExportAddress registerHost = nullptr, load = nullptr, unload = nullptr;
    const Wanted wanted[] = {{"zovRegisterHostFuncs", &registerHost},
                             {"zovRegisterModuleFuncs", &registerModuleFuncs_},
                             {"zovLoad", &load},
                             {"zovUnload", &unload}};
    bool complete = true;
    // The search stops at the first missing name, so a single report names it and the later slots
    // stay null.
    for (const Wanted& export_ : wanted) {
        *export_.slot = library_->GetExport(export_.name);
        if (*export_.slot == nullptr) {
            ReportFormat("RuntimeStub.Connect:export function not found:%s", export_.name);
            complete = false;
            break;
        }
    }
    // Pointers already found stay set when the search failed; the loader calls Disconnect on that
    // path too, which nulls them.
    registerHostFuncs_ = ExportAs<zovRegisterHostFuncsFunc>(registerHost);
    load_ = ExportAs<zovLoadFunc>(load);
    unload_ = ExportAs<zovUnloadFunc>(unload);
    if (!complete) library_.reset();
    return complete;
}

// The state entry points run on: the host's, once the runtime has it.
lua_State* RuntimeStub::EntryState() const { return ScriptContext::Instance()->HostState(); }

CallOutcome RuntimeStub::RegisterHostFuncs(const RuntimeHostFuncs* funcs, bool keepError) {
    if (IsPlain()) return CallOutcome::Done;
    hostFuncs_ = funcs;
    errorState_ = EntryState();
    auto entry = [this, funcs] { return registerHostFuncs_(funcs); };
    int32_t result = 0;
    CallOutcome outcome =
        Settle(CallModule(EntryState(), ModuleSite{name_.c_str(), "zovRegisterHostFuncs"}, entry, &result, keepError));
    if (outcome != CallOutcome::Done || result != 0) return outcome;
    ReportFormat("RuntimeStub.RegisterHostFuncs:%s return false", "zovRegisterHostFuncs");
    return CallOutcome::Failed;
}

CallOutcome RuntimeStub::OpenPlain(bool keepError) {
    // The state the host's script library answers now: a host may run its
    // scripts on another state than the one it handed to zovModuleInit.
    lua_State* L = zovGetScriptContext();
    errorState_ = L;
    if (L == nullptr) {
        ErrorReporter::Instance()->Report("RuntimeStub.Load:no Lua state to open the module on.");
        return CallOutcome::Failed;
    }
    // Called as Lua calls a C function; its results are dropped.
    auto open = [L, this] {
        lua_pushcfunction(L, luaOpen_);  // ... open
        lua_call(L, 0, 0);               // ...
        return 1;
    };
    int32_t result = 0;
    std::string entry = "luaopen_" + name_;
    return Settle(CallModule(L, ModuleSite{name_.c_str(), entry.c_str()}, open, &result, keepError));
}

CallOutcome RuntimeStub::Load(bool keepError) {
    if (IsPlain()) return OpenPlain(keepError);
    errorState_ = EntryState();
    auto entry = [this] { return load_(); };
    int32_t result = 0;
    CallOutcome outcome =
        Settle(CallModule(EntryState(), ModuleSite{name_.c_str(), "zovLoad"}, entry, &result, keepError));
    if (outcome != CallOutcome::Done || result != 0) return outcome;
    ReportFormat("RuntimeStub.Load:%s return false", "zovLoad");
    return CallOutcome::Failed;
}

bool RuntimeStub::Unload(bool stateAlive) {
    if (IsPlain()) return true;
    auto entry = [this] { return unload_(); };
    int32_t result = 0;
    // At process end L is null, so CallModule is not handed a state that may be closed. Errors are
    // not kept, as no script waits for the value.
    lua_State* L = stateAlive ? EntryState() : nullptr;
    if (Settle(CallModule(L, ModuleSite{name_.c_str(), "zovUnload"}, entry, &result, false)) != CallOutcome::Done)
        return false;
    if (result != 0) return true;
    ReportFormat("RuntimeStub.Unload:%s return false", "zovUnload");
    return false;
}

void RuntimeStub::Disconnect() {
    // Frees the record, not the mapping: ModuleLibrary has no destructor that unmaps. hostFuncs_
    // is left as it was.
    library_.reset();
    registerHostFuncs_ = nullptr;
    registerModuleFuncs_ = nullptr;
    load_ = nullptr;
    unload_ = nullptr;
    luaOpen_ = nullptr;
}
