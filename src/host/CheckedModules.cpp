#include "host/CheckedModules.h"

#include <cstring>
#include <vector>

#include <lua.hpp>

#include "host/CheckedTable.h"
#include "host/ErrorReporter.h"
#include "host/LeakReport.h"
#include "host/ScriptContext.h"
#include "runtime/LiveObjects.h"
#include "runtime/LuaObj.h"
#include "runtime/LuaString.h"
#include "runtime/ModuleCall.h"

void CheckedModule::Reset(const std::string& module, int loadNumber) {
    name = module;
    load = loadNumber;
    phase = Phase::Loaded;
    held.clear();
    strings.clear();
    deleted.clear();
    classNames.clear();
    complete = true;
}

namespace {

// Never destroyed, like the live-object record: a host may unload its
// modules from a destructor of its own statics.
CheckedModule* const entries = new CheckedModule[checked_tables::kPoolSize];

// zovLoad and luaopen_counter are entry points; getProperty is a class callback.
bool IsModuleEntry(const char* entry) {
    return std::strncmp(entry, "zov", 3) == 0 || std::strncmp(entry, "luaopen_", 8) == 0;
}

struct Held {
    int32_t objects = 0;
    int32_t references = 0;
    const live_objects::Origin* first = nullptr;
};

void ReportGroup(const CheckedModule& module, const std::string& what, const Held& held) {
    ReportFormat("%s: unload: %d %s still held (%d reference(s)); the first made by %s %s", module.name.c_str(),
                 held.objects, what.c_str(), held.references, held.first->hostFunction.c_str(),
                 held.first->site.c_str());
}

bool IsUserObject(const RuntimeObject* obj) { return obj->binding != nullptr && obj->binding->AsUserObj() != nullptr; }

// Answers whether an object of the module lives on that only Lua keeps: it
// is finalised later, and its destruct may give back the texts it keeps (a
// name), which are then not reported.  A published object whose proxy
// waits for collection is one too, so wrappers are reported regardless: a
// wrapper such an object keeps is the one report that may come too early.
bool ReportObjects(int index, lua_State* L) {
    std::map<RuntimeObject*, int32_t> proxies = ProxyReferences(L);
    std::map<std::string, Held> groups;  // "object(s) of class "X"" or "table wrapper(s)"
    bool keptByLua = false;
    for (RuntimeObject* obj : live_objects::Snapshot()) {
        const live_objects::Origin* origin = live_objects::OriginOf(obj);
        if (origin == nullptr || origin->owner != entries[index].load) continue;
        int32_t held = obj->refCount - proxies[obj];
        if (IsUserObject(obj) && held <= 0) keptByLua = true;
        if (held <= 0) continue;
        std::string what;
        if (IsUserObject(obj)) {
            what = std::string("object(s) of class \"") + obj->rtclass->className + "\"";
        } else {
            what = std::string(lua_typename(L, PushedType(L, obj))) + " wrapper(s)";
        }
        Held& group = groups[what];
        if (group.first == nullptr) group.first = origin;
        ++group.objects;
        group.references += held;
    }
    for (const auto& [what, held] : groups) ReportGroup(entries[index], what, held);
    return keptByLua;
}

void ReportStrings(const CheckedModule& module, lua_State* L) {
    for (const auto& [id, count] : module.strings) {
        // Capped by the string table's own count: 3 recorded but only 1 left there reports 1.
        int32_t counted = std::min(count, LuaString::CountOf(id));
        if (counted <= 0) continue;
        const char* text = LuaString::GetLuaString(L, id);
        ReportFormat("%s: unload: string \"%s\" still counted %d time(s)", module.name.c_str(), text ? text : "?",
                     counted);
    }
}

}  // namespace

namespace checked_modules {

CheckedModule& Entry(int index) { return entries[index]; }

int EntryCount() { return checked_tables::kPoolSize; }

// Starts as the id of no thread, so no call passes Call::Ready until NoteScriptThread assigns the
// real one.
std::thread::id& ScriptThread() {
    static std::thread::id thread;
    return thread;
}

// The entry must not be null, as it goes straight into a std::string; DescribeSite tests it first.
std::string SiteName(const ModuleSite& site) {
    const char* owner = site.owner ? site.owner : "(unnamed)";
    const char* kind = IsModuleEntry(site.entry) ? "module" : "class";
    return std::string(site.entry) + " of " + kind + " \"" + owner + "\"";
}

std::string DescribeSite() {
    const ModuleSite* site = CurrentSite();
    if (site == nullptr || site->entry == nullptr) return "outside any module code";
    return "in " + SiteName(*site);
}

bool InClassCallback() {
    const ModuleSite* site = CurrentSite();
    return site != nullptr && site->entry != nullptr && !IsModuleEntry(site->entry);
}

void ReportHeld(int index) {
    lua_State* L = ScriptState();
    if (L == nullptr || !entries[index].complete) return;
    if (!ReportObjects(index, L)) ReportStrings(entries[index], L);
}

}  // namespace checked_modules
