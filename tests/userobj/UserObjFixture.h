#pragma once

// Shared by the user-object tests: loads the testclass module, reaches its
// helpers in the mapped library, and reads counts that scripts cannot see.

#include <cinttypes>
#include <cstdio>
#include <map>
#include <ostream>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "support/TestHost.h"

// The module's class records, by the index its helpers take.
enum TestClassIndex {
    kTestClass = 0,  // "TestObject"
    kTwinClass,      // a second record named "TestObject"
    kOtherClass,     // "OtherObject"
    kNullClass,      // "NullObject", every callback null
    kNullClass2,     // "NullObject2", every callback null
    kPartialClass,   // "PartialObject", only hasMethod of its own
    kNamelessClass,  // no class name
    kUntouchedClass, // "UntouchedObject", every callback null; never created
};

// Knob modes of testclass_set_knob.
enum TestKnob { kNormal = 0, kFail = 1, kBadType = 2, kRaise = 3 };

struct TestClassApi {
    const RuntimeHostFuncs* (*host)() = nullptr;
    RuntimeClass* (*cls)(int) = nullptr;
    RuntimeObject* (*make)(int, double) = nullptr;
    int32_t (*release)(RuntimeObject*) = nullptr;
    RuntimeObject* (*published)() = nullptr;
    double (*x)(RuntimeObject*) = nullptr;
    int32_t (*id)(RuntimeObject*) = nullptr;
    int32_t (*registerGlobal)(const char*, RuntimeObject*) = nullptr;
    int32_t (*unregisterGlobal)(const char*, RuntimeObject*) = nullptr;
    int32_t (*setKnob)(const char*, int32_t) = nullptr;
    void (*hold)(int32_t, RuntimeObject*) = nullptr;
    RuntimeObject* (*kept)() = nullptr;
    void (*releaseKept)() = nullptr;
    int32_t (*live)() = nullptr;
};

// Counts that a metamethod call must leave as they were.
struct Snapshot {
    std::vector<int32_t> refCounts;
    std::map<std::string, int> strings;
    bool operator==(const Snapshot& o) const { return refCounts == o.refCounts && strings == o.strings; }
};

inline std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    os << "refCounts{";
    for (int32_t c : s.refCounts) os << c << " ";
    os << "} strings{";
    for (const auto& [text, count] : s.strings) os << text << ":" << count << " ";
    return os << "}";
}

class UserObjTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        LoadModule();
    }

    void TearDown() override {
        RuntimeTest::TearDown();
        // Closing the state collected every proxy: no test object may remain.
        if (api_.live) {
            EXPECT_EQ(api_.live(), 0) << "test objects left alive after the state closed";
        }
    }

    // Loads testclass.dll into the current state and resolves its helpers.
    void LoadModule() {
        std::string path = TestModuleDir() + "testclass.dll";
        ASSERT_EQ(zovModuleRequire(path.c_str()), 1);
        Resolve(path, "testclass_host", api_.host);
        Resolve(path, "testclass_class", api_.cls);
        Resolve(path, "testclass_new", api_.make);
        Resolve(path, "testclass_release", api_.release);
        Resolve(path, "testclass_published", api_.published);
        Resolve(path, "testclass_x", api_.x);
        Resolve(path, "testclass_id", api_.id);
        Resolve(path, "testclass_register", api_.registerGlobal);
        Resolve(path, "testclass_unregister", api_.unregisterGlobal);
        Resolve(path, "testclass_set_knob", api_.setKnob);
        Resolve(path, "testclass_hold", api_.hold);
        Resolve(path, "testclass_kept", api_.kept);
        Resolve(path, "testclass_release_kept", api_.releaseKept);
        Resolve(path, "testclass_live", api_.live);
        loadMessages_ = TakeMessages();
        TakeCalls();
    }

    // As a host that starts over: shuts the runtime down, closes the state
    // and hands the runtime `fresh`, with the standard libraries, without
    // loading the module again (keep it mapped with KeepLibrary to call its
    // helpers meanwhile).
    void StartOver(lua_State* fresh) {
        zovModuleShutdown();
        lua_close(TestHost::Get().state);
        TestHost::Get().state = fresh;
        ASSERT_NE(fresh, nullptr);
        luaL_openlibs(fresh);
        ASSERT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);
    }

    template <typename F>
    static void Resolve(const std::string& path, const char* name, F& out) {
        out = reinterpret_cast<F>(MappedExport(path, name));
        ASSERT_NE(out, nullptr) << name;
    }

    const RuntimeHostFuncs* H() const { return api_.host(); }
    RuntimeClass* Class(int which) const { return api_.cls(which); }
    RuntimeObject* Published() const { return api_.published(); }

    // Runs `call` and checks that it left the Lua stack as it found it.
    template <typename F>
    auto Balanced(F call) -> decltype(call()) {
        int top = lua_gettop(L());
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            EXPECT_EQ(lua_gettop(L()), top) << "Lua stack changed";
        } else {
            auto result = call();
            EXPECT_EQ(lua_gettop(L()), top) << "Lua stack changed";
            return result;
        }
    }

    RuntimeObject* New(int which = kTestClass, double x = 0) {
        return Balanced([&] { return api_.make(which, x); });
    }
    int32_t Release(RuntimeObject* obj) {
        return Balanced([&] { return api_.release(obj); });
    }
    int32_t Register(const char* name, RuntimeObject* obj) {
        return Balanced([&] { return api_.registerGlobal(name, obj); });
    }
    int32_t Unregister(const char* name, RuntimeObject* owner) {
        return Balanced([&] { return api_.unregisterGlobal(name, owner); });
    }
    void Knob(const char* callback, TestKnob mode) { ASSERT_EQ(api_.setKnob(callback, mode), 1) << callback; }
    void Hold(int slot, RuntimeObject* obj) {
        Balanced([&] { api_.hold(slot, obj); });
    }
    // A new test object that only the module's slot `slot` holds; scripts
    // reach it with testobj:get(slot).
    RuntimeObject* NewHeld(int slot, double x = 0, int which = kTestClass) {
        RuntimeObject* obj = New(which, x);
        if (obj == nullptr) return nullptr;
        Hold(slot, obj);
        Release(obj);
        return obj;
    }
    // The wrapper the module keeps from `testobj:keep(<expression>)`.
    RuntimeObject* Keep(const std::string& expression) {
        std::string result = Do("return testobj:keep(" + expression + ")");
        EXPECT_EQ(result, "true") << expression;
        return api_.kept();
    }

    // Runs a chunk named "script", so error positions read "script:1:".
    // Answers its results joined by ",", via tostring, or "error: <text>".
    std::string Do(const std::string& code) {
        lua_State* L = this->L();
        int top = lua_gettop(L);
        std::string out;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=script") != LUA_OK ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            const char* text = lua_tostring(L, -1);
            out = std::string("error: ") + (text ? text : "(non-string error)");
        } else {
            for (int i = top + 1; i <= lua_gettop(L); ++i) {
                if (i > top + 1) out += ",";
                out += luaL_tolstring(L, i, nullptr);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
        return out;
    }

    // The error a statement raises inside a script's own pcall, or "no error".
    std::string ErrorOf(const std::string& statement) {
        return Do("local ok, e = pcall(function() " + statement +
                  " end) if ok then return 'no error' end return e");
    }

    void Collect() { Do("collectgarbage() collectgarbage()"); }

    // Text -> count of the string table in the registry (__stringtable).
    std::map<std::string, int> StringCounts() {
        lua_State* L = this->L();
        std::map<std::string, int> counts;
        lua_getfield(L, LUA_REGISTRYINDEX, "__stringtable");  // ... table
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {  // ... table key value
                if (lua_type(L, -2) == LUA_TSTRING && lua_islightuserdata(L, -1)) {
                    counts[lua_tostring(L, -2)] = *static_cast<int32_t*>(lua_touserdata(L, -1));
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
        return counts;
    }

    Snapshot Take(const std::vector<RuntimeObject*>& objects) {
        Snapshot s;
        for (RuntimeObject* obj : objects) s.refCounts.push_back(obj->refCount);
        s.strings = StringCounts();
        return s;
    }

    static std::string Hex(const void* address) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(address));
        return text;
    }

    TestClassApi api_;
    std::vector<std::string> loadMessages_;
};
