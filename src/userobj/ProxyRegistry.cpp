#include "userobj/ProxyRegistry.h"

#include <iterator>
#include <vector>

#include <lua.hpp>

#include "host/ScriptContext.h"
#include "runtime/ProtectedCall.h"

namespace proxy_registry {
namespace {

const char kMetaName[] = "__luauserobj_meta__";
const char kCacheName[] = "__luauserobj_weak__";

struct State {
    lua_State* L = nullptr;
    uint32_t epoch = 0;
    int metaRef = LUA_NOREF;
    const void* meta = nullptr;  // the metatable itself: tables never move
    int cacheRef = LUA_NOREF;
    const void* cache = nullptr;  // the cache itself, as the metatable
    int32_t nextSlot = 1;
    int32_t highestSlot = 0;  // over every epoch
    std::vector<int32_t>* freeSlots = nullptr;  // made at the first slot given back
};

// Constant-initialised, so that every metamethod's reads of it pay no
// guard; never destroyed, as bindings may outlive the statics.
State state;

State& Current() { return state; }

// Only where an allocation failure is caught: the one place slots are given
// back.
std::vector<int32_t>& FreeSlots() {
    State& s = Current();
    if (s.freeSlots == nullptr) s.freeSlots = new std::vector<int32_t>();
    return *s.freeSlots;
}

int SameMetatableStep(lua_State* L) {
    const State& s = *static_cast<const State*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, s.metaRef);  // ... meta?
    lua_pushstring(L, kMetaName);                   // ... meta? name   (allocates when the name is gone)
    lua_rawget(L, LUA_REGISTRYINDEX);               // ... meta? named
    lua_pushboolean(L, lua_istable(L, -1) && lua_rawequal(L, -1, -2));
    return 1;
}

// Under a protected step: the host's zovModuleInit has none below it.  A
// failure counts as a state we have not set up.
bool RegistryHasOurMetatable(lua_State* L, const State& s) {
    if (s.L != L || s.metaRef == LUA_NOREF) return false;
    bool same = RunProtected(L, SameMetatableStep, const_cast<State*>(&s), 0, 1) == LUA_OK && lua_toboolean(L, -1);
    lua_pop(L, 1);  // the answer, or the error value
    return same;
}

// As luaL_newmetatable, with raw registry access: a table already
// registered under the name is reused, as Lua's own helper does.
void PushNamedMetatable(lua_State* L) {
    lua_pushstring(L, kMetaName);      // ... name
    lua_rawget(L, LUA_REGISTRYINDEX);  // ... meta?
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);                     // ...
    lua_newtable(L);                   // ... meta
    lua_pushstring(L, kMetaName);      // ... meta name
    lua_pushvalue(L, -2);              // ... meta name meta
    lua_rawset(L, LUA_REGISTRYINDEX);  // ... meta
}

void MakeMetatable(lua_State* L, State& s, const luaL_Reg* metamethods) {
    PushNamedMetatable(L);  // ... meta
    for (const luaL_Reg* field = metamethods; field->name != nullptr; ++field) {
        lua_pushcclosure(L, field->func, 0);  // ... meta function
        lua_setfield(L, -2, field->name);     // ... meta
    }
    s.meta = lua_topointer(L, -1);
    s.metaRef = luaL_ref(L, LUA_REGISTRYINDEX);  // ...
}

void MakeCache(lua_State* L, State& s) {
    lua_newtable(L);                                  // ... cache
    lua_pushvalue(L, -1);                             // ... cache cache
    lua_setmetatable(L, -2);                          // ... cache (its own metatable)
    lua_pushliteral(L, "__mode");                     // ... cache "__mode"
    lua_pushliteral(L, "v");                          // ... cache "__mode" "v"
    lua_settable(L, -3);                              // ... cache
    lua_pushstring(L, kCacheName);                    // ... cache name
    lua_pushvalue(L, -2);                             // ... cache name cache
    lua_rawset(L, LUA_REGISTRYINDEX);                 // ... cache
    s.cache = lua_topointer(L, -1);
    s.cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);      // ...
}

}  // namespace

void NoticeState(lua_State* L) {
    State& s = Current();
    // A new state at the old address has none of our tables in its registry.
    if (s.L == L && !RegistryHasOurMetatable(L, s)) s.L = nullptr;
}

bool Ready() {
    const State& s = Current();
    return s.L != nullptr && s.L == ScriptContext::Instance()->HostState();
}

uint32_t Ensure(lua_State* L, const luaL_Reg* metamethods) {
    State& s = Current();
    if (Ready()) return s.epoch;
    // A state we have not set up yet: start afresh there.  Ready only once
    // both tables are made, so that a raise half-way leaves the next call
    // to try again.
    s.L = nullptr;
    ++s.epoch;
    s.nextSlot = 1;
    if (s.freeSlots) s.freeSlots->clear();
    MakeMetatable(L, s, metamethods);
    MakeCache(L, s);
    s.L = ScriptContext::Instance()->HostState();
    return s.epoch;
}

uint32_t Epoch() { return Current().epoch; }

// A script may have replaced the registry entry behind a reference: only
// the table we made there counts (tables never move).
static bool PushTableRef(lua_State* L, int ref, const void* ours) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);  // ... table?
    if (lua_istable(L, -1) && lua_topointer(L, -1) == ours) return true;
    lua_pop(L, 1);  // ...
    return false;
}

bool PushMetatable(lua_State* L) { return PushTableRef(L, Current().metaRef, Current().meta); }

bool PushCache(lua_State* L) { return PushTableRef(L, Current().cacheRef, Current().cache); }

bool HasOurMetatable(lua_State* L, int index) {
    const State& s = Current();
    if (s.L == nullptr || s.L != ScriptContext::Instance()->HostState() || !lua_getmetatable(L, index)) return false;
    bool ours = lua_topointer(L, -1) == s.meta;  // held by metaRef: never collected
    lua_pop(L, 1);
    return ours;
}

int32_t NextSlot() {
    const State& s = Current();
    return s.freeSlots == nullptr || s.freeSlots->empty() ? s.nextSlot : s.freeSlots->back();
}

int32_t HighestSlot() { return Current().highestSlot; }

void TakeSlot(int32_t slot) {
    State& s = Current();
    if (slot > s.highestSlot) s.highestSlot = slot;
    if (slot == s.nextSlot) {
        ++s.nextSlot;
        return;
    }
    // Given back meanwhile by a finaliser, the slot may no longer be last.
    if (s.freeSlots == nullptr) return;
    std::vector<int32_t>& given = *s.freeSlots;
    for (auto it = given.rbegin(); it != given.rend(); ++it) {
        if (*it == slot) {
            given.erase(std::next(it).base());
            return;
        }
    }
}

void GiveBackSlot(lua_State* L, int32_t slot) {
    // Only a slot that holds a value is cleared: writing nil over an existing
    // key never allocates, and this runs where nothing may raise (__gc).
    if (PushCache(L)) {            // ... cache
        lua_rawgeti(L, -1, slot);  // ... cache proxy|nil
        bool held = !lua_isnil(L, -1);
        lua_pop(L, 1);             // ... cache
        if (held) {
            lua_pushnil(L);            // ... cache nil
            lua_rawseti(L, -2, slot);  // ... cache
        }
        lua_pop(L, 1);  // ...
    }
    try {
        FreeSlots().push_back(slot);
    } catch (...) {
        // Out of memory: the number is lost, never handed out twice.
    }
}

}  // namespace proxy_registry
