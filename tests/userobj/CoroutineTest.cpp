// Proxies used from coroutines: arguments and results live on the
// coroutine's stack, not on the host state's.
#include "userobj/UserObjFixture.h"

// The three results cover a property read, a method lookup and a call on the proxy.
TEST_F(UserObjTest, MetamethodsAnswerOnTheCoroutinesStack) {
    EXPECT_EQ(Do("testobj.x = 4 "
                 "return coroutine.wrap(function() return testobj.x, type(testobj.add), testobj(1, 2) end)()"),
              "4,function,3");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, LongLoopsInACoroutineKeepBothStacksBalanced) {
    int top = lua_gettop(L());
    // The sum of 1 to 5000 is 5000 * 5001 / 2 = 12502500, so one wrong read would show.
    EXPECT_EQ(Do("return coroutine.wrap(function() "
                 "  local n = 0 "
                 "  for i = 1, 5000 do testobj.x = i; n = n + testobj.x; testobj.own = i; testobj:count(i) end "
                 "  return n, testobj.own end)()"),
              "12502500,5000");
    // Even one slot left behind per pass would add up to thousands here.
    EXPECT_EQ(lua_gettop(L()), top);
}

TEST_F(UserObjTest, ErrorsInACoroutineReachItsPcall) {
    // The pcall runs inside the coroutine, so the error must be raised there.
    EXPECT_EQ(Do("return coroutine.wrap(function() "
                 "  return pcall(function() testobj.add = 1 end) end)()"),
              "false,userdata 'TestObject' already exist 'add' method, can not be set.");
}
