// A Lua allocator that fails the n-th allocation, stepped over each
// scenario until it runs through (see AllocationSteps.h).
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/AllocationSteps.h"

namespace {

// Fails the allocation numbered `failAt` (counting from 0) and Lua's retry
// of it after an emergency collection.
struct FailingAllocator {
    long failAt = -1;
    long count = 0;
    bool failed = false;
    void* retryPtr = nullptr;
    size_t retrySize = 0;
    bool retryPending = false;

    static void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
        auto* self = static_cast<FailingAllocator*>(ud);
        if (nsize == 0) {
            std::free(ptr);
            return nullptr;
        }
        bool grows = ptr == nullptr || nsize > osize;
        if (grows && self->Fails(ptr, nsize)) return nullptr;
        return std::realloc(ptr, nsize);
    }

    bool Fails(void* ptr, size_t nsize) {
        if (retryPending) {
            retryPending = false;
            if (ptr == retryPtr && nsize == retrySize) return true;
        }
        if (failAt < 0 || count++ != failAt) return false;
        failed = true;
        retryPending = true;
        retryPtr = ptr;
        retrySize = nsize;
        return true;
    }

    void Arm(long n) {
        failAt = n;
        count = 0;
        failed = false;
        retryPending = false;
    }
    void Disarm() {
        failAt = -1;
        retryPending = false;
    }
};

// Gives back what a Variant the runtime handed out owns.
void Give(const RuntimeHostFuncs* host, Variant* v) {
    if (v->type == VariantString) host->DeleteLuaString(v->payload.stringValue);
    if (v->type == VariantObject) host->ReleaseObject(v->payload.objectValue);
    v->type = VariantVoid;
}

class MemoryFailureTest : public AllocationStepTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // The same runtime, on a state whose allocator fails on request.
        lua_close(TestHost::Get().state);
        lua_State* L = lua_newstate(FailingAllocator::Alloc, &allocator_);
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        TestHost::Get().state = L;
        ASSERT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);
        LoadModule();
        TakeMessages();
    }

    void TearDown() override {
        allocator_.Disarm();
        UserObjTest::TearDown();
    }

    void ArmFailure(long n) override { allocator_.Arm(n); }
    void DisarmFailure() override { allocator_.Disarm(); }
    bool FailureHappened() const override { return allocator_.failed; }

    void Step(const std::string& name, const std::function<bool()>& scenario,
              const std::function<void()>& cleanup = [] {}) {
        steps_ += AllocationStepTest::Step(name, 100000, scenario, cleanup);
    }

    // A chunk that must not raise when memory suffices; its Lua errors are
    // failures of the scenario.
    bool Script(const std::string& code) { return Do(code).rfind("error: ", 0) != 0; }

    FailingAllocator allocator_;
    long steps_ = 0;
};

}  // namespace

// The module's own objects and the string table are the counts here: the
// test module is unloaded and loaded again around each step.
TEST_F(MemoryFailureTest, RequireOfAProtocolModule) {
    std::string path = TestModuleDir() + "hostile.dll";
    auto live = reinterpret_cast<int32_t (*)()>(MappedExport(path, "hostile_live"));
    long n = 0;
    for (; n < 100000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        std::map<std::string, int> strings = StringCounts();
        StackCheck check(L());
        allocator_.Arm(n);
        bool ran = Script("assert(require 'hostile')");
        bool failed = allocator_.failed;
        allocator_.Disarm();
        EXPECT_TRUE(check.Intact());
        if (!failed) {
            EXPECT_TRUE(ran);
            break;
        }
        EXPECT_FALSE(TakeMessages().empty() && ran) << "a failure went unreported";
        Collect();
        if (live == nullptr) live = reinterpret_cast<int32_t (*)()>(MappedExport(path, "hostile_live"));
        // A failed load leaves nothing behind; a load that survived the failure
        // keeps its published object.
        EXPECT_EQ(live ? live() : 0, ran ? 1 : 0);
        zovModuleShutdown();
        zovModuleInit(TestModuleDir().c_str());
        Collect();
        EXPECT_EQ(live ? live() : 0, 0);
        EXPECT_EQ(StringCounts(), strings);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(n, 0);
    LoadModule();
}

// The first creation on a fresh state makes the proxies' tables: short of
// memory on the way it is reported and answers null, and a later creation
// makes them whole.
TEST_F(MemoryFailureTest, FirstCreationOnAFreshState) {
    if (CheckedRun()) GTEST_SKIP() << "calls a module after zovModuleShutdown";
    std::string path = TestModuleDir() + "testclass.dll";
    void* mapped = KeepLibrary(path);  // its helpers stay callable across the shutdown
    ASSERT_NE(mapped, nullptr);
    StartOver(lua_newstate(FailingAllocator::Alloc, &allocator_));
    RuntimeObject* obj = nullptr;
    long n = 0;
    for (; n < 1000 && obj == nullptr; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        StackCheck check(L());
        allocator_.Arm(n);
        obj = api_.make(kTestClass, 3);
        bool failed = allocator_.failed;
        allocator_.Disarm();
        EXPECT_TRUE(check.Intact());
        if (obj != nullptr) break;
        EXPECT_TRUE(failed);
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{
                                      "LuaUserObj.CreateLuaObject:cannot register the proxy tables:not enough memory"});
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(n, 0);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(Register("made", obj), 1);
    Release(obj);
    EXPECT_EQ(Do("local r = debug.getregistry() local mt = r.__luauserobj_meta__ "
                 "return made.x, made:add(1), rawequal(getmetatable(made), mt), "
                 "type(mt.__index), type(mt.__newindex), type(mt.__call), type(mt.__gc), r.__luauserobj_weak__.__mode"),
              "3,4,true,function,function,function,function,v");
    EXPECT_TRUE(TakeMessages().empty());
    LoadModule();
    ForgetLibrary(mapped);
}

TEST_F(MemoryFailureTest, StringConversions) {
    const RuntimeHostFuncs* host = H();
    Step("CreateLuaString", [&] {
        StringId id = nullptr;
        if (host->CreateLuaString("a text made now", &id) != 1) return false;
        return host->DeleteLuaString(id) == 1;
    });
    Step("script string into a property",
         [&] { return Script("testobj.value = 'text ' .. 'joined here' assert(testobj.value == 'text joined here')"); },
         [&] { Do("testobj.value = nil"); });
}

TEST_F(MemoryFailureTest, TableConversionsAndWalks) {
    const RuntimeHostFuncs* host = H();
    RuntimeObject* made = nullptr;
    Step("table object",
         [&] {
             if (host->CreateTable(&made) != 1) return false;
             Variant key = Num(1), value = Num(2), out = Null();
             return host->SetProperty(made, &key, &value) == 1 && host->GetProperty(made, &key, &out) == 1;
         },
         [&] {
             if (made) host->ReleaseObject(made);
             made = nullptr;
         });
    ASSERT_EQ(Do("t = {1, 'two', {}, x = 'y'}"), "");
    RuntimeObject* table = Keep("t");
    Step("Enumerate", [&] {
        Variant key = Null(), nextKey, nextValue;
        bool ok = true;
        for (int i = 0; ok && i < 10; ++i) {
            ok = host->Enumerate(table, &key, &nextKey, &nextValue) == 1;
            if (!ok || nextKey.type == VariantNull) break;
            Give(host, &key);
            Give(host, &nextValue);
            key = nextKey;
        }
        Give(host, &key);
        return ok;
    });
    Step("EnumerateAll", [&] {
        Variant keys[4], values[4];
        for (int i = 0; i < 4; ++i) keys[i] = values[i] = Untouched();
        bool ok = host->EnumerateAll(table, 4, keys, values) == 1;
        for (int i = 0; i < 4; ++i) {
            if (ok) {
                Give(host, &keys[i]);
                Give(host, &values[i]);
                continue;
            }
            // A failed walk gave back what it had written, and left nothing
            // given back in the module's places.
            EXPECT_TRUE(keys[i].type == VariantVoid || keys[i].type == Untouched().type) << keys[i].type;
            EXPECT_TRUE(values[i].type == VariantVoid || values[i].type == Untouched().type) << values[i].type;
        }
        return ok;
    });
    api_.releaseKept();
}

// Walks and interning whose fresh texts make the string table grow: a write
// that fails between the two entries of a text is taken back, whether the
// walk's step, a conversion or the interning was protecting it.
TEST_F(MemoryFailureTest, WalksThatGrowTheStringTable) {
    const RuntimeHostFuncs* host = H();
    constexpr int kPairs = 40;
    ASSERT_EQ(Do("t = {} for i = 1, 40 do t['key' .. i] = 'value' .. i end"), "");
    RuntimeObject* table = Keep("t");
    // Both entries of every text, not only those the counts see.
    int entries = StringTableSize();
    Step("EnumerateAll of fresh texts", [&] {
        Variant keys[kPairs], values[kPairs];
        bool ok = host->EnumerateAll(table, kPairs, keys, values) == 1;
        for (int i = 0; ok && i < kPairs; ++i) {
            Give(host, &keys[i]);
            Give(host, &values[i]);
        }
        return ok;
    });
    // More texts than the walk above left room for; the values are held to
    // the end, so that the table keeps growing.
    constexpr int kMore = 100;
    ASSERT_EQ(Do("u = {} for i = 1, 100 do u['other' .. i] = 'more' .. i end"), "");
    RuntimeObject* more = Keep("u");
    Step("Enumerate of fresh texts", [&] {
        Variant key = Null(), nextKey, values[kMore + 1];  // and the walk's end
        int held = 0;
        bool ok = true;
        while (held <= kMore) {
            ok = host->Enumerate(more, &key, &nextKey, &values[held]) == 1;
            if (!ok || nextKey.type == VariantNull) break;
            Give(host, &key);
            key = nextKey;
            ++held;
        }
        Give(host, &key);
        for (int i = 0; i < held; ++i) Give(host, &values[i]);
        return ok && held == kMore;
    });
    // Interning C texts, as many: each under a protected step of its own.
    Step("CreateLuaStrings of fresh texts", [&] {
        std::vector<std::string> texts;
        for (int i = 0; i < kMore; ++i) texts.push_back("made " + std::to_string(i));
        std::vector<const char*> pointers;
        for (const std::string& text : texts) pointers.push_back(text.c_str());
        std::vector<StringId> ids(kMore, nullptr);
        host->CreateLuaStrings(pointers.data(), kMore, ids.data());
        bool ok = true;
        for (StringId id : ids) {
            if (id == nullptr) ok = false;
            else host->DeleteLuaString(id);
        }
        return ok;
    });
    EXPECT_EQ(StringTableSize(), entries);
    api_.releaseKept();
}

TEST_F(MemoryFailureTest, LuaFunctionCalledFromNativeCode) {
    const RuntimeHostFuncs* host = H();
    ASSERT_EQ(Do("f = function(a, b) return {a, b, tostring(a) .. b} end"), "");
    RuntimeObject* f = Keep("f");
    Step("InvokeDefault", [&] {
        Variant args[2] = {Num(1), Null()}, result = Void();
        if (host->CreateLuaString("second", &args[1].payload.stringValue) != 1) return false;
        args[1].type = VariantString;
        bool ok = host->InvokeDefault(f, args, 2, &result) == 1;
        if (ok) Give(host, &result);
        host->DeleteLuaString(args[1].payload.stringValue);
        return ok;
    });
    api_.releaseKept();
}

// Results that need new entries or wrappers, read and called without a
// protected step around the whole operation: a fresh text half entered
// when memory runs out is taken back.
TEST_F(MemoryFailureTest, ResultsMadeOutsideAWholeStep) {
    const RuntimeHostFuncs* host = H();
    ASSERT_EQ(Do("g = function(a) return 'made ' .. a end  "
                 "t = {s = string.rep('field', 3), f = function(a) return 'called ' .. a end}"),
              "");
    RuntimeObject* g = Keep("g");
    Step("InvokeDefault of a fresh text", [&] {
        Variant arg = Num(7), result = Void();
        bool ok = host->InvokeDefault(g, &arg, 1, &result) == 1;
        if (ok) Give(host, &result);
        return ok;
    });
    api_.releaseKept();
    RuntimeObject* t = Keep("t");
    Step("GetProperty of a fresh text", [&] {
        Variant name = Void(), value = Void();
        if (host->CreateLuaString("s", &name.payload.stringValue) != 1) return false;
        name.type = VariantString;
        bool ok = host->GetProperty(t, &name, &value) == 1;
        if (ok) Give(host, &value);
        host->DeleteLuaString(name.payload.stringValue);
        return ok;
    });
    Step("Invoke of a field", [&] {
        Variant name = Void(), arg = Num(3), result = Void();
        if (host->CreateLuaString("f", &name.payload.stringValue) != 1) return false;
        name.type = VariantString;
        bool ok = host->Invoke(t, &name, &arg, 1, &result) == 1;
        if (ok) Give(host, &result);
        host->DeleteLuaString(name.payload.stringValue);
        return ok;
    });
    api_.releaseKept();
}

TEST_F(MemoryFailureTest, ProxiesAndNamedGlobals) {
    Step("first push of a proxy", [&] { return Script("local o = testobj:make(3) assert(o.x == 3)"); });
    RuntimeObject* obj = New(kTestClass, 1);
    // Asking about an object never pushed makes its proxy.
    Step("IsUserObject", [&] {
        int32_t isUser = 0;
        return H()->IsUserObject(obj, &isUser) == 1 && isUser == 1;
    });
    Step(
        "named global",
        [&] { return api_.registerGlobal("named", obj) == 1 && api_.unregisterGlobal("named", obj) == 1; },
        [&] { Do("named = nil"); });
    Release(obj);
}

TEST_F(MemoryFailureTest, EachMetamethod) {
    for (const char* code : {"local v = testobj.x", "testobj.x = 4", "testobj.own = {} testobj.own = nil",
                             "local n = testobj(1, 'two', {})", "local v = testobj:add(1, 'two')",
                             "local m = testobj.count local n = m(1, 2, 3)"}) {
        Step(code, [&] { return Script(code); });
    }
}

// The last release runs the class's destruct inside a protected call, which
// may need memory itself (a collection gives back Lua's spare call records).
// When that call cannot start, destruct must still run: the module frees its
// data there, and nothing else would tell it the object is gone.
TEST_F(MemoryFailureTest, LastReleaseRunsDestructWhenItsProtectedCallCannotStart) {
    Step("last release after a collection", [&] {
        RuntimeObject* obj = api_.make(kTestClass, 1);
        if (obj == nullptr) return false;
        lua_gc(L(), LUA_GCCOLLECT, 0);
        return Release(obj) == 1;
    });
}
