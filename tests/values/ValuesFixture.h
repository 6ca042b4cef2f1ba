#pragma once

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/TestHost.h"

// What the value tests share: the host table as a module sees it, a table
// wrapper whose table scripts see as the global `probe` (so real Lua values
// reach the slots through its fields), the test class of the valueprobe
// module, and checks that every slot call leaves the Lua stack as it was.
class ValuesTest : public RuntimeTest {
protected:
    const RuntimeHostFuncs* host = nullptr;
    RuntimeObject* probe = nullptr;      // table wrapper of the global `probe`
    RuntimeClass* probeClass = nullptr;  // the valueprobe module's class
    void (*destructChecks)(int) = nullptr;

    void SetUp() override {
        RuntimeTest::SetUp();
        host = Host();
        ASSERT_NE(host, nullptr);
        LoadValueProbe();
        ASSERT_NE(probeClass, nullptr);
        destructChecks(0);
        ASSERT_EQ(Call(host->CreateTable, &probe), 1);
        ASSERT_NE(probe, nullptr);
        ASSERT_TRUE(PublishTableObject(host, probe, "probe"));
        ASSERT_EQ(Run(R"(
            -- Records how many values a call received and what each was.
            function probe.describe(...)
                local out = { tostring(select('#', ...)) }
                for i = 1, select('#', ...) do
                    local x = select(i, ...)
                    out[#out + 1] = type(x) .. ':' .. tostring(x)
                end
                probe.last = table.concat(out, ' ')
            end
            function probe.same(x) probe.last = tostring(rawequal(x, probe.ref)) end
            function probe.echo(...) return ... end
        )"),
                  "");
        ASSERT_EQ(TakeMessages(), std::vector<std::string>{});
    }

    void TearDown() override {
        if (host) {
            EXPECT_LE(StringTableSize(), 0) << "interned strings left behind";
        }
        if (probe) host->ReleaseObject(probe);
        RuntimeTest::TearDown();
    }

    // Calls a slot and checks that the Lua stack is as it was.
    template <typename Slot, typename... Args>
    int32_t Call(Slot slot, Args... args) {
        int top = lua_gettop(L());
        int32_t result = slot(args...);
        EXPECT_EQ(lua_gettop(L()), top) << "a slot call left the Lua stack changed";
        return result;
    }


    // Sets probe[slot] from a Lua expression and reads it back through the
    // table wrapper: the Variant that a real Lua value converts to.
    Variant Read(const std::string& expression, int slot = 1) {
        EXPECT_EQ(Run("probe[" + std::to_string(slot) + "] = " + expression), "");
        return ReadSlot(slot);
    }
    Variant ReadSlot(int slot = 1) {
        Variant key = Num(slot);
        Variant value = Typed(-99);
        EXPECT_EQ(Call(host->GetProperty, probe, &key, &value), 1);
        return value;
    }
    // Puts what `push` pushes into probe[1], for values scripts cannot make.
    template <typename Push>
    void SetSlotFromC(Push push) {
        lua_State* L = this->L();
        lua_getglobal(L, "probe");  // ... probe
        push(L);                    // ... probe value
        lua_rawseti(L, -2, 1);      // ... probe
        lua_pop(L, 1);
    }

    // A wrapper of the Lua value `expression`, with its one reference.
    RuntimeObject* Wrap(const std::string& expression, int slot = 1) {
        Variant v = Read(expression, slot);
        EXPECT_EQ(v.type, VariantObject) << expression;
        return v.type == VariantObject ? v.payload.objectValue : nullptr;
    }

    // Calls the Lua function probe.<name> with `args` through its function
    // wrapper; the function's record of what it received is probe.last.
    std::string CallProbe(const char* name, const Variant* args, uint32_t count) {
        Variant result = Invoke(name, args, count);
        EXPECT_EQ(result.type, VariantNull);
        return Eval("probe.last");
    }
    // The result of calling probe.<name> with `args`; the caller owns it.
    Variant Invoke(const char* name, const Variant* args, uint32_t count) {
        Variant result = Typed(-99);
        RuntimeObject* fn = Wrap(std::string("probe.") + name, 2);
        if (fn == nullptr) return result;
        EXPECT_EQ(Call(host->InvokeDefault, fn, args, count, &result), 1);
        EXPECT_EQ(host->ReleaseObject(fn), 1);
        EXPECT_EQ(Run("probe[2] = nil"), "");
        return result;
    }
    // Whether pushing `v` gives back the very value now in probe.ref.
    bool PushesBackRef(const Variant& v) { return CallProbe("same", &v, 1) == "true"; }

    // Entries of the registry's string table, or -1 while it does not exist.

    // A StringId is the address of its count cell.
    static int32_t Count(StringId id) { return *reinterpret_cast<const int32_t*>(id); }

    // Messages name addresses in full, lower-case.
    static std::string Hex(const void* address) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(address));
        return text;
    }

    // Watches the value in probe[1] through a weak table and drops probe[1],
    // so that from then on only registry references keep the value alive.
    void Watch() {
        EXPECT_EQ(Run("probe.weak = setmetatable({ probe[1] }, { __mode = 'v' }); probe[1] = nil"), "");
    }
    // Whether the watched value survives a full collection.
    bool WatchedAlive() {
        EXPECT_EQ(Run("collectgarbage(); collectgarbage()"), "");
        return Eval("probe.weak[1] ~= nil") == "true";
    }

private:
    void LoadValueProbe() {
        std::string path = TestModuleDir() + "valueprobe.dll";
        ASSERT_NE(zovModuleRequire(path.c_str()), 0);
        auto getClass = reinterpret_cast<RuntimeClass* (*)()>(MappedExport(path, "valueprobe_class"));
        destructChecks = reinterpret_cast<void (*)(int)>(MappedExport(path, "valueprobe_destruct_checks"));
        ASSERT_NE(getClass, nullptr);
        ASSERT_NE(destructChecks, nullptr);
        probeClass = getClass();
    }

    // The wrapper's table lives only in the registry: mark it through the
    // wrapper, find it there by the mark and make it the global `probe`.
};

// The call lines the valueprobe class logs, formatted as it formats them.
inline std::string ProbeLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string ProbeLine(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}
