/*
 * Tells at shutdown which references are still held once the script's own are set aside.
 * ReportLeaks runs a full collection, subtracts the references of surviving proxies from each live
 * object's count, and reports the rest grouped by class or Lua type, followed by the strings still
 * counted. It needs a live Lua state and is meant to run after the modules are unloaded, as
 * zovModuleShutdown does.
 */
#include "host/LeakReport.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"
#include "platform/Library.h"
#include "runtime/LiveObjects.h"
#include "runtime/LuaObj.h"
#include "runtime/LuaString.h"
#include "runtime/ProtectedCall.h"
#include "userobj/LuaUserObj.h"
#include "userobj/ProxyRegistry.h"

namespace {

const char kPrefix[] = "LeakReport.Shutdown:";

// A Lua C function so that RunProtected can call it and catch an error raised during the
// collection.
int CollectStep(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Proxies that nothing reaches are finalised first: their references are
// the script's, not leaks.  A finaliser's error is reported, not raised.
void CollectGarbage(lua_State* L) {
    if (RunProtected(L, CollectStep, nullptr, 0, 0) == LUA_OK) return;
    char buffer[ErrorReporter::kMessageSize];
    // ErrorText reads the error value at the top of the stack, so the pop has to wait until the
    // report is done.
    ErrorReporter::Instance()->Report(ErrorText(L, -1, buffer));
    lua_pop(L, 1);  // error value
}

// Accepts both kinds of separator: "mods/net.so" gives "net.so", and a path without one comes back
// whole.
std::string FileName(const std::string& path) {
    std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Totals for one group: two objects with 1 and 3 references held give objects 2 and references 4.
struct Held {
    int32_t objects = 0;
    int32_t references = 0;
};

// Reports objects of module classes by (library, class), wrappers of Lua
// values by Lua type; answers how many lines it reported.
int ReportObjects(lua_State* L) {
    std::map<RuntimeObject*, int32_t> proxies = ProxyReferences(L);
    std::map<std::pair<std::string, std::string>, Held> userObjects;
    std::map<std::string, int32_t> wrappers;
    for (RuntimeObject* obj : live_objects::Snapshot()) {
        // An object without a proxy reads as 0 here. A count of 3 with one proxy leaves 2 held; a
        // count of 1 with one proxy leaves 0 and is skipped.
        int32_t held = obj->refCount - proxies[obj];
        if (held <= 0) continue;
        if (obj->binding != nullptr && obj->binding->AsUserObj() != nullptr) {
            std::string library = FileName(platform::LibraryPathOf(obj->rtclass));
            Held& entry = userObjects[{library.empty() ? "(unknown library)" : library, obj->rtclass->className}];
            ++entry.objects;
            entry.references += held;
        } else {
            // Counts the wrapper once, however many references are held on it.
            ++wrappers[lua_typename(L, PushedType(L, obj))];
        }
    }
    for (const auto& [where, held] : userObjects) {
        ReportFormat("%s%s: %d object(s) of class %s alive, %d reference(s) held", kPrefix, where.first.c_str(),
                     held.objects, where.second.c_str(), held.references);
    }
    for (const auto& [type, count] : wrappers)
        ReportFormat("%s%d registry reference(s) to a %s not given back", kPrefix, count, type.c_str());
    return static_cast<int>(userObjects.size() + wrappers.size());
}

int ReportStrings(lua_State* L) {
    int lines = 0;
    for (const auto& [text, count] : LuaString::Counted(L)) {
        ReportFormat("%sstring '%s' still counted %d time(s)", kPrefix, text.c_str(), count);
        ++lines;
    }
    return lines;
}

}  // namespace

// How many references the live proxies hold on each object (one each).
std::map<RuntimeObject*, int32_t> ProxyReferences(lua_State* L) {
    std::map<RuntimeObject*, int32_t> references;
    // Three stack slots: the cache, a key and a value. On failure the map is empty, and
    // ReportObjects then treats every reference as held.
    if (!proxy_registry::Ready() || !lua_checkstack(L, 3) || !proxy_registry::PushCache(L)) return references;
    // ... cache
    lua_pushnil(L);                // ... cache nil
    while (lua_next(L, -2)) {      // ... cache slot proxy
        ProxyBlock* block = TestProxy(L, -1);
        if (block != nullptr && block->object != nullptr) ++references[block->object];
        // Drops the proxy but keeps the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);             // ... cache slot
    }
    lua_pop(L, 1);                 // ...
    return references;
}

// The environment is read once, and only the exact value "1" turns the report on.
bool LeaksRequested() {
    static const bool requested = [] {
        const char* value = std::getenv("ZOV_LEAKS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return requested;
}

void ReportLeaks() {
    lua_State* L = ScriptState();
    // Without a state nothing is printed, not even the line saying there are no leaks.
    if (L == nullptr) return;
    CollectGarbage(L);
    int lines = ReportObjects(L) + ReportStrings(L);
    if (lines == 0) ReportFormat("%sno leaks", kPrefix);
}
