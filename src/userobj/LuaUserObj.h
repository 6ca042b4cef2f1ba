#pragma once

#include <cstdint>

#include "runtime/LuaObj.h"

struct lua_State;

// The binding of a user object: a native module's object shown to scripts
// as a full userdata (its proxy).  `ref` is the proxy's slot in the weak
// cache, not a registry reference.
struct LuaUserObj : LuaObj {
    LuaUserObj(RuntimeObject* object, void* userData);
    ~LuaUserObj() override;
    // Pushes the one live proxy, making it (and retaining the object) first
    // when there is none.
    void PushObj(lua_State* L) override;
    void Release(lua_State* L) override;
    LuaUserObj* AsUserObj() override { return this; }

    static RuntimeObject* CreateLuaObject(void* userData, RuntimeClass* cls);
    static bool IsUserObject(lua_State* L, RuntimeObject* obj);
    static void* GetUserData(RuntimeObject* obj);
    static RuntimeClass* FallbackClass();

    // The object of the live proxy at `index` of L, or null for anything
    // else (no raise: native callers convert values too).
    static RuntimeObject* TestObject(lua_State* L, int index);

    // Metamethods of the proxies' shared metatable.
    static int Gc(lua_State* L);
    static int Index(lua_State* L);
    static int NewIndex(lua_State* L);
    static int Call(lua_State* L);
    // The method closure handed out by Index.
    static int Caller(lua_State* L);
    // Pushes the field table of the proxy at `index`, making it on first use.
    static void PushFieldTable(lua_State* L, int index);
    // Collects garbage completely, then gives back the reference of every
    // proxy whose finaliser Lua dropped (a collection at Lua's C-call limit
    // cannot call it).  For the shutdown; never raises.
    static void ReclaimDroppedProxies(lua_State* L);

    RuntimeObject* object;  // not counted: the object owns the binding
    void* userData;
    uint32_t epoch;  // which Lua state `ref` belongs to
    LuaUserObj* prevLive = nullptr;  // every binding, for ReclaimDroppedProxies
    LuaUserObj* nextLive = nullptr;
};

// The userdata block of a proxy.
struct ProxyBlock {
    uintptr_t tag;          // ProxyTag(): the debug library can give our metatable to any userdata
    RuntimeObject* object;  // null once the proxy has been finalised
    int32_t slot;           // the cache slot it was stored under
    uint32_t epoch;         // of the Lua state it was made in
};

// A secret drawn once per process: no script can read it, so no userdata of
// another library carries it, whatever metatable a script gives that.
uintptr_t ProxyTag();

// Whether the value at `index` of L is a proxy of the script state (no
// raise).
ProxyBlock* TestProxy(lua_State* L, int index);
// The object of the live proxy at `index` of L; raises Lua's argument error
// for anything else (a finalised proxy included).
RuntimeObject* CheckProxyObject(lua_State* L, int index);
