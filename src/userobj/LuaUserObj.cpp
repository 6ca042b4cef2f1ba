#include "userobj/LuaUserObj.h"

#include <chrono>
#include <new>
#include <random>
#include <vector>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"
#include "runtime/LiveObjects.h"
#include "runtime/ObjectLife.h"
#include "runtime/ProtectedCall.h"
#include "userobj/ProxyRegistry.h"

namespace {

const char kMetaName[] = "__luauserobj_meta__";
const char kDamaged[] = "LuaUserObj:the proxy tables are damaged.";

const luaL_Reg kMetamethods[] = {{"__index", LuaUserObj::Index},
                                 {"__newindex", LuaUserObj::NewIndex},
                                 {"__call", LuaUserObj::Call},
                                 {"__gc", LuaUserObj::Gc},
                                 {nullptr, nullptr}};

LuaUserObj* BindingOf(RuntimeObject* obj) { return static_cast<LuaUserObj*>(obj->binding); }

bool IsNamedObject(const RuntimeObject* obj) {
    return obj && obj->rtclass && obj->rtclass->className && obj->binding;
}

// Set from zovModuleShutdown to the next zovModuleInit.  A proxy made then
// may be made by a finaliser while the host closes its state, and Lua does
// not finalise what is made during its close: its object would never get
// its reference back.
bool refuseNewProxies = false;

// Whether the metatable at `index` has our finaliser: Lua marks a value for
// finalisation when its metatable is set, by the __gc field it finds then.
// ("__gc" is one of Lua's fixed names: pushing it allocates nothing.)
bool FinalisesHere(lua_State* L, int index) {
    lua_pushliteral(L, "__gc");               // ... "__gc"
    lua_rawget(L, index < 0 ? index - 1 : index);  // ... gc
    bool ours = lua_tocfunction(L, -1) == LuaUserObj::Gc;
    lua_pop(L, 1);                            // ...
    return ours;
}

// A block of a proxy's size whose metatable finalises it here.
bool FinalisedByUs(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(ProxyBlock) ||
        !lua_getmetatable(L, index))
        return false;                   // ... meta
    bool ours = FinalisesHere(L, -1);
    lua_pop(L, 1);                      // ...
    return ours;
}

// Pushes a new proxy of `self` under a fresh slot and retains the object.
// All or nothing: every step that may raise comes before the object is
// retained, the slot taken and the finaliser armed (the metatable set last).
void PushNewProxy(lua_State* L, LuaUserObj* self) {
    if (refuseNewProxies) {
        ErrorReporter::Instance()->Report("LuaUserObj.PushObj:no new proxy after zovModuleShutdown.");
        lua_pushnil(L);  // ... nil
        return;
    }
    uint32_t epoch = proxy_registry::Ensure(L, kMetamethods);
    if (!proxy_registry::PushMetatable(L) || !FinalisesHere(L, -1)) luaL_error(L, kDamaged);  // ... meta
    if (!proxy_registry::PushCache(L)) luaL_error(L, kDamaged);      // ... meta cache
    auto* block = static_cast<ProxyBlock*>(lua_newuserdata(L, sizeof(ProxyBlock)));  // ... meta cache proxy
    block->object = nullptr;
    block->seal = SealMark(ProxyMark{0, epoch});
    int32_t slot = proxy_registry::NextSlot();
    lua_pushvalue(L, -1);      // ... meta cache proxy proxy
    lua_rawseti(L, -3, slot);  // ... meta cache proxy   (may raise: the slot is still free)
    proxy_registry::TakeSlot(slot);
    RuntimeObject* object = self->Object();
    if (!RetainObject(object)) {  // an object being destroyed gets no proxy
        proxy_registry::GiveBackSlot(L, slot);
        lua_pop(L, 3);    // ...
        lua_pushnil(L);   // ... nil
        return;
    }
    block->object = object;
    block->seal = SealMark(ProxyMark{slot, epoch});
    ++self->proxies;
    self->ref = slot;
    self->SetProxyEpoch(epoch);
    lua_pushvalue(L, -3);     // ... meta cache proxy meta
    lua_setmetatable(L, -2);  // ... meta cache proxy   (armed; allocates nothing)
    lua_replace(L, -3);       // ... proxy cache
    lua_pop(L, 1);            // ... proxy
}

}  // namespace

namespace {

uint64_t DrawSecret() {
    uint64_t secret = 0;
    try {
        std::random_device source;
        for (int i = 0; i < 4; ++i) secret = (secret << 16) ^ source();
    } catch (...) {
        // No random source: the address of a local and the clock still
        // differ from anything a library writes.
        secret = reinterpret_cast<uintptr_t>(&secret) ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return secret;
}

// Drawn at the first proxy, not while the library loads: a random source is
// more than a DLL's load should call under the loader's lock.
uint64_t sealSecret = 0;  // 0 until drawn

__attribute__((noinline, cold)) uint64_t DrawSealSecret() {
    do sealSecret = DrawSecret();
    while (sealSecret == 0);
    return sealSecret;
}

// Read by every proxy test: a plain load once drawn.
inline uint64_t SealSecret() { return __builtin_expect(sealSecret != 0, 1) ? sealSecret : DrawSealSecret(); }

}  // namespace

uint64_t SealMark(ProxyMark mark) {
    return SealSecret() ^ (static_cast<uint64_t>(mark.epoch) << 32 | static_cast<uint32_t>(mark.slot));
}

// Only a mark of an epoch and a slot that have been is ours: a value that
// was not sealed here opens to one with odds of about (epochs x slots) in
// 2^64.
bool OpenSeal(const ProxyBlock* block, ProxyMark* mark) {
    uint64_t opened = block->seal ^ SealSecret();
    mark->epoch = static_cast<uint32_t>(opened >> 32);
    mark->slot = static_cast<int32_t>(static_cast<uint32_t>(opened));
    return mark->epoch != 0 && mark->epoch <= proxy_registry::Epoch() && mark->slot >= 0 &&
           mark->slot <= proxy_registry::HighestSlot();
}

// A full userdata of a proxy's size (a light userdata's size is 0, a
// string's or a table's block is null) with our metatable, whose seal opens:
// the metatable first, so that another library's block (ours to read, but
// perhaps never written) is read only once it carries our metatable.  One
// of an earlier epoch counts only while it has the current metatable (its
// state handed over again).
ProxyBlock* TestProxy(lua_State* L, int index) {
    if (lua_rawlen(L, index) != sizeof(ProxyBlock) || !proxy_registry::HasOurMetatable(L, index)) return nullptr;
    auto* block = static_cast<ProxyBlock*>(lua_touserdata(L, index));
    ProxyMark mark;
    return block != nullptr && OpenSeal(block, &mark) ? block : nullptr;
}

namespace {

// Every binding, each knowing its place: one word per object beside the
// record.  Never destroyed: bindings may outlive the statics.
std::vector<LuaUserObj*>& LiveBindings() {
    static auto* live = new std::vector<LuaUserObj*>();
    return *live;
}

// Where a binding sits in its object's record.
constexpr size_t kBindingOffset = (sizeof(RuntimeObject) + alignof(LuaUserObj) - 1) / alignof(LuaUserObj) *
                                  alignof(LuaUserObj);

int CollectStep(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

}  // namespace

LuaUserObj::LuaUserObj(void* userData_) : userData(userData_), liveIndex(0) { SetProxyEpoch(proxy_registry::Epoch()); }

LuaUserObj::~LuaUserObj() {
    std::vector<LuaUserObj*>& live = LiveBindings();
    // Tracked once made whole (CreateLuaObject); the last one takes its place.
    if (liveIndex < live.size() && live[liveIndex] == this) {
        live[liveIndex] = live.back();
        live[liveIndex]->liveIndex = liveIndex;
        live.pop_back();
    }
}

RuntimeObject* LuaUserObj::Object() {
    return reinterpret_cast<RuntimeObject*>(reinterpret_cast<char*>(this) - kBindingOffset);
}

void LuaUserObj::ReclaimDroppedProxies(lua_State* L) {
    if (L == nullptr || !proxy_registry::Ready() || !lua_checkstack(L, 4)) return;
    // A complete collection runs every pending finaliser.  If one raised,
    // others may still be pending, and each of those gives its reference
    // back itself: then nothing is reclaimed.
    if (RunProtected(L, CollectStep, nullptr, 0, 0) != LUA_OK) {
        lua_pop(L, 1);  // error value
        return;
    }
    if (!proxy_registry::PushCache(L)) return;  // ... cache
    // A binding that still names a slot the collector has emptied (its
    // proxy is gone and was never finalised), or whose proxy there will not
    // be finalised by us (a script changed its metatable): that reference
    // would never come back.  The cache is a script's to write, so this is
    // evidence only; a release on a wrong guess is safe, as a record stays
    // while a proxy may point at it.  Each such object is retained first, so
    // that no release below destroys another one under the walk.
    std::vector<RuntimeObject*> dropped;
    try {
        for (LuaUserObj* binding : LiveBindings()) {
            if (binding->ref == kNoRef || binding->ProxyEpoch() != proxy_registry::Epoch()) continue;
            lua_rawgeti(L, -1, binding->ref);  // ... cache proxy?
            ProxyBlock* block = TestProxy(L, -1);
            bool gone = block == nullptr || block->object != binding->Object() || !FinalisedByUs(L, -1);
            lua_pop(L, 1);                      // ... cache
            if (gone && RetainObject(binding->Object())) dropped.push_back(binding->Object());
        }
    } catch (...) {
        // Out of memory: those found so far are given back.
    }
    lua_pop(L, 1);  // ...
    for (RuntimeObject* obj : dropped) {
        LuaUserObj* binding = obj->binding->AsUserObj();
        proxy_registry::GiveBackSlot(L, binding->ref);
        binding->ref = kNoRef;
        ReleaseObject(L, obj);  // the dropped proxy's reference
        ReleaseObject(L, obj);  // ours
    }
}

void LuaUserObj::Release(lua_State* L) {
    // A proxy holds a reference, so a live one is rare here (a state closed
    // under us); give its slot back only while it is ours in this state.
    if (L != nullptr && ref != kNoRef && ProxyEpoch() == proxy_registry::Epoch() && proxy_registry::Ready())
        proxy_registry::GiveBackSlot(L, ref);
    ref = kNoRef;  // nothing of ours lives in the registry itself
}

void LuaUserObj::PushObj(lua_State* L) {
    if (ref != kNoRef && ProxyEpoch() == proxy_registry::Epoch() && proxy_registry::Ready()) {
        if (!proxy_registry::PushCache(L)) luaL_error(L, kDamaged);  // ... cache
        lua_rawgeti(L, -1, ref);                                      // ... cache proxy|nil
        lua_remove(L, -2);             // ... proxy|nil
        ProxyBlock* block = TestProxy(L, -1);
        if (block != nullptr && block->object == Object()) return;
        // Collected, its finaliser still pending: a new proxy under a new
        // slot; the old one gives its own slot back when finalised.
        lua_pop(L, 1);
    }
    PushNewProxy(L, this);
}

void LuaUserObj::RefuseNewProxies(bool refuse) { refuseNewProxies = refuse; }

RuntimeClass* LuaUserObj::FallbackClass() {
    static RuntimeClass cls = ClassFromDefault();
    return &cls;
}

namespace {

// Makes the binding in the object's record and tracks it; false, with
// nothing made, when there is no memory to track it.
bool TrackBinding(RuntimeObject* obj, void* userData) {
    std::vector<LuaUserObj*>& live = LiveBindings();
    try {
        if (live.size() == live.capacity()) live.reserve(live.empty() ? 64 : live.size() * 2);
    } catch (...) {
        return false;
    }
    auto* binding = new (reinterpret_cast<char*>(obj) + kBindingOffset) LuaUserObj(userData);
    binding->liveIndex = static_cast<uint32_t>(live.size());
    live.push_back(binding);  // room was made: no throw
    obj->binding = binding;
    return true;
}

}  // namespace

namespace {

int RegisterTablesStep(lua_State* L) {
    proxy_registry::Ensure(L, kMetamethods);
    return 0;
}

// The proxies' metatable and cache appear in the registry at the first
// creation, before any push; false, reported, when they cannot be made.
bool RegisterProxyTables(lua_State* L) {
    if (proxy_registry::Ready()) return true;
    const char* why = L == nullptr ? "no Lua state." : "not enough Lua stack space";
    bool ran = L != nullptr && lua_checkstack(L, 4);
    char buffer[ErrorReporter::kMessageSize];
    if (ran) {
        if (RunProtected(L, RegisterTablesStep, nullptr, 0, 0) == LUA_OK) return true;
        why = ErrorText(L, -1, buffer);  // the error value, popped once reported
    }
    ReportFormat("LuaUserObj.CreateLuaObject:cannot register the proxy tables:%s", why);
    if (ran) lua_pop(L, 1);
    return false;
}

}  // namespace

RuntimeObject* LuaUserObj::CreateLuaObject(lua_State* L, void* userData, RuntimeClass* cls) {
    if (userData == nullptr || cls == nullptr || cls->className == nullptr) {
        ErrorReporter::Instance()->Report("LuaUserObj.CreateLuaObject:arguments exist nullptr.");
        return nullptr;
    }
    const RuntimeClass* fallback = FallbackClass();
    if (!cls->hasProperty) cls->hasProperty = fallback->hasProperty;
    if (!cls->hasMethod) cls->hasMethod = fallback->hasMethod;
    if (!cls->getProperty) cls->getProperty = fallback->getProperty;
    if (!cls->setProperty) cls->setProperty = fallback->setProperty;
    if (!cls->invokeDefault) cls->invokeDefault = fallback->invokeDefault;
    if (!cls->invoke) cls->invoke = fallback->invoke;
    if (!cls->destruct) cls->destruct = fallback->destruct;
    if (!RegisterProxyTables(L)) return nullptr;
    RuntimeObject* obj = NewRuntimeObjectBlock(cls, kBindingOffset + sizeof(LuaUserObj));
    if (obj == nullptr || !TrackBinding(obj, userData)) {
        if (obj != nullptr) {
            live_objects::Remove(obj);
            FreeRuntimeObject(obj);
        }
        ErrorReporter::Instance()->Report("LuaUserObj.CreateLuaObject:out of memory.");
        return nullptr;
    }
    return obj;
}

bool LuaUserObj::IsUserObject(lua_State* L, RuntimeObject* obj) {
    if (!IsNamedObject(obj)) {
        ErrorReporter::Instance()->Report("LuaUserObj.IsUserObject:arguments exist nullptr");
        return false;
    }
    int type = PushedType(L, obj);
    return type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA;
}

void* LuaUserObj::GetUserData(RuntimeObject* obj) {
    if (!IsNamedObject(obj)) {
        ErrorReporter::Instance()->Report("LuaUserObj.IsUserObject:arguments exist nullptr");
        return nullptr;
    }
    // Only a user object's binding carries user data.
    LuaUserObj* binding = obj->binding->AsUserObj();
    return binding ? binding->userData : nullptr;
}

RuntimeObject* LiveObjectOf(const ProxyBlock* block) {
    RuntimeObject* obj = block->object;
    return obj != nullptr && obj->refCount > 0 ? obj : nullptr;
}

RuntimeObject* LuaUserObj::TestObject(lua_State* L, int index) {
    ProxyBlock* block = TestProxy(L, index);
    return block ? LiveObjectOf(block) : nullptr;
}

RuntimeObject* CheckProxyObject(lua_State* L, int index) {
    ProxyBlock* block = TestProxy(L, index);
    // Lua's own argument error, for another library's userdata given our
    // metatable too; raised without reading the registry by name.
    if (block == nullptr)
        luaL_argerror(L, index, lua_pushfstring(L, "%s expected, got %s", kMetaName, luaL_typename(L, index)));
    RuntimeObject* obj = LiveObjectOf(block);
    if (obj == nullptr) luaL_argerror(L, index, "the object of this proxy has been released");
    return obj;
}


namespace {


// A proxy under a metatable of ours that is no longer the current one (the
// registry lost its name, or another state is the host's now): its seal
// still says it is ours, and its reference must still be given back.
ProxyBlock* EarlierProxy(lua_State* L, int index) {
    if (!FinalisedByUs(L, index)) return nullptr;
    auto* block = static_cast<ProxyBlock*>(lua_touserdata(L, index));
    ProxyMark mark;
    return OpenSeal(block, &mark) ? block : nullptr;
}

}  // namespace

int LuaUserObj::Gc(lua_State* L) {
    ProxyBlock* block = TestProxy(L, 1);
    if (block == nullptr) block = EarlierProxy(L, 1);
    if (block == nullptr) {
        // Lua finalises whatever carries our metatable, and a script can
        // give it to a table: a finaliser must not raise in the collector.
        if (proxy_registry::HasOurMetatable(L, 1) || FinalisedByUs(L, 1)) return 0;
        // Called by hand with anything else: Lua's own argument error.
        luaL_argerror(L, 1, lua_pushfstring(L, "%s expected, got %s", kMetaName, luaL_typename(L, 1)));
    }
    RuntimeObject* obj = block->object;
    if (obj == nullptr) return 0;  // finalised already (by hand)
    block->object = nullptr;
    LuaUserObj* self = BindingOf(obj);
    if (self->proxies > 0) --self->proxies;
    if (obj->refCount <= 0) {
        // Its last reference went while this proxy lived: the record waited
        // for its proxies, and its slot was given back then.
        if (self->proxies == 0) FreeObjectRecord(obj);
        return 0;
    }
    ScriptContext* context = ScriptContext::Instance();
    ScriptContext::Saved saved = context->Use(L);
    ProxyMark mark;
    if (OpenSeal(block, &mark) && mark.epoch == proxy_registry::Epoch()) {
        // This proxy's slot is its own; the binding forgets it only if it
        // still names this proxy (it may have a newer one).
        proxy_registry::GiveBackSlot(L, mark.slot);
        LuaUserObj* binding = BindingOf(obj);
        if (binding->ref == mark.slot && binding->ProxyEpoch() == mark.epoch) binding->ref = kNoRef;
    }
    ReleaseObject(L, obj);  // destruct runs through the module edge: no raise leaves it
    context->Leave(saved);
    return 0;
}

void LuaUserObj::PushFieldTable(lua_State* L, int index) {
    lua_getuservalue(L, index);  // ... fields|nil
    if (lua_type(L, -1) != LUA_TNIL) return;
    lua_pop(L, 1);               // ...
    lua_newtable(L);             // ... fields
    lua_pushvalue(L, -1);        // ... fields fields
    lua_setuservalue(L, index);  // ... fields
}
