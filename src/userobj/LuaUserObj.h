#pragma once

#include <cstdint>

#include "runtime/LuaObj.h"

struct lua_State;

// The binding of a user object: a native module's object shown to scripts
// as a full userdata (its proxy).  `ref` is the proxy's slot in the weak
// cache, not a registry reference.  It lives in its object's record, right
// after the RuntimeObject: one block per object, as small as it goes.
struct LuaUserObj : LuaObj {
    explicit LuaUserObj(void* userData);
    ~LuaUserObj() override;
    // Pushes the one live proxy, making it (and retaining the object) first
    // when there is none.
    void PushObj(lua_State* L) override;
    void Release(lua_State* L) override;
    LuaUserObj* AsUserObj() override { return this; }
    bool InObjectRecord() const override { return true; }
    bool OutlivedByLuaValues() const override { return proxies > 0; }
    // The object whose record holds this binding.
    RuntimeObject* Object();

    static RuntimeObject* CreateLuaObject(lua_State* L, void* userData, RuntimeClass* cls);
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
    // From the shutdown to the next init no new proxy is made: a push
    // reports and gives nil.
    static void RefuseNewProxies(bool refuse);

    // Which Lua state `ref` belongs to: the proxies' epoch, kept in the
    // base's generation, which a user object has no other use for (its
    // `ref` is a cache slot, not a registry reference).  One word less per
    // object.
    uint32_t ProxyEpoch() const { return generation; }
    void SetProxyEpoch(uint32_t epoch) { generation = epoch; }

    void* userData;
    uint32_t liveIndex;  // its place among every binding, for ReclaimDroppedProxies
    // Proxies made and not finalised yet, in any state: each may still be
    // in Lua and point at this record, whatever the cache shows.
    uint32_t proxies = 0;
};

// The userdata block of a proxy: as small as a block can be that no other
// library's userdata passes for (a script with the debug library can give
// our metatable to any value).
struct ProxyBlock {
    RuntimeObject* object;  // null once the proxy has been finalised
    uint64_t seal;          // its slot and epoch under a secret (ProxyMark)
};

// The cache slot a proxy was stored under and the epoch of the Lua state it
// was made in, sealed with a secret drawn at random once per process: a
// seal no script can read or make, checked on every recognition.
struct ProxyMark {
    int32_t slot;
    uint32_t epoch;
};
uint64_t SealMark(ProxyMark mark);
// The block's mark, or false when its seal is no mark of ours.
bool OpenSeal(const ProxyBlock* block, ProxyMark* mark);

// The object a proxy stands for while it lives: null once the proxy was
// finalised, or once the object's last reference went (its record kept,
// dead, for the proxies that still point at it).
RuntimeObject* LiveObjectOf(const ProxyBlock* block);
// Whether the value at `index` of L is a proxy: our block, under the
// current proxy metatable (no raise).
ProxyBlock* TestProxy(lua_State* L, int index);
// The object of the live proxy at `index` of L; raises Lua's argument error
// for anything else (a finalised proxy, or one whose object is gone).
RuntimeObject* CheckProxyObject(lua_State* L, int index);
