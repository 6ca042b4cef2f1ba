#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestHost.h"

using Reports = std::vector<std::string>;

// What the wrapper tests share: the host table as a module sees it, and a
// table object made with CreateTable whose table scripts see as the global
// `probe`, so that values made by real scripts reach the slots as Variants
// read from its fields.  Every slot call goes through Call(), which checks
// that the Lua stack is left as it was.
class WrappersTest : public RuntimeTest {
protected:
    const RuntimeHostFuncs* host = nullptr;
    RuntimeObject* probe = nullptr;

    void SetUp() override {
        RuntimeTest::SetUp();
        if (limitedMemory_) UseLimitedState();
        host = Host();
        ASSERT_NE(host, nullptr);
        ASSERT_EQ(host->CreateTable(&probe), 1);
        ASSERT_NE(probe, nullptr);
        ASSERT_TRUE(PublishTableObject(host, probe, "probe"));
        ASSERT_EQ(Run(R"(
            -- Records what a call received: the count, then type:value for
            -- data and type:same|other for values compared with probe.refs.
            function probe.describe(...)
                local out = { tostring(select('#', ...)) }
                for i = 1, select('#', ...) do
                    local x = select(i, ...)
                    local t = type(x)
                    if t == 'table' or t == 'function' or t == 'thread' then
                        out[#out + 1] = t .. ':' .. (rawequal(x, probe.refs[t]) and 'same' or 'other')
                    else
                        out[#out + 1] = t .. ':' .. tostring(x)
                    end
                end
                probe.last = table.concat(out, ' ')
            end
            function probe.echo(...) return ... end
            function probe.count(...) return select('#', ...) end
            probe.refs = {}
        )"),
                  "");
        ASSERT_EQ(TakeMessages(), Reports{});
    }

    void TearDown() override {
        NoMemoryLimit();
        if (host) {
            EXPECT_EQ(TakeMessages(), Reports{}) << "reports the test did not look at";
            for (RuntimeObject* obj : held_) {
                EXPECT_EQ(host->ReleaseObject(obj), 1);
            }
            for (StringId id : interned_) {
                EXPECT_EQ(host->DeleteLuaString(id), 1);
            }
            if (probe) {
                EXPECT_EQ(host->ReleaseObject(probe), 1);
            }
            EXPECT_LE(StringTableSize(), 0) << "interned strings left behind";
            // Plain wrappers report their default destruct; nothing else may.
            for (const std::string& report : TakeMessages()) {
                EXPECT_EQ(report.rfind("LuaObj.Destruct:not implement:", 0), 0u) << report;
            }
        }
        RuntimeTest::TearDown();
    }

    // Calls a slot and checks that it left the Lua stack as it found it.
    template <typename Slot, typename... Args>
    int32_t Call(Slot slot, Args... args) {
        StackCheck check(L());
        int32_t result = slot(args...);
        EXPECT_TRUE(check.Intact()) << "a slot call left the Lua stack changed";
        return result;
    }

    // A String Variant the fixture owns and gives back after the test.
    Variant Text(const char* text) {
        StringId id = nullptr;
        EXPECT_EQ(host->CreateLuaString(text, &id), 1);
        interned_.push_back(id);
        return Str(id);
    }

    // The Variant that the value of a Lua expression converts to, read
    // through the probe object: owned by the caller.
    Variant Read(const std::string& expression) {
        EXPECT_EQ(Run("probe[1] = " + expression), "");
        Variant key = Num(1), value = Untouched();
        EXPECT_EQ(Call(host->GetProperty, probe, &key, &value), 1);
        EXPECT_EQ(Run("probe[1] = nil"), "");
        return value;
    }
    // An object wrapping the value of a Lua expression, given back by the
    // fixture after the test.
    RuntimeObject* Wrap(const std::string& expression) {
        RuntimeObject* obj = Take(expression);
        if (obj) held_.push_back(obj);
        return obj;
    }
    // The same, but the test gives the reference back itself.
    RuntimeObject* Take(const std::string& expression) {
        Variant v = Read(expression);
        EXPECT_EQ(v.type, VariantObject) << expression;
        return v.type == VariantObject ? v.payload.objectValue : nullptr;
    }

    // Gives back what a Variant that a slot wrote owns, and checks the
    // release succeeded.
    void Release(const Variant& v) {
        if (v.type == VariantString) {
            EXPECT_EQ(host->DeleteLuaString(v.payload.stringValue), 1);
        } else if (v.type == VariantObject) {
            EXPECT_EQ(host->ReleaseObject(v.payload.objectValue), 1);
        }
    }

    // A Variant as "type:value", in the words of Lua's type() and
    // tostring(); objects by what they wrap.
    std::string Describe(const Variant& v) {
        char text[64];
        switch (v.type) {
            case VariantVoid:
                return "void";
            case VariantNull:
                return "nil";
            case VariantBool:
                return v.payload.boolValue ? "boolean:true" : "boolean:false";
            case VariantInt32:
                return "int32:" + std::to_string(v.payload.int32Value);
            case VariantDouble:
                std::snprintf(text, sizeof text, "number:%.14g", v.payload.doubleValue);
                return text;
            case VariantString: {
                const char* s = nullptr;
                EXPECT_EQ(Call(host->GetLuaString, v.payload.stringValue, &s), 1);
                return std::string("string:") + (s ? s : "(gone)");
            }
            case VariantObject: {
                int32_t isTable = -1, isFunction = -1;
                Call(host->IsTable, v.payload.objectValue, &isTable);
                Call(host->IsFunction, v.payload.objectValue, &isFunction);
                return isTable ? "table" : isFunction ? "function" : "object";
            }
            default:
                return "type " + std::to_string(v.type);
        }
    }

    // The error text that Lua itself gives when the function that
    // `function` names is called with `args`.
    std::string LuaError(const std::string& function, const std::string& args = "") {
        return Eval("select(2, pcall(" + function + (args.empty() ? "" : ", " + args) + "))");
    }

    // Entries of the registry's string table, or -1 while it does not exist.

    // Messages name addresses in full, lower-case.
    static std::string Hex(const void* address) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(address));
        return text;
    }

    // Watches a value through a weak table; whether it survives a full
    // collection tells whether anything still references it.
    void Watch(const std::string& expression) {
        ASSERT_EQ(Run("probe.weak = setmetatable({ " + expression + " }, { __mode = 'v' })"), "");
    }
    bool WatchedAlive() {
        EXPECT_EQ(Run("collectgarbage(); collectgarbage()"), "");
        return Eval("probe.weak[1] ~= nil") == "true";
    }

    // Loads the reentry module, which lets scripts call back into native
    // code that works on the probe object through the host table.
    void LoadReentry() {
        ASSERT_EQ(Run("assert(require 'reentry')"), "");
        auto setup = reinterpret_cast<void (*)(const RuntimeHostFuncs*, RuntimeObject*)>(
            MappedExport(TestModuleDir() + "reentry.dll", "reentry_setup"));
        ASSERT_NE(setup, nullptr);
        setup(host, probe);
    }

    // Asserts exactly one report that begins with `prefix`.
    ::testing::AssertionResult OneReportStartingWith(const std::string& prefix) {
        Reports taken = TakeMessages();
        if (taken.size() != 1) return ::testing::AssertionFailure() << taken.size() << " reports";
        if (taken[0].compare(0, prefix.size(), prefix) != 0)
            return ::testing::AssertionFailure() << "report \"" << taken[0] << "\"";
        return ::testing::AssertionSuccess() << taken[0];
    }

    // A fixture that sets this before SetUp runs on a state whose allocator
    // refuses to grow past a limit, set with LimitMemory().
    bool limitedMemory_ = false;

    // From now on the state may not use more memory than it does, plus
    // `headroom` bytes; NoMemoryLimit() lifts it.
    void LimitMemory(size_t headroom = 0) {
        lua_gc(L(), LUA_GCCOLLECT, 0);
        Budget().limit = Budget().used + headroom;
    }
    static void NoMemoryLimit() { Budget().limit = SIZE_MAX; }

private:
    struct MemoryBudget {
        size_t used = 0;
        size_t limit = SIZE_MAX;
    };
    static MemoryBudget& Budget() {
        static MemoryBudget budget;
        return budget;
    }
    static void* LimitedAlloc(void*, void* block, size_t oldSize, size_t newSize) {
        MemoryBudget& budget = Budget();
        if (block == nullptr) oldSize = 0;
        if (newSize == 0) {
            budget.used -= oldSize;
            std::free(block);
            return nullptr;
        }
        if (newSize > oldSize && budget.used - oldSize + newSize > budget.limit) return nullptr;
        void* grown = std::realloc(block, newSize);
        if (grown) budget.used = budget.used - oldSize + newSize;
        return grown;
    }
    // Hands the runtime a new state made with the limited allocator.
    void UseLimitedState() {
        zovModuleShutdown();
        lua_close(L());
        Budget() = MemoryBudget{};
        TestHost::Get().state = lua_newstate(LimitedAlloc, nullptr);
        ASSERT_NE(L(), nullptr);
        luaL_openlibs(L());
        zovModuleInit(TestModuleDir().c_str());
    }

    std::vector<RuntimeObject*> held_;
    std::vector<StringId> interned_;

    // The table of a new table object lives only in the registry: mark it
    // through the object, find it there by the mark, make it `probe`.
};
