// Objects published under global names and withdrawn on behalf of a class.
#include "userobj/UserObjFixture.h"

namespace {

// The helpers work in pairs: an id from Intern carries one count in the string table, and Forget
// gives it back. They serve the tests that call the host functions with an id in hand.
class GlobalObjectTest : public UserObjTest {
protected:
    StringId Intern(const char* text) {
        // Starts as null so that a failed create hands back a null id rather than an unset one.
        StringId id = nullptr;
        EXPECT_EQ(Balanced([&] { return H()->CreateLuaString(text, &id); }), 1);
        return id;
    }
    void Forget(StringId id) { EXPECT_EQ(Balanced([&] { return H()->DeleteLuaString(id); }), 1); }
};

}  // namespace

TEST_F(GlobalObjectTest, RegisterPublishesTheProxy) {
    // Slot 0 holds one reference and x starts at 3. The count of 2 below is that holder plus the
    // proxy, and get(0) finds the same proxy instead of making another.
    RuntimeObject* obj = NewHeld(0, 3);
    EXPECT_EQ(Register("g1", obj), 1);
    EXPECT_EQ(obj->refCount, 2);  // the new proxy's reference only
    EXPECT_EQ(Do("return type(g1), g1.x, rawequal(g1, testobj:get(0))"), "userdata,3,true");
    // A second name gets the same proxy and no further reference.
    EXPECT_EQ(Register("g2", obj), 1);
    EXPECT_EQ(obj->refCount, 2);
    EXPECT_EQ(Do("return rawequal(g1, g2)"), "true");
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(StringCounts().empty());  // the module gave its name ids back
}

TEST_F(GlobalObjectTest, RegisterRefusesANameInUse) {
    RuntimeObject* obj = New(kTestClass, 1);
    // The value false matters here: a name counts as free only when it holds nil, so a plain truth
    // test on the old value would let flag be overwritten.
    Do("flag = false tab = {} text = 'x'");
    for (const char* name : {"print", "flag", "tab", "text", "testobj", "string"}) {
        SCOPED_TRACE(name);
        std::string type = Do(std::string("return type(") + name + ")");
        EXPECT_EQ(Register(name, obj), 0);
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{std::string(name) + " already registered."});
        EXPECT_EQ(Do(std::string("return type(") + name + ")"), type);
    }
    EXPECT_EQ(Do("return flag, rawequal(testobj, testobj:self())"), "false,true");
    // The 1 is the reference New gave the test; a proxy would have made it 2.
    EXPECT_EQ(obj->refCount, 1);  // never pushed
    Release(obj);
}

TEST_F(GlobalObjectTest, WithdrawnBySameClassRecord) {
    RuntimeObject* obj = NewHeld(0);
    RuntimeObject* sibling = New(kTestClass);
    ASSERT_EQ(Register("g", obj), 1);
    EXPECT_EQ(Unregister("g", obj), 1);
    EXPECT_EQ(Do("return g"), "nil");
    // Withdrawing only clears the global. The proxy is garbage but still holds its reference until
    // Collect finalises it, so the count is 2 here and 1 afterwards.
    EXPECT_EQ(obj->refCount, 2);  // withdrawing releases nothing itself
    Collect();
    EXPECT_EQ(obj->refCount, 1);
    // Registered again, then withdrawn by another object of the class.
    ASSERT_EQ(Register("g", obj), 1);
    // The class record decides, not the object: sibling never registered the name, but shares its
    // record with obj.
    EXPECT_EQ(Unregister("g", sibling), 1);
    EXPECT_EQ(Do("return g"), "nil");
    // A global that a script set itself to a proxy.
    Do("mine = testobj");
    // Both names hold one proxy, and only the name that was passed is cleared; testobj keeps it.
    EXPECT_EQ(Unregister("mine", sibling), 1);
    EXPECT_EQ(Do("return mine, type(testobj)"), "nil,userdata");
    // Another object may take the name afterwards.
    EXPECT_EQ(Register("g", sibling), 1);
    EXPECT_EQ(Do("return rawequal(g, testobj:get(0))"), "false");
    EXPECT_TRUE(Messages().empty());
    Release(sibling);
}

TEST_F(GlobalObjectTest, WithdrawalByAnotherClassIsRefused) {
    RuntimeObject* obj = NewHeld(0);
    // This class has the same name as obj's but a record of its own, so a check that compared
    // names would wrongly let it through.
    RuntimeObject* twin = New(kTwinClass);
    RuntimeObject* other = New(kOtherClass);
    RuntimeObject* table = Keep("{}");
    ASSERT_NE(table, nullptr);
    // Drops whatever the setup reported, because the loop compares the whole message list.
    TakeMessages();
    ASSERT_EQ(Register("g", obj), 1);
    struct Case {
        const char* what;
        RuntimeObject* owner;
        std::string report;
    };
    for (const Case& c : std::vector<Case>{
             {"same name, another record", twin, "g can not be unregistered by TestObject."},
             {"another class", other, "g can not be unregistered by OtherObject."},
             {"a class without a name", table, "g can not be unregistered by (unnamed)."},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Unregister("g", c.owner), 0);
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{c.report});
        EXPECT_EQ(Do("return rawequal(g, testobj:get(0))"), "true");
    }
    // Three refusals leave the registration intact, so the rightful class can still withdraw it.
    EXPECT_EQ(Unregister("g", obj), 1);
    Release(twin);
    Release(other);
}

TEST_F(GlobalObjectTest, WithdrawingAGlobalThatHoldsNoProxyIsRefused) {
    // A script cannot make a light userdata, so the C API sets this one. Lua calls both it and
    // io.stdout "userdata", which is why the type name alone cannot identify a proxy.
    lua_pushlightuserdata(L(), this);
    lua_setglobal(L(), "light");
    Do("tab = {} fn = print text = 'x' num = 1 flag = false file = io.stdout");
    for (const char* name : {"absent", "tab", "fn", "text", "num", "flag", "light", "file"}) {
        SCOPED_TRACE(name);
        // For tables, functions and userdata tostring includes the address, so equal text before
        // and after means the same value, not just the same type.
        std::string before = Do(std::string("return tostring(") + name + ")");
        EXPECT_EQ(Unregister(name, Published()), 0);
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{std::string(name) + " not registered."});
        EXPECT_EQ(Do(std::string("return tostring(") + name + ")"), before);
    }
}

TEST_F(GlobalObjectTest, RegisteringATableWrapperSetsTheTableItself) {
    Do("t = {1, 2}");
    RuntimeObject* wrapper = Keep("t");
    ASSERT_NE(wrapper, nullptr);
    // The global receives the wrapped table, not a proxy. That is why neither withdrawal below
    // succeeds, not even the one on behalf of the wrapper itself.
    EXPECT_EQ(Register("tw", wrapper), 1);
    EXPECT_EQ(Do("return rawequal(tw, t)"), "true");
    EXPECT_EQ(Unregister("tw", Published()), 0);
    EXPECT_EQ(Unregister("tw", wrapper), 0);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"tw not registered.", "tw not registered."}));
    EXPECT_EQ(Do("return rawequal(tw, t)"), "true");
}

TEST_F(GlobalObjectTest, NullObjectOrOwnerIsRefused) {
    StringId name = Intern("nullcase");
    EXPECT_EQ(Balanced([&] { return H()->RegisterGlobalObject(name, nullptr); }), 0);
    // Only the number of reports is fixed here, not their wording.
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_EQ(Do("return nullcase"), "nil");
    // The name must hold a proxy first; otherwise the next call could be refused because nothing
    // is registered, and the null owner would go untested.
    ASSERT_EQ(Register("nullcase", Published()), 1);
    EXPECT_EQ(Balanced([&] { return H()->UnregisterGlobalObject(name, nullptr); }), 0);
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_EQ(Do("return rawequal(nullcase, testobj)"), "true");
    Forget(name);
}

TEST_F(GlobalObjectTest, NameWithoutTextIsRefusedWithTheStringTablesReport) {
    if (CheckedRun()) GTEST_SKIP() << "uses a deleted string id";
    StringId dead = Intern("gone");
    // With its count given back the id no longer has a text. Both host calls must stop at that
    // lookup, with the string table's report as the only one.
    Forget(dead);
    std::string report = "LuaString.GetLuaString:getting a lua string(" + Hex(dead) + ") which does not exist.";
    EXPECT_EQ(Balanced([&] { return H()->RegisterGlobalObject(dead, Published()); }), 0);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{report});
    EXPECT_EQ(Balanced([&] { return H()->UnregisterGlobalObject(dead, Published()); }), 0);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{report});
    EXPECT_EQ(Do("return gone"), "nil");
}

TEST_F(GlobalObjectTest, RaisingGlobalsMetatableIsReportedNotPropagated) {
    RuntimeObject* obj = New(kTestClass);
    // Reads of absent globals raise.
    Do("setmetatable(_G, {__index = function(_, k) error('no read of ' .. k, 0) end})");
    // Registering first reads the global to see whether the name is taken. The name is absent, so
    // that read runs __index and raises before anything is written.
    EXPECT_EQ(Register("fresh", obj), 0);
    std::vector<std::string> messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("no read of fresh"), std::string::npos) << messages[0];
    EXPECT_EQ(Unregister("fresh", obj), 0);
    messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("no read of fresh"), std::string::npos) << messages[0];
    // Writes of new globals raise.
    Do("setmetatable(_G, {__newindex = function(_, k) error('no write of ' .. k, 0) end})");
    // This metatable has no __index, so the read gives nil, the name counts as free, and the raise
    // now comes from the write.
    EXPECT_EQ(Register("fresh", obj), 0);
    messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("no write of fresh"), std::string::npos) << messages[0];
    Do("setmetatable(_G, nil)");
    EXPECT_EQ(Do("return rawget(_G, 'fresh')"), "nil");
    // Nothing was left half done: the name still works normally.
    EXPECT_EQ(Register("fresh", obj), 1);
    EXPECT_EQ(Do("return fresh.x"), "0");
    EXPECT_TRUE(Messages().empty());
    Release(obj);
}

TEST_F(GlobalObjectTest, GlobalHoldingASpentProxyIsNotRegistered) {
    // Calling __gc by hand spends the proxy but leaves a userdata in the global. Withdrawal must
    // notice that no object is behind it, although its type is unchanged.
    Do("spent = testobj:make(1) getmetatable(spent).__gc(spent)");
    EXPECT_EQ(Unregister("spent", Published()), 0);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"spent not registered."});
    EXPECT_EQ(Do("return type(spent)"), "userdata");
}
