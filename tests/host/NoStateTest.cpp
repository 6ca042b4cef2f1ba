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
    EXPECT_EQ(zovModuleRequire(path.c_str()), 1);
    auto answers = reinterpret_cast<int32_t (*)()>(MappedExport(path, "early_answers"));
    ASSERT_NE(answers, nullptr);
    // CreateLuaStrings and CreateTable answer 1 whatever happens, and say
    // the failure with the nulls they write.
    EXPECT_EQ(answers(), 2);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{
                                  "LuaString.CreateLuaStrings:no Lua state.",
                                  "LuaString.CreateLuaString:no Lua state.",
                                  "LuaTable.CreateTable:no Lua state.",
                                  "LuaString.DeleteLuaStrings:no Lua state.",
                              }));
}

TEST_F(NoStateTest, EverySlotThatWorksOnLuaValuesRefuses) {
    const RuntimeHostFuncs* host = Host();
    ASSERT_NE(host, nullptr);
    RuntimeObject* table = nullptr;
    ASSERT_EQ(host->CreateTable(&table), 1);
    StringId x = nullptr;
    ASSERT_EQ(host->CreateLuaString("x", &x), 1);
    DropState();
    Variant name = Str(x), value = Null(), other = Null();
    uint32_t count = 0;
    const char* texts[1] = {"t"};
    static RuntimeClass cls = {"Early", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    int data = 0;
    // Each out-parameter starts as a value no refusal writes.
    int32_t isUser = 7, isTable = 7, isFunction = 7, flag = 7;
    RuntimeObject* made = table;
    RuntimeObject* madeTable = table;
    StringId id = x, ids[1] = {x};
    const char* text = "unwritten";
    StackCheck check(saved_);  // the host's state, which the runtime no longer has
    struct Case {
        const char* slot;
        int32_t answer;
        int32_t expected;  // 1 where the slot answers 1 always and its out-parameter says the failure
    };
    const std::vector<Case> cases = {
        {"RuntimeHost.HasProperty", host->HasProperty(table, &name, &flag), 0},
        {"RuntimeHost.HasMethod", host->HasMethod(table, &name, &flag), 0},
        {"RuntimeHost.GetProperty", host->GetProperty(table, &name, &value), 0},
        {"RuntimeHost.SetProperty", host->SetProperty(table, &name, &value), 0},
        {"RuntimeHost.InvokeDefault", host->InvokeDefault(table, nullptr, 0, &value), 0},
        {"RuntimeHost.Invoke", host->Invoke(table, &name, nullptr, 0, &value), 0},
        {"LuaUserObj.IsUserObject", host->IsUserObject(table, &isUser), 1},
        {"LuaUserObj.CreateLuaObject", host->CreateLuaObject(&data, &cls, &made), 1},
        {"RuntimeHost.RegisterGlobalObject", host->RegisterGlobalObject(name.payload.stringValue, table), 0},
        {"RuntimeHost.UnregisterGlobalObject", host->UnregisterGlobalObject(name.payload.stringValue, table), 0},
        {"LuaTable.CreateTable", host->CreateTable(&madeTable), 1},
        {"LuaTable.IsTable", host->IsTable(table, &isTable), 1},
        {"LuaTable.GetTableLength", host->GetTableLength(table, &count), 0},
        {"LuaTable.GetTableActualLength", host->GetTableActualLength(table, &count), 0},
        {"LuaTable.Enumerate", host->Enumerate(table, &value, &value, &other), 0},
        {"LuaTable.EnumerateAll", host->EnumerateAll(table, 1, &value, &other), 0},
        {"LuaFunction.IsFunction", host->IsFunction(table, &isFunction), 1},
        {"LuaString.CreateLuaString", host->CreateLuaString("t", &id), 0},
        {"LuaString.CreateLuaStrings", host->CreateLuaStrings(texts, 1, ids), 1},
        {"LuaString.GetLuaString", host->GetLuaString(name.payload.stringValue, &text), 0},
        {"LuaString.DeleteLuaString", host->DeleteLuaString(name.payload.stringValue), 0},
        {"LuaString.DeleteLuaStrings", host->DeleteLuaStrings(&name.payload.stringValue, 1), 0},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer, c.expected) << c.slot;
        expected.push_back(std::string(c.slot) + ":no Lua state.");
    }
    EXPECT_EQ(TakeMessages(), expected);
    // What the refusals wrote: a 0 or a null, where the slot always writes.
    EXPECT_EQ(std::vector<int32_t>({isUser, isTable, isFunction, flag}), std::vector<int32_t>({0, 0, 0, 7}));
    EXPECT_EQ(madeTable, nullptr);
    EXPECT_EQ(id, nullptr);
    EXPECT_EQ(ids[0], nullptr);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(value.type, VariantNull);  // Enumerate wrote nothing either
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(check.Intact());
    // Counting and plain reads need no state.
    void* userData = &data;
    EXPECT_EQ(host->GetUserData(table, &userData), 1);  // a table wrapper has none
    EXPECT_EQ(userData, nullptr);
    EXPECT_EQ(host->RetainObject(table), 1);
    EXPECT_EQ(host->ReleaseObject(table), 1);
    EXPECT_EQ(host->ReportError("reported", 0), 1);
    EXPECT_EQ(TakeMessages(),
              (std::vector<std::string>{"LuaUserObj.IsUserObject:arguments exist nullptr", "reported"}));
    TestHost::Get().state = saved_;
    zovModuleInit(TestModuleDir().c_str());
    EXPECT_EQ(host->ReleaseObject(table), 1);
    EXPECT_EQ(host->DeleteLuaString(name.payload.stringValue), 1);
    EXPECT_TRUE(TakeMessages().empty());
}
