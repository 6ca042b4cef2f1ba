// Host functions called while the runtime has no Lua state (before the host
// handed one over, or after it handed over none) refuse with a report.
#include "support/TestHost.h"

namespace {

// Takes the Lua state away from an initialised runtime and gives it back afterwards. Tests here
// must call DropState, because TearDown restores saved_ unconditionally and would otherwise hand
// the runtime a null state.
class NoStateTest : public RuntimeTest {
protected:
    // The host hands over no state.
    void DropState() {
        saved_ = TestHost::Get().state;
        TestHost::Get().state = nullptr;
        // Init runs again so that the runtime takes note of the missing state. Its message is
        // consumed here, which lets the tests compare their own messages from an empty log.
        zovModuleInit(TestModuleDir().c_str());
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{"zovModuleInit:the host has no Lua state."});
    }
    // The state is put back and the runtime initialised on it before the base class tears down, so
    // that the base teardown does not run against a null state.
    void TearDown() override {
        TestHost::Get().state = saved_;
        zovModuleInit(TestModuleDir().c_str());
        RuntimeTest::TearDown();
    }
    // Null until DropState runs; the fixture only keeps the pointer here and never closes the
    // state.
    lua_State* saved_ = nullptr;
};

}  // namespace

TEST_F(NoStateTest, ModuleLoadedWithoutAStateIsRefusedItsLuaWork) {
    DropState();
    std::string path = TestModuleDir() + "early.dll";
    // Binding a protocol module needs no state, so the load itself succeeds and only the module's
    // requests for strings and tables are refused.
    EXPECT_EQ(zovModuleRequire(path.c_str()), 1);
    auto answers = reinterpret_cast<int32_t (*)()>(MappedExport(path, "early_answers"));
    ASSERT_NE(answers, nullptr);
    EXPECT_EQ(answers(), 0);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{
                                  "LuaString.CreateLuaStrings:no Lua state.",
                                  "LuaString.CreateLuaString:no Lua state.",
                                  "LuaTable.CreateTable:no Lua state.",
                                  "LuaString.DeleteLuaStrings:no Lua state.",
                              }));
}

TEST_F(NoStateTest, EverySlotThatWorksOnLuaValuesRefuses) {
    // The table and the string are made while the state still exists. With valid arguments in
    // hand, a refusal below can only come from the missing state.
    const RuntimeHostFuncs* host = Host();
    ASSERT_NE(host, nullptr);
    RuntimeObject* table = nullptr;
    ASSERT_EQ(host->CreateTable(&table), 1);
    StringId x = nullptr;
    ASSERT_EQ(host->CreateLuaString("x", &x), 1);
    DropState();
    Variant name = Str(x), value = Null(), other = Null();
    int32_t flag = 0;
    uint32_t count = 0;
    StringId id = nullptr;
    const char* text = nullptr;
    const char* texts[1] = {"t"};
    RuntimeObject* made = nullptr;
    static RuntimeClass cls = {"Early", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    int data = 0;
    StackCheck check(saved_);  // the host's state, which the runtime no longer has
    struct Case {
        const char* slot;
        int32_t answer;
    };
    // The host calls run while this list is being built. Braced initialisers are evaluated left to
    // right, so the messages arrive in row order and can be compared as one sequence. Passing the
    // same string to both delete slots does no harm, as each refuses and deletes nothing.
    const std::vector<Case> cases = {
        {"RuntimeHost.HasProperty", host->HasProperty(table, &name, &flag)},
        {"RuntimeHost.HasMethod", host->HasMethod(table, &name, &flag)},
        {"RuntimeHost.GetProperty", host->GetProperty(table, &name, &value)},
        {"RuntimeHost.SetProperty", host->SetProperty(table, &name, &value)},
        {"RuntimeHost.InvokeDefault", host->InvokeDefault(table, nullptr, 0, &value)},
        {"RuntimeHost.Invoke", host->Invoke(table, &name, nullptr, 0, &value)},
        {"LuaUserObj.IsUserObject", host->IsUserObject(table, &flag)},
        {"LuaUserObj.CreateLuaObject", host->CreateLuaObject(&data, &cls, &made)},
        {"RuntimeHost.RegisterGlobalObject", host->RegisterGlobalObject(name.payload.stringValue, table)},
        {"RuntimeHost.UnregisterGlobalObject", host->UnregisterGlobalObject(name.payload.stringValue, table)},
        {"LuaTable.CreateTable", host->CreateTable(&made)},
        {"LuaTable.IsTable", host->IsTable(table, &flag)},
        {"LuaTable.GetTableLength", host->GetTableLength(table, &count)},
        {"LuaTable.GetTableActualLength", host->GetTableActualLength(table, &count)},
        {"LuaTable.Enumerate", host->Enumerate(table, &value, &value, &other)},
        {"LuaTable.EnumerateAll", host->EnumerateAll(table, 1, &value, &other)},
        {"LuaFunction.IsFunction", host->IsFunction(table, &flag)},
        {"LuaString.CreateLuaString", host->CreateLuaString("t", &id)},
        {"LuaString.CreateLuaStrings", host->CreateLuaStrings(texts, 1, &id)},
        {"LuaString.GetLuaString", host->GetLuaString(name.payload.stringValue, &text)},
        {"LuaString.DeleteLuaString", host->DeleteLuaString(name.payload.stringValue)},
        {"LuaString.DeleteLuaStrings", host->DeleteLuaStrings(&name.payload.stringValue, 1)},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer, 0) << c.slot;
        // The slot name doubles as the message prefix, as in "LuaTable.IsTable:no Lua state.", so
        // a slot that reports under another name fails the comparison.
        expected.push_back(std::string(c.slot) + ":no Lua state.");
    }
    EXPECT_EQ(TakeMessages(), expected);
    // Both CreateLuaObject and CreateTable were given this variable, and a refused call must leave
    // it untouched.
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(check.Intact());
    // Counting and plain reads need no state.
    void* userData = &data;
    // The variable starts out non-null, so the null found afterwards proves that the slot wrote
    // its answer.
    EXPECT_EQ(host->GetUserData(table, &userData), 1);  // a table wrapper has none
    EXPECT_EQ(userData, nullptr);
    // The pair balances, which leaves the reference from CreateTable to be released at the end.
    EXPECT_EQ(host->RetainObject(table), 1);
    EXPECT_EQ(host->ReleaseObject(table), 1);
    EXPECT_EQ(host->ReportError("reported", 0), 1);
    EXPECT_EQ(TakeMessages(),
              (std::vector<std::string>{"LuaUserObj.IsUserObject:arguments exist nullptr", "reported"}));
    // The refused deletion left the string in existence, so the state has to return before the
    // table and the string are given up. TearDown repeats the same restore later.
    TestHost::Get().state = saved_;
    zovModuleInit(TestModuleDir().c_str());
    EXPECT_EQ(host->ReleaseObject(table), 1);
    EXPECT_EQ(host->DeleteLuaString(name.payload.stringValue), 1);
    EXPECT_TRUE(TakeMessages().empty());
}
