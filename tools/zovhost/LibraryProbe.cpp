#include "LibraryProbe.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "Interpreter.h"
#include "loader/ModuleName.h"
#include "platform/Library.h"
#include "platform/Utf16.h"
#include "userobj/LuaUserObj.h"
#include "zovModule.h"
#include "zovScript.h"

namespace {

const char* const kProtocolExports[] = {"zovRegisterHostFuncs", "zovRegisterModuleFuncs", "zovLoad", "zovUnload"};

// The class name of a proxy's object, or nothing for any other value.  A
// proxy is a userdata of the runtime's block size with the runtime's proxy
// metatable.
int ClassOf(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_rawlen(L, 1) != sizeof(ProxyBlock) || !lua_getmetatable(L, 1))
        return 0;                                 // ... meta
    luaL_getmetatable(L, "__luauserobj_meta__");  // ... meta proxymeta
    bool proxy = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);                                // ...
    if (!proxy) return 0;
    const RuntimeObject* obj = static_cast<ProxyBlock*>(lua_touserdata(L, 1))->object;
    if (obj == nullptr || obj->rtclass == nullptr || obj->rtclass->className == nullptr) return 0;
    lua_pushstring(L, obj->rtclass->className);
    return 1;
}

// Leaves a set of the global names now defined.
const char kSnapshot[] =
    "local names = {}\n"
    "for k in next, _G do names[k] = true end\n"
    "return names\n";

// Prints the globals that are not in the set given, sorted, and the classes
// of the objects among them.
const char kReport[] =
    "local before, classOf = ...\n"
    "local added, classes, seen = {}, {}, {}\n"
    "for k in next, _G do if not before[k] then added[#added + 1] = k end end\n"
    "table.sort(added, function(a, b) return tostring(a) < tostring(b) end)\n"
    "for _, k in ipairs(added) do\n"
    "  local v = rawget(_G, k)\n"
    "  local class = classOf(v)\n"
    "  print('global ' .. tostring(k) .. ': ' .. (class and ('object of class ' .. class) or type(v)))\n"
    "  if class and not seen[class] then seen[class] = true; classes[#classes + 1] = class end\n"
    "end\n"
    "print('classes: ' .. (#classes > 0 and table.concat(classes, ' ') or '(none)'))\n";

// Runs `code` on the `nargs` values on the top, leaving `nresults`.
bool RunCode(lua_State* L, const char* code, std::size_t size, int nargs, int nresults) {
    if (luaL_loadbuffer(L, code, size, "=inspect") != LUA_OK) {
        PrintError(L);
        lua_pop(L, nargs);
        return false;
    }
    lua_insert(L, -1 - nargs);  // ... code args
    return Run(L, nargs, nresults);
}

// The kind of module the mapped library is; false when it is none.
bool ReportKind(platform::LibraryHandle library, const std::string& name) {
    std::string open = "luaopen_" + name;
    if (platform::FindExport(library, open.c_str()) != nullptr) {
        std::printf("kind: plain Lua C module (%s)\n", open.c_str());
        return true;
    }
    bool complete = true;
    std::printf("protocol exports:");
    for (const char* export_ : kProtocolExports) {
        bool present = platform::FindExport(library, export_) != nullptr;
        complete = complete && present;
        std::printf(" %s%s", export_, present ? "" : " (missing)");
    }
    std::printf("\nkind: %s\n", complete ? "protocol module" : "none (no luaopen_ export of its name, and not every protocol export)");
    return complete;
}

}  // namespace

int InspectModule(lua_State* L, const char* path) {
    std::printf("file: %s\n", path);
    std::string name;
    if (!ModuleNameFromPath(path, name)) {
        std::printf("loads: no (the path names no module)\n");
        return 1;
    }
    platform::LibraryHandle library = platform::MapLibrary(platform::Utf8ToUtf16(path, std::strlen(path)));
    if (library == nullptr) {
        std::printf("loads: no\n");
        std::fflush(stdout);
        // zovScript tells the system's reason after the message.
        platform::HandOverFailureReason();
        std::string message = "zovhost: cannot load " + std::string(path);
        zovDoError(message.c_str());
        return 1;
    }
    std::printf("loads: yes\nmodule name: %s\n", name.c_str());
    if (!ReportKind(library, name)) return 1;

    if (!RunCode(L, kSnapshot, sizeof kSnapshot - 1, 0, 1)) return 1;  // ... before
    std::fflush(stdout);  // the module's own output comes in order
    bool loaded = zovModuleRequire(path) != 0;
    std::fflush(stdout);
    std::printf("load: %s\n", loaded ? "done" : "failed");
    if (!loaded) {
        lua_pop(L, 1);  // ...
        return 1;
    }
    lua_pushcfunction(L, ClassOf);  // ... before classOf
    return RunCode(L, kReport, sizeof kReport - 1, 2, 0) ? 0 : 1;
}
