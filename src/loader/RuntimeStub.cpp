#include "loader/RuntimeStub.h"

#include "host/ErrorReporter.h"
#include "runtime/ProtectedCall.h"
#include "zovScript.h"

namespace {

template <typename Function>
Function ExportAs(platform::ExportAddress address) {
    return reinterpret_cast<Function>(address);
}

// A module entry point that takes nothing and answers an int32.
using EntryPoint = int32_t (*)();

// One call of a protocol entry point: zovRegisterHostFuncs takes the host
// table, the others take nothing.
struct EntryCall {
    EntryPoint entry;
    zovRegisterHostFuncsFunc registerHostFuncs;
    const RuntimeHostFuncs* funcs;
    int32_t result;

    int32_t Run() const { return registerHostFuncs ? registerHostFuncs(funcs) : entry(); }
};

int CallEntryStep(lua_State* L) {
    auto* call = StepContext<EntryCall>(L);
    call->result = call->Run();
    return 0;
}

// The end of a protected call into module code, with its error value on the
// top of L when the status is not LUA_OK.
CallOutcome Settle(lua_State* L, int status, bool keepError) {
    if (status == LUA_OK) return CallOutcome::Done;
    if (!keepError) {
        char buffer[ErrorReporter::kMessageSize];
        ErrorReporter::Instance()->Report(ErrorText(L, -1, buffer));
        lua_pop(L, 1);  // error value
    }
    return CallOutcome::Raised;
}

// Runs a protocol entry point so that a Lua error it raises (ReportError with
// its flag set) lands here instead of crossing the loader's frames.
CallOutcome CallEntry(EntryCall& call, bool stateAlive, bool keepError) {
    lua_State* L = stateAlive ? zovGetScriptContext() : nullptr;
    if (L == nullptr) {
        call.result = call.Run();
        return CallOutcome::Done;
    }
    return Settle(L, RunProtected(L, CallEntryStep, &call, 0, 0), keepError);
}

}  // namespace

bool RuntimeStub::Connect(const std::string& path, const std::string& name) {
    library_ = std::make_unique<ModuleLibrary>();
    if (!library_->Open(path)) {
        library_.reset();
        ReportFormat("RuntimeStub.Connect:module load failed:%s", path.c_str());
        return false;
    }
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
    for (const Wanted& export_ : wanted) {
        *export_.slot = library_->GetExport(export_.name);
        if (*export_.slot == nullptr) {
            ReportFormat("RuntimeStub.Connect:export function not found:%s", export_.name);
            complete = false;
            break;
        }
    }
    registerHostFuncs_ = ExportAs<zovRegisterHostFuncsFunc>(registerHost);
    load_ = ExportAs<zovLoadFunc>(load);
    unload_ = ExportAs<zovUnloadFunc>(unload);
    if (!complete) library_.reset();
    return complete;
}

CallOutcome RuntimeStub::RegisterHostFuncs(const RuntimeHostFuncs* funcs, bool keepError) {
    if (IsPlain()) return CallOutcome::Done;
    EntryCall call{nullptr, registerHostFuncs_, funcs, 0};
    CallOutcome outcome = CallEntry(call, true, keepError);
    if (outcome != CallOutcome::Done || call.result != 0) return outcome;
    ReportFormat("RuntimeStub.RegisterHostFuncs:%s return false", "zovRegisterHostFuncs");
    return CallOutcome::Failed;
}

CallOutcome RuntimeStub::OpenPlain(bool keepError) {
    lua_State* L = zovGetScriptContext();
    if (L == nullptr) {
        ErrorReporter::Instance()->Report("RuntimeStub.Load:no Lua state to open the module on.");
        return CallOutcome::Failed;
    }
    if (!lua_checkstack(L, 2)) {
        ErrorReporter::Instance()->Report("RuntimeStub.Load:not enough Lua stack space.");
        return CallOutcome::Failed;
    }
    lua_pushcfunction(L, luaOpen_);  // ... open
    return Settle(L, lua_pcall(L, 0, 0, 0), keepError);  // results dropped
}

CallOutcome RuntimeStub::Load(bool keepError) {
    if (IsPlain()) return OpenPlain(keepError);
    EntryCall call{load_, nullptr, nullptr, 0};
    CallOutcome outcome = CallEntry(call, true, keepError);
    if (outcome != CallOutcome::Done || call.result != 0) return outcome;
    ReportFormat("RuntimeStub.Load:%s return false", "zovLoad");
    return CallOutcome::Failed;
}

bool RuntimeStub::Unload(bool stateAlive) {
    if (IsPlain()) return true;
    EntryCall call{unload_, nullptr, nullptr, 0};
    if (CallEntry(call, stateAlive, false) != CallOutcome::Done) return false;
    if (call.result != 0) return true;
    ReportFormat("RuntimeStub.Unload:%s return false", "zovUnload");
    return false;
}

void RuntimeStub::Disconnect() {
    library_.reset();
    registerHostFuncs_ = nullptr;
    registerModuleFuncs_ = nullptr;
    load_ = nullptr;
    unload_ = nullptr;
    luaOpen_ = nullptr;
}
