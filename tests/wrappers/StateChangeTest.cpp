// Table and function objects made on one Lua state, used and released after
// the host handed over another: their registry references mean nothing in
// the new state, and must not touch it.
#include "support/TestHost.h"

TEST_F(RuntimeTest, WrappersOfAStateThatIsGoneRefuseAndLeaveTheNewStateAlone) {
    if (CheckedRun()) GTEST_SKIP() << "uses a wrapper kept across a shutdown and a new state";
    const RuntimeHostFuncs* host = Host();
    ASSERT_NE(host, nullptr);
    RuntimeObject* old = nullptr;
    ASSERT_EQ(host->CreateTable(&old), 1);

    // The host closes its state and hands over a new one.
    zovModuleShutdown();
    lua_close(TestHost::Get().state);
    TestHost::Get().state = luaL_newstate();
    luaL_openlibs(L());
    ASSERT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);
    host = Host();
    ASSERT_NE(host, nullptr);
    TakeMessages();

    RuntimeObject* fresh = nullptr;
    ASSERT_EQ(host->CreateTable(&fresh), 1);
    StackCheck check(L());
    uint32_t length = 7;
    EXPECT_EQ(host->GetTableLength(old, &length), 0);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(host->ReleaseObject(old), 1);
    EXPECT_TRUE(check.Intact());
    EXPECT_EQ(TakeMessages(),
              (std::vector<std::string>{"LuaObj.PushObj:the object belongs to a Lua state that is gone.",
                                        "LuaTable.GetTableLength:expect table, got nil."}));
    // The new state's own references are untouched.
    EXPECT_EQ(host->GetTableLength(fresh, &length), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(host->ReleaseObject(fresh), 1);
    EXPECT_TRUE(TakeMessages().empty());
}
