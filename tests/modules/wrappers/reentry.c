/* A plain Lua C module that, called from a script, works on the runtime
 * through the host table as a protocol module would: it lets a Lua function
 * that native code called through a wrapper call back into native code, and
 * lets a test run many slot calls inside one call from Lua.
 *
 * The test hands it the host table and a table object with reentry_setup;
 * the object stays the test's.  Only C frames here: a Lua error from these
 * functions crosses no destructor. */
#include <lauxlib.h>
#include <lua.h>
#include <string.h>

#include "zovModule.h"

static const RuntimeHostFuncs* host;
static RuntimeObject* table;

ZOV_MODULE_API void reentry_setup(const RuntimeHostFuncs* funcs, RuntimeObject* obj) {
    host = funcs;
    table = obj;
}

static void Release(Variant* v) {
    if (v->type == VariantString) host->DeleteLuaString(v->payload.stringValue);
    if (v->type == VariantObject) host->ReleaseObject(v->payload.objectValue);
}

/* Data values only: enough for the tests' arguments. */
static void ToVariant(lua_State* L, int index, Variant* v) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            v->type = VariantBool;
            v->payload.boolValue = lua_toboolean(L, index);
            break;
        case LUA_TNUMBER:
            v->type = VariantDouble;
            v->payload.doubleValue = lua_tonumber(L, index);
            break;
        case LUA_TSTRING:
            v->type = VariantString;
            host->CreateLuaString(lua_tostring(L, index), &v->payload.stringValue);
            break;
        default:
            v->type = VariantNull;
            break;
    }
}

/* Pushes the value of an owned Variant and gives the Variant back. */
static void PushOwned(lua_State* L, Variant* v) {
    const char* text = NULL;
    switch (v->type) {
        case VariantBool:
            lua_pushboolean(L, v->payload.boolValue);
            break;
        case VariantInt32:
            lua_pushinteger(L, v->payload.int32Value);
            break;
        case VariantDouble:
            lua_pushnumber(L, v->payload.doubleValue);
            break;
        case VariantString:
            host->GetLuaString(v->payload.stringValue, &text);
            lua_pushstring(L, text);
            break;
        case VariantObject:
            lua_pushliteral(L, "object");
            break;
        default:
            lua_pushnil(L);
            break;
    }
    Release(v);
}

static void Name(lua_State* L, int index, Variant* name) {
    name->type = VariantString;
    host->CreateLuaString(luaL_checkstring(L, index), &name->payload.stringValue);
}

#define MAX_ARGS 8

/* reentry.invoke(name, ...): the table object's field `name` called through
 * the Invoke slot; its result, or nil when the slot refused. */
static int Invoke(lua_State* L) {
    Variant name, args[MAX_ARGS], result;
    int count = lua_gettop(L) - 1, top, i, ok;
    if (count > MAX_ARGS) return luaL_error(L, "reentry.invoke: at most %d arguments", MAX_ARGS);
    for (i = 0; i < count; ++i) ToVariant(L, i + 2, &args[i]);
    Name(L, 1, &name);
    top = lua_gettop(L);
    ok = host->Invoke(table, &name, args, (uint32_t)count, &result);
    if (lua_gettop(L) != top) return luaL_error(L, "reentry.invoke: the slot moved the stack");
    Release(&name);
    for (i = 0; i < count; ++i) Release(&args[i]);
    if (!ok) return 0;
    PushOwned(L, &result);
    return 1;
}

/* One slot call of a kind on the table object; answers the slot's result.
 * `walk` carries the key of an Enumerate walk from call to call. */
static int32_t Step(const char* kind, const Variant* name, Variant* walk) {
    Variant value, key;
    int32_t has = 0, ok;
    if (strcmp(kind, "has") == 0) return host->HasProperty(table, name, &has);
    if (strcmp(kind, "method") == 0) return host->HasMethod(table, name, &has);
    if (strcmp(kind, "get") == 0) {
        ok = host->GetProperty(table, name, &value);
        if (ok) Release(&value);
        return ok;
    }
    if (strcmp(kind, "set") == 0) return host->SetProperty(table, name, name);
    if (strcmp(kind, "invoke") == 0) {
        ok = host->Invoke(table, name, name, 1, &value);
        if (ok) Release(&value);
        return ok;
    }
    if (strcmp(kind, "call") == 0) {
        RuntimeObject* fn;
        ok = host->GetProperty(table, name, &value);
        if (!ok) return 0;
        if (value.type != VariantObject) {
            Release(&value);
            return 0;
        }
        fn = value.payload.objectValue;
        ok = host->InvokeDefault(fn, name, 1, &value);
        if (ok) Release(&value);
        host->ReleaseObject(fn);
        return ok;
    }
    if (strcmp(kind, "enum") == 0) {
        key = *walk;
        ok = host->Enumerate(table, &key, walk, &value);
        Release(&key);
        if (ok) Release(&value);
        else walk->type = VariantNull;
        return ok;
    }
    return -1;
}

/* reentry.loop(kind, name, n): n slot calls of one kind; answers how far
 * they moved the stack and how many of them answered 0. */
static int Loop(lua_State* L) {
    const char* kind = luaL_checkstring(L, 1);
    int n = (int)luaL_checkinteger(L, 3), top, i, failures = 0;
    Variant name, walk;
    /* Room for a leak of a few slots per call, so that one shows as a
     * height and does not write past the stack. */
    if (!lua_checkstack(L, 4 * n + 8)) return luaL_error(L, "reentry.loop: no stack room");
    Name(L, 2, &name);
    walk.type = VariantNull;
    top = lua_gettop(L);
    for (i = 0; i < n; ++i) {
        int32_t ok = Step(kind, &name, &walk);
        if (ok < 0) {
            Release(&name);
            return luaL_error(L, "reentry.loop: unknown kind");
        }
        if (ok == 0) ++failures;
    }
    lua_pushinteger(L, lua_gettop(L) - top);
    lua_pushinteger(L, failures);
    Release(&walk);
    Release(&name);
    return 2;
}

static const luaL_Reg functions[] = {
    {"invoke", Invoke},
    {"loop", Loop},
    {NULL, NULL},
};

ZOV_MODULE_API int luaopen_reentry(lua_State* L) {
    luaL_newlib(L, functions);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "reentry");
    return 1;
}
