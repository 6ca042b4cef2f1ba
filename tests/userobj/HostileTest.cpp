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

// Raised inside __gc on a coroutine's stack, below a callback that called
// back into the script: the runtime must come back to the caller's stack
// (the hook's result is read there), not stay on the coroutine's.
TEST_F(HostileTest, DestructThatRaisesIsReportedAndTheWorkingStateRestored) {
    ASSERT_EQ(Do("hostile:hook(function() "
                 "  local co = coroutine.create(function() "
                 "    pcall(function() hostile:make() collectgarbage() collectgarbage() end) end) "
                 "  coroutine.resume(co) "
                 "  return 'hook done' "
                 "end)"),
              "");
    Act("destruct", kActRaise);
    Act("getProperty", kActCallHook);
    StackCheck check(L());
    EXPECT_EQ(Do("return hostile.x"), "0");
    EXPECT_TRUE(check.Intact());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"hostile: destruct raised"});
    Act("destruct", kActNormal);
    Act("getProperty", kActNormal);
    Do("collectgarbage() collectgarbage()");  // the coroutine and its stack are gone
    EXPECT_EQ(Do("hostile.x = 3 local t = {hostile.x, 'a', {}} return hostile.x + #t"), "6");
    EXPECT_TRUE(check.Intact());
    EXPECT_EQ(live_(), 1);
    EXPECT_TRUE(TakeMessages().empty());
}

// A callback that leaves a value on the Lua stack is a module's bug: it is
// reported with the class and the callback, the stack is put back, and the
// host goes on, whether a script or native code made the call.
TEST_F(HostileTest, CallbackThatUnbalancesTheStackIsReportedAndUndone) {
    if (CheckedRun()) GTEST_SKIP() << "checks the ordinary edge's words for a stack a module changed";
    for (const CallbackCase& c : CallbackCases()) {
        SCOPED_TRACE(std::string(c.callback) + ": " + c.statement);
        Act(c.callback, kActUnbalance);
        StackCheck check(L());
        EXPECT_EQ(Do(std::string("local o = hostile ") + c.statement), "");
        EXPECT_TRUE(check.Intact());
        std::vector<std::string> messages = TakeMessages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0],
                  std::string("ModuleCall:Hostile.") + c.callback + " changed the Lua stack by 1; restored.");
        Act(c.callback, kActNormal);
    }
    const RuntimeHostFuncs* host = host_();
    RuntimeObject* obj = make_();
    Act("getProperty", kActUnbalance);
    Variant name = Null(), value = Null();
    StackCheck check(L());
    EXPECT_EQ(host->GetProperty(obj, &name, &value), 1);
    EXPECT_TRUE(check.Intact());
    EXPECT_EQ(TakeMessages(),
              std::vector<std::string>{"ModuleCall:Hostile.getProperty changed the Lua stack by 1; restored."});
    EXPECT_EQ(host->ReleaseObject(obj), 1);
}

// A module written in C++ whose callback throws: the exception stops at the
// edge, is reported, and the call fails as if the callback had answered 0.
TEST_F(HostileTest, CallbackThatThrowsIsReportedAndFails) {
#if defined(_WIN32)
    // Each DLL links its own static C++ runtime and unwinder there: an
    // exception cannot leave the module's DLL at all.
    GTEST_SKIP() << "exceptions do not cross DLLs with static C++ runtimes";
#endif
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"hasMethod", "LuaUserObj.Index:rtclass->hasMethod return false."},
        {"hasProperty", "LuaUserObj.Index:rtclass->hasProperty return false."},
        {"getProperty", "LuaUserObj.Index:rtclass->getProperty return false."},
        {"setProperty", "LuaUserObj.NewIndex:rtclass->setProperty return false."},
        {"invokeDefault", "userdata 'Hostile' can not be call."},
        {"invoke", "LuaUserObj.Caller:rtclass->invoke return false."},
        {"invoke", "LuaUserObj.Caller:rtclass->invoke return false."},
    };
    for (size_t i = 0; i < CallbackCases().size(); ++i) {
        const CallbackCase& c = CallbackCases()[i];
        SCOPED_TRACE(std::string(c.callback) + ": " + c.statement);
        Act(c.callback, kActThrow);
        StackCheck check(L());
        EXPECT_EQ(Do(std::string("local o = hostile local ok, e = pcall(function() ") + c.statement +
                     " end) return e"),
                  failures[i].second);
        EXPECT_TRUE(check.Intact());
        EXPECT_EQ(TakeMessages(),
                  std::vector<std::string>{std::string("ModuleCall:Hostile.") + c.callback +
                                           " threw a C++ exception:hostile threw"});
        Act(c.callback, kActNormal);
    }
    Act("destruct", kActThrow);
    EXPECT_EQ(Do("hostile:make() collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(TakeMessages(),
              std::vector<std::string>{"ModuleCall:Hostile.destruct threw a C++ exception:hostile threw"});
    EXPECT_EQ(live_(), 1);
}

// A raise a callback asks for reaches the script from every metamethod;
// called through a host function instead, it stops at the edge, is reported
// and the host function answers 0.
TEST_F(HostileTest, CallbackThatRaisesReachesTheScriptOrIsReported) {
    std::vector<CallbackCase> cases = CallbackCases();
    cases.push_back({"hasMethod", "o.x = 2"});
    cases.push_back({"hasProperty", "o.x = 2"});
    for (const CallbackCase& c : cases) {
        SCOPED_TRACE(std::string(c.callback) + ": " + c.statement);
        ASSERT_EQ(Do("o = hostile:make()"), "");
        Act(c.callback, kActRaise);
        StackCheck check(L());
        EXPECT_EQ(Do(std::string("local o = o _G.o = nil local ok, e = pcall(function() ") + c.statement +
                     " end) return e"),
                  std::string("hostile: ") + c.callback + " raised");
        EXPECT_TRUE(check.Intact());
        Act(c.callback, kActNormal);
        Do("collectgarbage() collectgarbage()");
        EXPECT_EQ(live_(), 1);
        EXPECT_TRUE(TakeMessages().empty());
    }
    const RuntimeHostFuncs* host = host_();
    RuntimeObject* obj = make_();
    Act("getProperty", kActRaise);
    Variant name = Null(), value = Untouched();
    StackCheck check(L());
    EXPECT_EQ(host->GetProperty(obj, &name, &value), 0);
    EXPECT_TRUE(check.Intact());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"hostile: getProperty raised"});
    EXPECT_EQ(host->ReleaseObject(obj), 1);
    EXPECT_EQ(live_(), 1);
}

// A raise asked for while a metamethod holds the key's string-table count
// (and a value's) gives them back before it leaves: nothing else holds the
// texts, so their entries are gone afterwards.
TEST_F(HostileTest, ARaisingCallbackGivesBackTheTextsItHeld) {
    ASSERT_EQ(Do("o = hostile:make() key = 'only' .. 'here' value = 'only' .. 'there'"), "");
    for (const CallbackCase& c : std::vector<CallbackCase>{{"hasMethod", "return o[key]"},
                                                          {"hasMethod", "o[key] = value"},
                                                          {"invokeDefault", "o(value)"},
                                                          {"invoke", "o:m(value)"}}) {
        SCOPED_TRACE(c.statement);
        Act(c.callback, kActRaise);
        EXPECT_EQ(Do(std::string("local ok, e = pcall(function() ") + c.statement + " end) return e"),
                  std::string("hostile: ") + c.callback + " raised");
        Act(c.callback, kActNormal);
        EXPECT_EQ(Do("local t = debug.getregistry().__stringtable return tostring(t[key]) .. tostring(t[value])"),
                  "nilnil");
        EXPECT_TRUE(TakeMessages().empty());
    }
}

// A callback that releases the name it was only lent, twice: its second
// release and every later use of the name are reported; the runtime's own
// count on the name is given back without reading a freed cell.
TEST_F(HostileTest, CallbackReleasingTheNameItWasLentIsReportedAndHarmless) {
    if (CheckedRun()) GTEST_SKIP() << "deletes a string id it was lent, then uses it";
    for (const CallbackCase& c : CallbackCases()) {
        if (std::string(c.callback) == "invokeDefault") continue;  // it gets no name
        SCOPED_TRACE(std::string(c.callback) + ": " + c.statement);
        Act(c.callback, kActDropName);
        StackCheck check(L());
        Do(std::string("local o = hostile ") + c.statement);
        EXPECT_TRUE(check.Intact());
        std::vector<std::string> messages = TakeMessages();
        ASSERT_FALSE(messages.empty());
        for (const std::string& m : messages) EXPECT_NE(m.find("which does not exist"), std::string::npos) << m;
        Act(c.callback, kActNormal);
        EXPECT_EQ(Do("hostile.x = 1 return hostile.x + hostile:m(1, 2)"), "4");  // m counts self too
        EXPECT_TRUE(TakeMessages().empty());
    }
}

// A hook that gives the registry a metatable and takes the string table
// away, in the middle of a callback running on a coroutine: the callback's
// reads of the registry are raw, so no script runs under them, and the
// metamethod gives back everything it held.
TEST_F(HostileTest, ARegistryMetatableRunsNoScriptUnderACallback) {
    ASSERT_EQ(Do("hostile:hook(function() local r = debug.getregistry() "
                 "setmetatable(r, {__index = function(t, k) read = tostring(k) error('registry read') end}) "
                 "r.__stringtable = nil end)"),
              "");
    Act("hasMethod", kActCallHook);
    StackCheck check(L());
    Do("outcome = coroutine.wrap(function() return pcall(function() return hostile.x end) end)()");
    EXPECT_TRUE(check.Intact());
    Act("hasMethod", kActNormal);
    EXPECT_EQ(Do("return read"), "");
    EXPECT_EQ(Do("setmetatable(debug.getregistry(), nil) return hostile.x"), "0");
    TakeMessages();
}
