#include "runtime/LuaString.h"

#include <cinttypes>
#include <cstring>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"

namespace {

const char kTableName[] = "__stringtable";

// The table stays reachable by its registry field; a reference to it
// spares the field's lookup by name on every call.
struct CachedTable {
    lua_State* L = nullptr;
    int ref = LUA_NOREF;
};

CachedTable& Cached() {
    static CachedTable cached;
    return cached;
}

// Pushes the table (or nil when none exists yet) and answers whether it exists.
bool FetchTable(lua_State* L) {
    CachedTable& cached = Cached();
    lua_State* host = ScriptContext::Instance()->HostState();
    if (cached.L == host) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, cached.ref);  // ... table
        return true;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kTableName);  // ... table|nil
    if (lua_type(L, -1) != LUA_TTABLE) return false;
    lua_pushvalue(L, -1);                             // ... table table
    cached.ref = luaL_ref(L, LUA_REGISTRYINDEX);      // ... table
    cached.L = host;
    return true;
}

// Pushes the text as a Lua string.  `index`, when not 0, holds it on the
// stack already, which spares hashing it again.
void PushText(lua_State* L, const char* text, int index) {
    if (index != 0) {
        lua_pushvalue(L, index);
    } else {
        lua_pushstring(L, text);
    }
}

// With the table on top, pushes table[id]: the text, or nil.
void PushTextOf(lua_State* L, StringId id) {
    lua_pushlightuserdata(L, id);  // ... table id
    lua_rawget(L, -2);             // ... table text|nil
}

uintptr_t IdValue(StringId id) { return reinterpret_cast<uintptr_t>(id); }

}  // namespace

void LuaString::NoticeState(lua_State* L) {
    CachedTable& cached = Cached();
    if (cached.L != L) return;
    // A new state at the old address: the reference means nothing there.
    lua_rawgeti(L, LUA_REGISTRYINDEX, cached.ref);    // ... cached?
    lua_getfield(L, LUA_REGISTRYINDEX, kTableName);  // ... cached? table?
    bool same = lua_istable(L, -1) && lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    if (!same) cached = CachedTable{};
}

StringId LuaString::CreateLuaString(const char* text) { return Intern(text, 0); }

StringId LuaString::CreateFromStack(int index) {
    lua_State* L = ScriptState();
    index = lua_absindex(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // A text with a NUL inside is interned up to it, as a C string would be.
    return Intern(text, std::strlen(text) == length ? index : 0);
}

StringId LuaString::Intern(const char* text, int index) {
    lua_State* L = ScriptState();
    if (!FetchTable(L)) {
        lua_pop(L, 1);                                   // ...
        lua_newtable(L);                                 // ... table
        lua_pushvalue(L, -1);                            // ... table table
        lua_setfield(L, LUA_REGISTRYINDEX, kTableName);  // ... table
    }
    // Raw access: a script reaching the registry cannot hook the table.
    PushText(L, text, index);  // ... table text
    lua_rawget(L, -2);         // ... table id|nil
    if (!lua_isnil(L, -1)) {
        auto* cell = static_cast<StringIdCell*>(lua_touserdata(L, -1));
        ++cell->count;
        lua_pop(L, 2);  // ...
        return cell;
    }
    lua_pop(L, 1);  // ... table
    auto* cell = new StringIdCell{1};
    PushText(L, text, index);        // ... table text
    lua_pushlightuserdata(L, cell);  // ... table text id
    lua_rawset(L, -3);               // ... table
    lua_pushlightuserdata(L, cell);  // ... table id
    PushText(L, text, index);        // ... table id text
    lua_rawset(L, -3);               // ... table
    lua_pop(L, 1);                   // ...
    return cell;
}

const char* LuaString::GetLuaString(StringId id) {
    lua_State* L = ScriptState();
    if (!FetchTable(L)) {
        lua_pop(L, 1);
        ErrorReporter::Instance()->Report("LuaString.GetLuaString:getting lua string before create stringtable.");
        return nullptr;
    }
    PushTextOf(L, id);  // ... table text|nil
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        ReportFormat("LuaString.GetLuaString:getting a lua string(0x%" PRIxPTR ") which does not exist.",
                     IdValue(id));
        return nullptr;
    }
    // The table keeps the string alive while the id lives.
    const char* text = lua_tolstring(L, -1, nullptr);
    lua_pop(L, 2);
    return text;
}

bool LuaString::PushLuaString2Stack(StringId id) {
    lua_State* L = ScriptState();
    if (!FetchTable(L)) {
        lua_pop(L, 1);
        ErrorReporter::Instance()->Report(
            "LuaString.PushLuaString2Stack:getting lua string before create stringtable.");
        return false;
    }
    PushTextOf(L, id);  // ... table text|nil
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        ReportFormat("LuaString.PushLuaString2Stack:getting a lua string(0x%" PRIxPTR ") which does not exist.",
                     IdValue(id));
        return false;
    }
    lua_remove(L, -2);  // ... text
    return true;
}

bool LuaString::DeleteLuaString(StringId id) {
    lua_State* L = ScriptState();
    if (!FetchTable(L)) {
        lua_pop(L, 1);
        ErrorReporter::Instance()->Report("LuaString.DeleteLuaString:deleting lua string before create stringtable.");
        return false;
    }
    PushTextOf(L, id);  // ... table text|nil
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        ReportFormat("LuaString.DeleteLuaString:deleting a lua string(0x%" PRIxPTR ") which does not exist.",
                     IdValue(id));
        return false;
    }
    if (--id->count != 0) {
        lua_pop(L, 2);
        return true;
    }
    lua_pushnil(L);                 // ... table text nil
    lua_rawset(L, -3);              // ... table          (table[text] = nil)
    lua_pushlightuserdata(L, id);   // ... table id
    lua_pushnil(L);                 // ... table id nil
    lua_rawset(L, -3);              // ... table          (table[id] = nil)
    lua_pop(L, 1);                  // ...
    delete id;
    return true;
}
