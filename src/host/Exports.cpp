// The three functions a host drives the runtime with.
#include <string>

#include "host/CheckedTable.h"
#include "host/ErrorReporter.h"
#include "host/LeakReport.h"
#include "host/ScriptContext.h"
#include "loader/RuntimeLoader.h"
#include "runtime/LiveObjects.h"
#include "runtime/LuaObj.h"
#include "runtime/LuaString.h"
#include "host/HostTable.h"
#include "userobj/LuaUserObj.h"
#include "userobj/ProxyRegistry.h"
#include "zovModule.h"
#include "zovScript.h"

extern "C" {

// Answers 1 on each path, failures included, so a host learns of a failed start only from the
// report. The host table goes to the loader before any check, so the loader has it even when the
// directory is refused.
ZOV_EXPORT int32_t zovModuleInit(const char* dir) {
    try {
        RuntimeLoader::Instance()->SetHostTable(HostTable());
        if (dir == nullptr) {
            ErrorReporter::Instance()->Report("zovModuleInit:module directory is null.");
            return 1;
        }
        // Stored before the null check on purpose of order: a null state replaces an earlier one,
        // and slots that need Lua then refuse with "no Lua state."
        ScriptContext::Instance()->SetState(zovGetScriptContext());
        lua_State* state = zovGetScriptContext();
        if (state == nullptr) {
            ErrorReporter::Instance()->Report("zovModuleInit:the host has no Lua state.");
            return 1;
        }
        live_objects::EnableFromEnvironment();
        checked_tables::NoteScriptThread();
        LuaObj::PrepareState(state);
        LuaString::NoticeState(state);
        proxy_registry::NoticeState(state);
        // Lifts the refusal that zovModuleShutdown switches on, so a host can shut down and start
        // again; it comes before Init, which may load modules.
        LuaUserObj::RefuseNewProxies(false);
        RuntimeLoader::Instance()->Init(dir, state);
    } catch (...) {
        ErrorReporter::Instance()->Report("zovModuleInit:out of memory.");
    }
    return 1;
}

// Hands over the host table itself, so the loader has one even if zovModuleInit has not run.
// Answers 1 only when LoadByC succeeds; a null path or an exception is reported and answers 0.
ZOV_EXPORT int32_t zovModuleRequire(const char* path) {
    try {
        RuntimeLoader::Instance()->SetHostTable(HostTable());
        if (path == nullptr) {
            ErrorReporter::Instance()->Report("zovModuleRequire:module path is null.");
            return 0;
        }
        return RuntimeLoader::Instance()->LoadByC(path) ? 1 : 0;
    } catch (...) {
        ErrorReporter::Instance()->Report("zovModuleRequire:out of memory.");
        return 0;
    }
}

ZOV_EXPORT int32_t zovModuleShutdown(void) {
    try {
        ErrorReporter::Instance();
        // While the modules are still there to destruct their objects.
        LuaUserObj::ReclaimDroppedProxies(ScriptContext::Instance()->HostState());
        // The leak report must follow this, or objects the modules give back while unloading would
        // count as leaks.
        RuntimeLoader::Instance()->UnloadAll();
        LuaUserObj::RefuseNewProxies(true);
        if (LeaksRequested()) ReportLeaks();
        checked_tables::ShutDown();
    } catch (...) {
        ErrorReporter::Instance()->Report("zovModuleShutdown:out of memory.");
    }
    return 1;
}

}  // extern "C"
