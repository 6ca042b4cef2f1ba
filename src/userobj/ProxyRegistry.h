#pragma once

#include <cstdint>

struct lua_State;
struct luaL_Reg;

// The per-state side of the proxies: the shared metatable and the weak
// cache of live proxies, with the cache's slot numbers.  Made again when
// the runtime is handed a new Lua state.
namespace proxy_registry {

// Called when the host hands over a state: forgets ours if the registry of
// that state does not hold it (a new state at the old address).
void NoticeState(lua_State* L);
// Whether the metatable and the cache are set up in the script state.
bool Ready();
// Sets them up on L if need be, the metatable with `metamethods` (ended by
// a null name); may raise (memory).  Answers the epoch that identifies
// this state.
uint32_t Ensure(lua_State* L, const luaL_Reg* metamethods);
// The current epoch; bindings whose epoch differs hold no slot here.
uint32_t Epoch();

// Push the table and answer true, or push nothing and answer false when a
// script replaced the registry entry with anything but the table we made.
bool PushMetatable(lua_State* L);
bool PushCache(lua_State* L);
// Whether the value at `index` carries our metatable, set up in the script
// state (Ready); the stack is left as it was.
bool HasOurMetatable(lua_State* L, int index);

// Slot numbers are handed out only here and given back only by their
// owner, so one number never names two proxies.
// The slot the next proxy gets, and taking it once its cache entry is
// written.
int32_t NextSlot();
void TakeSlot(int32_t slot);
// The highest slot number ever taken, in any epoch.
int32_t HighestSlot();
void GiveBackSlot(lua_State* L, int32_t slot);

}  // namespace proxy_registry
