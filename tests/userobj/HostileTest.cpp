// Class callbacks that misbehave: raise, throw, call back into the script
// (which may finalise the proxy by hand or collect garbage), or leave the
// Lua stack changed.  The host never crashes or aborts, and counts stay right.
#include "userobj/HostileFixture.h"

TEST_F(HostileTest, FinaliserCalledByHandInsideACallbackLeavesTheObjectWhole) {
    for (const CallbackCase& c : CallbackCases()) {
        SCOPED_TRACE(std::string(c.callback) + ": " + c.statement);
        ASSERT_EQ(Do("o = hostile:make() o:hook(function(p) getmetatable(p).__gc(p) end)"), "");
        Act(c.callback, kActCallHook);
        StackCheck check(L());
        Do(std::string("local o = o _G.o = nil ") + c.statement);
        EXPECT_TRUE(check.Intact());
        Act(c.callback, kActNormal);
        Do("collectgarbage() collectgarbage()");
        EXPECT_EQ(usedAfterDestruct_(), 0);
        EXPECT_EQ(live_(), 1);  // only the published object is left
        TakeMessages();
    }
}

TEST_F(HostileTest, GarbageCollectedInsideACallbackLeavesTheObjectWhole) {
    for (const CallbackCase& c : CallbackCases()) {
        SCOPED_TRACE(std::string(c.callback) + ": " + c.statement);
        ASSERT_EQ(Do("hostile:hook(function() collectgarbage() collectgarbage() end)"), "");
        Act(c.callback, kActCallHook);
        StackCheck check(L());
        // The statement's proxy is the only holder, and dead after its last use.
        EXPECT_EQ(Do(std::string("local o = hostile:make() ") + c.statement), "");
        EXPECT_TRUE(check.Intact());
        Act(c.callback, kActNormal);
        Do("collectgarbage() collectgarbage()");
        EXPECT_EQ(usedAfterDestruct_(), 0);
        EXPECT_EQ(live_(), 1);
        EXPECT_TRUE(TakeMessages().empty());
    }
}
