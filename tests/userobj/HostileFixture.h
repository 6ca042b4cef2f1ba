/*
 * Gives a test a runtime with a native module whose callbacks can be switched, one by one, into a
 * chosen bad behaviour. SetUp requires the module and then looks up its exported control
 * functions, Act selects a behaviour for a named callback, and Do runs the script text that
 * triggers it. After the state has closed, TearDown asks the module whether objects leaked or were
 * used after destruction. CallbackCases pairs the callbacks with statements that reach them, so
 * that tests can loop over both.
 */
#pragma once

// Loads the hostile module, whose class callbacks misbehave on request.
#include <string>

#include "support/TestHost.h"

enum HostileAction {
    kActNormal = 0,
    kActRaise = 1,
    kActThrow = 2,
    kActCallHook = 3,
    kActUnbalance = 4,
    kActDropName = 5
};

class HostileTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        std::string path = TestModuleDir() + "hostile.dll";
        ASSERT_EQ(zovModuleRequire(path.c_str()), 1);
        Resolve(path, "hostile_set", set_);
        Resolve(path, "hostile_reset", reset_);
        Resolve(path, "hostile_live", live_);
        Resolve(path, "hostile_used_after_destruct", usedAfterDestruct_);
        Resolve(path, "hostile_host", host_);
        Resolve(path, "hostile_make", make_);
        TakeMessages();
    }

    void TearDown() override {
        // The reset comes before the base TearDown because closing the state still finalises
        // objects, and a destruct left misbehaving would act up there. The pointer is null if
        // SetUp stopped early.
        if (reset_) reset_();
        RuntimeTest::TearDown();
        if (live_) {
            EXPECT_EQ(live_(), 0) << "hostile objects left alive after the state closed";
        }
        if (usedAfterDestruct_) {
            EXPECT_EQ(usedAfterDestruct_(), 0) << "a callback ran on a destroyed object";
        }
    }

    template <typename F>
    static void Resolve(const std::string& path, const char* name, F& out) {
        out = reinterpret_cast<F>(MappedExport(path, name));
        ASSERT_NE(out, nullptr) << name;
    }

    void Act(const char* callback, HostileAction action) { ASSERT_EQ(set_(callback, action), 1) << callback; }

    // Runs a chunk named "script"; answers "" or "error: <text>", and checks
    // that the host state's stack is as it was.
    std::string Do(const std::string& code) {
        lua_State* L = this->L();
        int top = lua_gettop(L);
        std::string out;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=script") != LUA_OK ||
            lua_pcall(L, 0, 1, 0) != LUA_OK) {
            const char* text = lua_tostring(L, -1);
            out = std::string("error: ") + (text ? text : "(non-string error)");
        } else if (!lua_isnil(L, -1)) {
            out = luaL_tolstring(L, -1, nullptr);
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return out;
    }

    int32_t (*set_)(const char*, int32_t) = nullptr;
    void (*reset_)() = nullptr;
    int32_t (*live_)() = nullptr;
    int32_t (*usedAfterDestruct_)() = nullptr;
    const RuntimeHostFuncs* (*host_)() = nullptr;
    RuntimeObject* (*make_)() = nullptr;
};

// The metamethod calls that reach each callback, on an object `o` whose
// proxy holds its only reference.
struct CallbackCase {
    const char* callback;
    const char* statement;
};

// Order and number of entries matter: CallbackThatThrowsIsReportedAndFails takes its expected
// texts from a parallel list by index. The second invoke entry calls a method stored in a local,
// without the object as first argument.
inline const std::vector<CallbackCase>& CallbackCases() {
    static const std::vector<CallbackCase> cases = {
        {"hasMethod", "local v = o.x"},
        {"hasProperty", "local v = o.x"},
        {"getProperty", "local v = o.x"},
        {"setProperty", "o.x = 2"},
        {"invokeDefault", "o(1)"},
        {"invoke", "o:m(1)"},
        {"invoke", "local m = o.m m(1)"},
    };
    return cases;
}
