// C++ allocations of the runtime that fail (std::bad_alloc, or null from a
// nothrow new), stepped over scenarios like the Lua allocator test: no
// exception leaves a host function, a metamethod or an export, nothing
// leaks, and the counts stay right.
#include <functional>
#include <string>
#include <vector>

#include "support/FailingNew.h"
#include "runtime/AllocationSteps.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

class NewFailureTest : public AllocationStepTest {
protected:
    void SetUp() override {
        skipped_ = true;
#if defined(_WIN32)
        // Each DLL links its own C++ runtime: the executable's operator new is
        // not the runtime's there.
        GTEST_SKIP() << "operator new is replaced for the executable only";
#endif
        // The memory checker puts its own operator new in place of ours.
        if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "operator new is the memory checker's";
        skipped_ = false;
        UserObjTest::SetUp();
    }

    void TearDown() override {
        if (skipped_) return;  // nothing was set up
        failing_new::Disarm();
        UserObjTest::TearDown();
    }

    void ArmFailure(long n) override { failing_new::Arm(n); }
    void DisarmFailure() override { failing_new::Disarm(); }
    bool FailureHappened() const override { return failing_new::Failed(); }

    void Step(const std::string& name, const std::function<bool()>& scenario,
              const std::function<void()>& cleanup = [] {}) {
        AllocationStepTest::Step(name, 10000, scenario, cleanup);
    }

    // Runs a chunk without allocating on the test's side: only the runtime's
    // allocations count.
    bool skipped_ = false;

    bool Script(const char* code) {
        lua_State* L = this->L();
        int top = lua_gettop(L);
        bool ok = luaL_loadstring(L, code) == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK;
        lua_settop(L, top);
        return ok;
    }
};

}  // namespace

TEST_F(NewFailureTest, MetamethodsMakingWrappersAndObjects) {
    for (const char* code : {"testobj.value = {} testobj.value = nil", "testobj.value = print testobj.value = nil",
                             "local o = testobj:make(2) assert(o.x == 2)", "local v = testobj:count('new text', {})",
                             "testobj.value = coroutine.create(print) testobj.value = nil"}) {
        Step(code, [&] { return Script(code); });
    }
}

TEST_F(NewFailureTest, HostFunctions) {
    const RuntimeHostFuncs* host = H();
    RuntimeObject* made = nullptr;
    Step("CreateTable", [&] { return host->CreateTable(&made) == 1 && made != nullptr; },
         [&] {
             if (made) host->ReleaseObject(made);
             made = nullptr;
         });
    // Enough fresh texts that room for new cells must be made on the way;
    // the texts and the list of ids are made first, so that only the
    // runtime allocates in the scenario.
    constexpr int kFreshTexts = 4096;
    std::vector<std::string> texts;
    for (int i = 0; i < kFreshTexts; ++i) texts.push_back("made by new " + std::to_string(i));
    std::vector<StringId> ids;
    ids.reserve(kFreshTexts);
    Step("CreateLuaString", [&] {
        for (const std::string& text : texts) {
            StringId id = nullptr;
            if (host->CreateLuaString(text.c_str(), &id) != 1) return false;
            ids.push_back(id);
        }
        return true;
    },
         [&] {
             for (StringId id : ids) host->DeleteLuaString(id);
             ids.clear();
         });
    Step("CreateLuaObject", [&] {
        made = New(kTestClass, 1);
        return made != nullptr;
    },
         [&] {
             if (made) Release(made);
             made = nullptr;
         });
}
