// A protocol module whose class "Hostile" misbehaves on request: each
// callback can be told (hostile_set) to raise, to throw a C++ exception, to
// call the script's hook function with the object (which may collect
// garbage or call the proxy's finaliser by hand), to leave a value on
// the Lua stack, or to release the name it was given, twice, as if it held
// it.  Otherwise the object has one property "x" and one method
// "m" answering its argument count; "make" hands out a new object whose
// only reference is the caller's, "hook" keeps the function to call back.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <lua.hpp>

#include "zovModule.h"

extern "C" lua_State* zovGetScriptContext(void);

namespace {

enum Callback { kHasProperty, kHasMethod, kGetProperty, kSetProperty, kInvokeDefault, kInvoke, kDestruct, kCount };
const char* const kNames[kCount] = {"hasProperty", "hasMethod", "getProperty", "setProperty",
                                    "invokeDefault", "invoke", "destruct"};

enum Action { kNormal = 0, kRaise = 1, kThrow = 2, kCallHook = 3, kUnbalance = 4, kDropName = 5 };

const RuntimeHostFuncs* host;
int actions[kCount];
RuntimeObject* hook;  // a Lua function, held
int live;
int destructed;
RuntimeObject* lastDestructed;
int usedAfterDestruct;  // a callback went on with an object already destroyed

struct Data {
    double x;
};

void Release(Variant* v) {
    if (v->type == VariantObject) host->ReleaseObject(v->payload.objectValue);
    if (v->type == VariantString) host->DeleteLuaString(v->payload.stringValue);
}

// Answers -1 when the callback goes on with its normal work.
int32_t Misbehave(Callback cb, RuntimeObject* obj, const Variant* name = nullptr) {
    switch (actions[cb]) {
        case kRaise: {
            char message[64];
            std::snprintf(message, sizeof message, "hostile: %s raised", kNames[cb]);
            host->ReportError(message, 1);
            return 0;
        }
        case kThrow:
            throw std::runtime_error("hostile threw");
        case kCallHook: {
            if (hook == nullptr) return -1;
            Variant arg, result;
            arg.type = VariantObject;
            arg.payload.objectValue = obj;
            result.type = VariantVoid;
            lastDestructed = nullptr;
            if (host->InvokeDefault(hook, &arg, 1, &result)) Release(&result);
            if (lastDestructed == obj) {
                ++usedAfterDestruct;  // compared, never dereferenced
                return 0;
            }
            return -1;  // then the normal work, on an object that must still be whole
        }
        case kUnbalance:
            lua_pushboolean(zovGetScriptContext(), 1);
            return -1;
        case kDropName:
            if (name != nullptr && name->type == VariantString) {
                host->DeleteLuaString(name->payload.stringValue);
                host->DeleteLuaString(name->payload.stringValue);
            }
            return -1;
        default:
            return -1;
    }
}

const char* Text(const Variant* name) {
    const char* text = nullptr;
    if (name->type != VariantString || !host->GetLuaString(name->payload.stringValue, &text)) return nullptr;
    return text;
}

bool Is(const Variant* name, const char* wanted) {
    const char* text = Text(name);
    return text != nullptr && std::strcmp(text, wanted) == 0;
}

Data* DataOf(RuntimeObject* obj) {
    void* data = nullptr;
    host->GetUserData(obj, &data);
    return static_cast<Data*>(data);
}

RuntimeObject* Make();

int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
    int32_t m = Misbehave(kHasProperty, obj, name);
    if (m >= 0) return m;
    *has = Is(name, "x");
    return 1;
}

int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
    int32_t m = Misbehave(kHasMethod, obj, name);
    if (m >= 0) return m;
    *has = Is(name, "m") || Is(name, "make") || Is(name, "hook");
    return 1;
}

int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
    int32_t m = Misbehave(kGetProperty, obj, name);
    if (m >= 0) return m;
    value->type = VariantDouble;
    value->payload.doubleValue = DataOf(obj)->x;
    return 1;
}

int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
    int32_t m = Misbehave(kSetProperty, obj, name);
    if (m >= 0) return m;
    if (value->type != VariantDouble) return 0;
    DataOf(obj)->x = value->payload.doubleValue;
    return 1;
}

int32_t InvokeDefault(RuntimeObject* obj, const Variant*, uint32_t argCount, Variant* result) {
    int32_t m = Misbehave(kInvokeDefault, obj);
    if (m >= 0) return m;
    result->type = VariantDouble;
    result->payload.doubleValue = argCount + DataOf(obj)->x * 0;
    return 1;
}

int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount, Variant* result) {
    if (Is(name, "make")) {
        result->type = VariantObject;
        result->payload.objectValue = Make();
        return result->payload.objectValue != nullptr;
    }
    if (Is(name, "hook")) {
        for (uint32_t i = 0; i < argCount; ++i) {
            if (args[i].type != VariantObject || args[i].payload.objectValue == obj) continue;
            if (hook) host->ReleaseObject(hook);
            hook = args[i].payload.objectValue;
            host->RetainObject(hook);
        }
        return 1;
    }
    int32_t m = Misbehave(kInvoke, obj, name);
    if (m >= 0) return m;
    result->type = VariantDouble;
    result->payload.doubleValue = argCount + DataOf(obj)->x * 0;
    return 1;
}

int32_t Destruct(RuntimeObject* obj) {
    Data* data = DataOf(obj);
    delete data;
    --live;
    ++destructed;
    lastDestructed = obj;
    int32_t m = Misbehave(kDestruct, nullptr);
    return m >= 0 ? m : 1;
}

RuntimeClass hostileClass = {"Hostile", HasProperty, HasMethod, GetProperty, SetProperty,
                             InvokeDefault, Invoke, Destruct};

RuntimeObject* Make() {
    RuntimeObject* obj = nullptr;
    Data* data = new Data{0};
    host->CreateLuaObject(data, &hostileClass, &obj);
    if (obj == nullptr) {
        delete data;
        return nullptr;
    }
    ++live;
    return obj;
}

}  // namespace

extern "C" {

ZOV_MODULE_API int32_t hostile_set(const char* callback, int32_t action) {
    for (int i = 0; i < kCount; ++i) {
        if (std::strcmp(kNames[i], callback) == 0) {
            actions[i] = action;
            return 1;
        }
    }
    return 0;
}

ZOV_MODULE_API void hostile_reset(void) {
    std::memset(actions, 0, sizeof actions);
    if (hook) host->ReleaseObject(hook);
    hook = nullptr;
}

ZOV_MODULE_API int32_t hostile_live(void) { return live; }
ZOV_MODULE_API int32_t hostile_destructed(void) { return destructed; }
ZOV_MODULE_API int32_t hostile_used_after_destruct(void) { return usedAfterDestruct; }
ZOV_MODULE_API const RuntimeHostFuncs* hostile_host(void) { return host; }
ZOV_MODULE_API RuntimeObject* hostile_make(void) { return Make(); }

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) {
    host = funcs;
    return funcs != nullptr;
}

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

// Publishes one object as `hostile`; its proxy holds the only reference.
ZOV_MODULE_API int32_t zovLoad(void) {
    std::memset(actions, 0, sizeof actions);
    RuntimeObject* obj = Make();
    StringId name = nullptr;
    host->CreateLuaString("hostile", &name);
    int32_t ok = obj != nullptr && host->RegisterGlobalObject(name, obj);
    host->DeleteLuaString(name);
    if (obj) host->ReleaseObject(obj);
    return ok;
}

ZOV_MODULE_API int32_t zovUnload(void) {
    hostile_reset();
    return 1;
}

}  // extern "C"
