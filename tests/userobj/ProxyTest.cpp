// Proxies of native objects: creation, one proxy per object, collection,
// the IsUserObject / GetUserData / CreateLuaObject slots, fallback classes.
#include "userobj/UserObjFixture.h"

namespace {
const char kCreateRefused[] = "LuaUserObj.CreateLuaObject:arguments exist nullptr.";
const char kNotUserObject[] = "LuaUserObj.IsUserObject:arguments exist nullptr";
}  // namespace

TEST_F(UserObjTest, PublishedObjectIsAProxyWithTheSharedMetatable) {
    EXPECT_TRUE(loadMessages_.empty()) << loadMessages_.front();
    RuntimeObject* obj = Published();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->refCount, 2);  // the module's and the proxy's
    EXPECT_EQ(Do("return type(testobj)"), "userdata");
    EXPECT_EQ(Do("local r = debug.getregistry() return rawequal(getmetatable(testobj), r.__luauserobj_meta__)"),
              "true");
    EXPECT_EQ(Do("local mt = getmetatable(testobj) "
                 "return type(mt.__index), type(mt.__newindex), type(mt.__call), type(mt.__gc)"),
              "function,function,function,function");
    EXPECT_EQ(Do("local w = debug.getregistry().__luauserobj_weak__ "
                 "return type(w), rawequal(getmetatable(w), w), w.__mode"),
              "table,true,v");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, EveryPushOfALiveProxyGivesTheSameUserdata) {
    RuntimeObject* obj = NewHeld(0, 1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->refCount, 1);
    EXPECT_EQ(Do("a = testobj:get(0) b = testobj:get(0) return rawequal(a, b), rawequal(testobj:self(), testobj)"),
              "true,true");
    EXPECT_EQ(obj->refCount, 2);  // one proxy, one reference
    EXPECT_EQ(Published()->refCount, 2);
    Do("a = nil b = nil");
    Collect();
    EXPECT_EQ(obj->refCount, 1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, CollectedProxyGivesItsReferenceBackAndAPushMakesANewOne) {
    RuntimeObject* obj = NewHeld(0, 4);
    ASSERT_NE(obj, nullptr);
    Do("p = testobj:get(0) p.note = 'first'");
    EXPECT_EQ(obj->refCount, 2);
    Do("p = nil");
    Collect();
    EXPECT_EQ(obj->refCount, 1);
    // A new proxy: fresh field table, the object's own properties.
    EXPECT_EQ(Do("q = testobj:get(0) return q.x, q.note"), "4,nil");
    EXPECT_EQ(obj->refCount, 2);
    EXPECT_EQ(Do("return rawequal(q, testobj:get(0))"), "true");
    Do("q = nil");
    Collect();
    EXPECT_EQ(obj->refCount, 1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, PushDuringTheCollectionWindowMakesAWorkingProxy) {
    RuntimeObject* obj = NewHeld(0, 6);
    ASSERT_NE(obj, nullptr);
    // The table's finaliser, set after the proxy's, runs first: by then Lua
    // has cleared the proxy's weak-cache slot but not yet run its __gc.
    EXPECT_EQ(Do("local p = testobj:get(0) "
                 "setmetatable({}, {__gc = function() revived = testobj:get(0) end}) "
                 "p = nil collectgarbage() collectgarbage() "
                 "return type(revived), revived.x"),
              "userdata,6");
    EXPECT_EQ(obj->refCount, 2);  // the module's and the new proxy's
    EXPECT_EQ(Do("return rawequal(revived, testobj:get(0)), revived:add(1)"), "true,7");
    Do("revived = nil");
    Collect();
    EXPECT_EQ(obj->refCount, 1);
    // Another object's proxy must not be disturbed by the old slot.
    RuntimeObject* other = NewHeld(1, 9);
    EXPECT_EQ(Do("o1 = testobj:get(1) o0 = testobj:get(0) return o1.x, o0.x"), "9,7");
    Hold(0, nullptr);
    Do("o0 = nil");
    Collect();
    EXPECT_EQ(Do("return o1.x"), "9");
    EXPECT_EQ(other->refCount, 2);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, FinaliserCalledByHandForgetsTheObject) {
    RuntimeObject* obj = NewHeld(0, 2);
    ASSERT_NE(obj, nullptr);
    Do("p = testobj:get(0)");
    EXPECT_EQ(obj->refCount, 2);
    EXPECT_EQ(Do("getmetatable(p).__gc(p)"), "");
    EXPECT_EQ(obj->refCount, 1);
    // Reading through the spent proxy raises instead of touching the object.
    std::string error = ErrorOf("return p.x");
    EXPECT_NE(error, "no error");
    EXPECT_NE(ErrorOf("p.x = 1"), "no error");
    EXPECT_NE(ErrorOf("p()"), "no error");
    // A second call by hand and the real collection give nothing more back.
    Do("pcall(getmetatable(p).__gc, p)");
    EXPECT_EQ(obj->refCount, 1);
    EXPECT_EQ(Do("return testobj:get(0).x"), "2");  // the object still works
    Do("p = nil");
    Collect();
    EXPECT_EQ(obj->refCount, 1);
    TakeMessages();
}

TEST_F(UserObjTest, FinaliserByHandOnTheLastReferenceDestroysTheObject) {
    Do("m = testobj:make(3)");
    EXPECT_EQ(api_.live(), 2);
    TakeCalls();
    EXPECT_EQ(Do("getmetatable(m).__gc(m)"), "");
    EXPECT_EQ(api_.live(), 1);
    std::vector<std::string> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("destruct ", 0), 0u) << calls[0];
    EXPECT_NE(ErrorOf("return m.x"), "no error");
    Do("m = nil");
    Collect();
    EXPECT_TRUE(TakeCalls().empty());
    TakeMessages();
}

TEST_F(UserObjTest, ObjectMadeByAMethodLivesAsLongAsItsProxy) {
    EXPECT_EQ(Do("m = testobj:make(7) return m.x, m:add(1)"), "7,8");
    EXPECT_EQ(api_.live(), 2);
    TakeCalls();
    Do("m = nil");
    Collect();
    EXPECT_EQ(api_.live(), 1);
    std::vector<std::string> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("destruct ", 0), 0u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, ObjectReleasedBeforeAnyPushIsDestroyedAtOnce) {
    RuntimeObject* obj = New(kTestClass, 1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->refCount, 1);
    int id = api_.id(obj);
    EXPECT_EQ(Release(obj), 1);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"destruct " + std::to_string(id)});
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, IsUserObjectAnswersForUserObjects) {
    RuntimeObject* obj = New(kTestClass, 1);
    ASSERT_NE(obj, nullptr);
    int32_t isUser = 7;
    // Never pushed: asking makes its proxy, held only by the weak cache.
    EXPECT_EQ(Balanced([&] { return H()->IsUserObject(obj, &isUser); }), 1);
    EXPECT_EQ(isUser, 1);
    EXPECT_EQ(obj->refCount, 2);
    Collect();
    EXPECT_EQ(obj->refCount, 1);
    isUser = 7;
    EXPECT_EQ(Balanced([&] { return H()->IsUserObject(Published(), &isUser); }), 1);
    EXPECT_EQ(isUser, 1);
    EXPECT_EQ(Published()->refCount, 2);
    EXPECT_TRUE(Messages().empty());
    Release(obj);
}

TEST_F(UserObjTest, IsUserObjectAndGetUserDataRefuseWrappersAndNull) {
    struct Case {
        const char* what;
        std::string expression;
    };
    for (const Case& c : std::vector<Case>{{"table", "{}"}, {"Lua function", "function() end"},
                                           {"C function", "print"}, {"coroutine", "coroutine.create(print)"}}) {
        SCOPED_TRACE(c.what);
        RuntimeObject* wrapper = Keep(c.expression);
        ASSERT_NE(wrapper, nullptr);
        TakeMessages();
        int32_t isUser = 7;
        EXPECT_EQ(Balanced([&] { return H()->IsUserObject(wrapper, &isUser); }), 1);
        EXPECT_EQ(isUser, 0);
        void* data = &isUser;
        EXPECT_EQ(Balanced([&] { return H()->GetUserData(wrapper, &data); }), 1);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(TakeMessages(), (std::vector<std::string>{kNotUserObject, kNotUserObject}));
        api_.releaseKept();
        TakeMessages();  // a plain wrapper's last release reports (default class)
    }
    int32_t isUser = 7;
    EXPECT_EQ(Balanced([&] { return H()->IsUserObject(nullptr, &isUser); }), 1);
    EXPECT_EQ(isUser, 0);
    void* data = &isUser;
    EXPECT_EQ(Balanced([&] { return H()->GetUserData(nullptr, &data); }), 1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{kNotUserObject, kNotUserObject}));
}

TEST_F(UserObjTest, GetUserDataGivesBackThePointerTheObjectWasMadeWith) {
    int mine = 0;
    RuntimeObject* obj = nullptr;
    EXPECT_EQ(Balanced([&] { return H()->CreateLuaObject(&mine, Class(kNullClass), &obj); }), 1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->rtclass, Class(kNullClass));
    EXPECT_EQ(obj->refCount, 1);
    void* data = nullptr;
    EXPECT_EQ(Balanced([&] { return H()->GetUserData(obj, &data); }), 1);
    EXPECT_EQ(data, &mine);
    const char* name = nullptr;
    EXPECT_EQ(Balanced([&] { return H()->GetClassName(obj, &name); }), 1);
    EXPECT_STREQ(name, "NullObject");
    EXPECT_TRUE(Messages().empty());
    // Its destruct is the fallback's: it reports, and the object still goes.
    EXPECT_EQ(Release(obj), 1);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"LuaObj.Destruct:not implement:" + Hex(Class(kNullClass))});
    // Test objects read their native data through the same slot.
    RuntimeObject* test = New(kTestClass, 12.5);
    EXPECT_EQ(api_.x(test), 12.5);
    Release(test);
}

TEST_F(UserObjTest, CreateLuaObjectRefusesMissingArguments) {
    int mine = 0;
    RuntimeClass before = *Class(kUntouchedClass);
    struct Case {
        const char* what;
        void* userData;
        RuntimeClass* cls;
    };
    for (const Case& c : std::vector<Case>{{"null user data", nullptr, Class(kUntouchedClass)},
                                           {"null class", &mine, nullptr},
                                           {"class without a name", &mine, Class(kNamelessClass)}}) {
        SCOPED_TRACE(c.what);
        RuntimeObject* obj = reinterpret_cast<RuntimeObject*>(&mine);
        EXPECT_EQ(Balanced([&] { return H()->CreateLuaObject(c.userData, c.cls, &obj); }), 1);
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{kCreateRefused});
    }
    // Refused before anything was filled in.
    RuntimeClass after = *Class(kUntouchedClass);
    EXPECT_EQ(after.hasProperty, before.hasProperty);
    EXPECT_EQ(after.destruct, before.destruct);
    EXPECT_EQ(after.hasProperty, nullptr);
}

TEST_F(UserObjTest, NullCallbacksAreFilledFromTheFallbackClass) {
    RuntimeObject* a = New(kNullClass);
    RuntimeObject* b = New(kNullClass2);
    RuntimeObject* c = New(kPartialClass);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    const RuntimeClass& na = *Class(kNullClass);
    const RuntimeClass& nb = *Class(kNullClass2);
    const RuntimeClass& pc = *Class(kPartialClass);
    using Entries = std::vector<const void*>;
    auto entries = [](const RuntimeClass& k) {
        return Entries{reinterpret_cast<const void*>(k.hasProperty),   reinterpret_cast<const void*>(k.hasMethod),
                       reinterpret_cast<const void*>(k.getProperty),   reinterpret_cast<const void*>(k.setProperty),
                       reinterpret_cast<const void*>(k.invokeDefault), reinterpret_cast<const void*>(k.invoke),
                       reinterpret_cast<const void*>(k.destruct)};
    };
    for (const void* entry : entries(na)) EXPECT_NE(entry, nullptr);
    EXPECT_EQ(entries(na), entries(nb));  // both from the one fallback class
    EXPECT_STREQ(na.className, "NullObject");
    Entries partial = entries(pc);
    Entries fallback = entries(na);
    EXPECT_NE(partial[1], fallback[1]);  // its own hasMethod stays
    partial[1] = fallback[1];
    EXPECT_EQ(partial, fallback);
    // The second object of a filled record finds nothing to change.
    Entries filled = entries(na);
    RuntimeObject* a2 = New(kNullClass);
    EXPECT_EQ(entries(na), filled);
    EXPECT_EQ(a2->rtclass, a->rtclass);
    EXPECT_TRUE(Messages().empty());
    for (RuntimeObject* obj : {a, b, c, a2}) Release(obj);
    std::string na_hex = Hex(&na);
    EXPECT_EQ(TakeMessages(),
              (std::vector<std::string>{"LuaObj.Destruct:not implement:" + na_hex,
                                        "LuaObj.Destruct:not implement:" + Hex(&nb),
                                        "LuaObj.Destruct:not implement:" + Hex(&pc),
                                        "LuaObj.Destruct:not implement:" + na_hex}));
}

TEST_F(UserObjTest, FallbackFilledClassAnswersScriptsWithNotImplement) {
    RuntimeObject* obj = New(kNullClass);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(Register("nul", obj), 1);
    std::string cls = Hex(Class(kNullClass));
    struct Case {
        std::string statement, error, report;
    };
    for (const Case& c : std::vector<Case>{
             {"return nul.x", "LuaUserObj.Index:rtclass->hasMethod return false.", "LuaObj.HasMethod:not implement:"},
             {"return nul:add(1)", "LuaUserObj.Index:rtclass->hasMethod return false.",
              "LuaObj.HasMethod:not implement:"},
             {"nul.x = 1", "LuaUserObj.NewIndex:rtclass->hasMethod return false.", "LuaObj.HasMethod:not implement:"},
             {"nul.own = 1", "LuaUserObj.NewIndex:rtclass->hasMethod return false.",
              "LuaObj.HasMethod:not implement:"},
             {"return nul(1)", "userdata 'NullObject' can not be call.", "LuaObj.InvokeDefault:not implement:"},
         }) {
        SCOPED_TRACE(c.statement);
        Snapshot before = Take({obj});
        EXPECT_EQ(ErrorOf(c.statement), c.error);
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{c.report + cls});
        EXPECT_EQ(Take({obj}), before);
    }
    // The field table was never reached.
    EXPECT_EQ(Do("return debug.getuservalue(nul)"), "nil");
    ASSERT_EQ(Unregister("nul", obj), 1);
    Collect();
    EXPECT_EQ(obj->refCount, 1);
    Release(obj);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"LuaObj.Destruct:not implement:" + cls});
}

TEST_F(UserObjTest, ProxiesWorkInANewStateAfterTheFirstIsClosed) {
    if (CheckedRun()) GTEST_SKIP() << "holds a module's object across its unload";
    EXPECT_EQ(Do("testobj.x = 2 return testobj:add(1)"), "3");
    // An object the test holds across the change, with a proxy in the old state.
    RuntimeObject* survivor = New(kTestClass, 11);
    ASSERT_EQ(Register("survivor", survivor), 1);
    EXPECT_EQ(survivor->refCount, 2);
    // The host closes its state and hands the library a new one.
    zovModuleShutdown();
    lua_close(TestHost::Get().state);
    EXPECT_EQ(survivor->refCount, 1);  // its old proxy was collected with the state
    TestHost::Get().state = luaL_newstate();
    ASSERT_NE(L(), nullptr);
    luaL_openlibs(L());
    zovModuleInit(TestModuleDir().c_str());
    EXPECT_EQ(api_.live(), 1);  // the survivor only
    LoadModule();
    EXPECT_TRUE(loadMessages_.empty()) << loadMessages_.front();
    EXPECT_EQ(Do("local r = debug.getregistry() "
                 "return type(r.__luauserobj_meta__), type(r.__luauserobj_weak__), "
                 "rawequal(getmetatable(testobj), r.__luauserobj_meta__), r.__luauserobj_weak__.__mode"),
              "table,table,true,v");
    EXPECT_EQ(Do("testobj.x = 5 testobj.own = 'mine' return testobj.x, testobj:add(2), testobj.own, testobj(1)"),
              "5,7,mine,2");
    RuntimeObject* obj = NewHeld(0, 1);
    Do("p = testobj:get(0) p = nil");
    Collect();
    EXPECT_EQ(obj->refCount, 1);
    EXPECT_EQ(Do("return testobj:get(0).x"), "1");
    // The survivor gets a new proxy in the new state.
    ASSERT_EQ(Register("survivor", survivor), 1);
    EXPECT_EQ(survivor->refCount, 2);
    EXPECT_EQ(Do("return survivor.x, survivor:add(1), rawequal(getmetatable(survivor), getmetatable(testobj))"),
              "11,12,true");
    Release(survivor);
    EXPECT_TRUE(Messages().empty());
}

// The first creation in a state registers the proxies' metatable and cache,
// before any push; later creations leave the registry alone.
TEST_F(UserObjTest, TheFirstCreationRegistersTheProxyTables) {
    if (CheckedRun()) GTEST_SKIP() << "calls a module after zovModuleShutdown";
    std::string path = TestModuleDir() + "testclass.dll";
    void* mapped = KeepLibrary(path);  // its helpers stay callable across the shutdown
    ASSERT_NE(mapped, nullptr);
    StartOver(luaL_newstate());
    const std::string tables =
        "local r = debug.getregistry() return type(r.__luauserobj_meta__), type(r.__luauserobj_weak__)";
    EXPECT_EQ(Do(tables), "nil,nil");
    RuntimeObject* first = New(kTestClass, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Do("local r = debug.getregistry() local mt, w = r.__luauserobj_meta__, r.__luauserobj_weak__ "
                 "return type(mt.__index), type(mt.__newindex), type(mt.__call), type(mt.__gc), "
                 "rawequal(getmetatable(w), w), w.__mode"),
              "function,function,function,function,true,v");
    Do("local r = debug.getregistry() r.__luauserobj_meta__ = nil r.__luauserobj_weak__ = nil");
    RuntimeObject* second = New(kTestClass, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Do(tables), "nil,nil");
    Release(first);
    Release(second);
    EXPECT_TRUE(Messages().empty());
    LoadModule();
    ForgetLibrary(mapped);
}

// A module that releases its object once too often takes the reference
// its proxy held: the object is destroyed, and the proxy stays, inert,
// answering each use with a Lua error until it is collected.
TEST_F(UserObjTest, AProxyWhoseObjectWasReleasedOnceTooOftenIsInert) {
    if (CheckedRun()) GTEST_SKIP() << "releases an object once too often";
    RuntimeObject* obj = New(kTestClass, 5);
    ASSERT_EQ(Register("p", obj), 1);
    EXPECT_EQ(Do("m = p.add return m(p, 1)"), "6");
    EXPECT_EQ(obj->refCount, 2);  // the module's and the proxy's
    Release(obj);
    Release(obj);  // the proxy's
    EXPECT_EQ(TakeCalls().back().rfind("destruct ", 0), 0u);
    for (const char* statement : {"return p.x", "p.y = 1", "return p(1)", "return p:add(1)", "return m(p, 1)"}) {
        SCOPED_TRACE(statement);
        EXPECT_NE(ErrorOf(statement).find("has been released"), std::string::npos) << ErrorOf(statement);
    }
    // Handed to a module as a plain value, whose wrapper has the default
    // class (its destruct says so).
    EXPECT_EQ(Do("return rawequal(testobj.echo(p), p)"), "true");
    std::vector<std::string> messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("LuaObj.Destruct:not implement:", 0), 0u) << messages[0];
    EXPECT_EQ(Do("p = nil m = nil collectgarbage() collectgarbage() return testobj.x"), "0");
    EXPECT_TRUE(Messages().empty());
}

// A script that empties the proxies' cache while it holds a proxy makes the
// shutdown take that proxy for one Lua dropped, so its object may go: the
// proxy then stays inert, and its finaliser frees nothing twice.
TEST_F(UserObjTest, AnEmptiedCacheNeverFreesAnObjectUnderItsProxy) {
    NewHeld(0, 4);
    EXPECT_EQ(Do("keep = testobj:get(0) "
                 "local w = debug.getregistry().__luauserobj_weak__ for k in pairs(w) do w[k] = nil end "
                 "return keep.x"),
              "4");
    EXPECT_EQ(zovModuleShutdown(), 1);
    EXPECT_EQ(api_.live(), 0);
    EXPECT_NE(ErrorOf("return keep.x").find("has been released"), std::string::npos);
    EXPECT_NE(ErrorOf("return testobj:add(1)").find("has been released"), std::string::npos);
    ASSERT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);  // the fixture shuts down, then closes the state
}

// A first creation with no stack room left reports so, answers null and
// leaves the caller's stack as it was.
TEST_F(UserObjTest, AFirstCreationWithNoStackRoomLeavesTheStackAlone) {
    if (CheckedRun()) GTEST_SKIP() << "calls a module after zovModuleShutdown";
    void* mapped = KeepLibrary(TestModuleDir() + "testclass.dll");
    ASSERT_NE(mapped, nullptr);
    StartOver(luaL_newstate());
    int top = lua_gettop(L());
    while (lua_checkstack(L(), 1000))
        for (int i = 0; i < 1000; ++i) lua_pushboolean(L(), 1);
    while (lua_checkstack(L(), 4)) lua_pushboolean(L(), 1);
    int full = lua_gettop(L());
    EXPECT_EQ(api_.make(kTestClass, 1), nullptr);
    EXPECT_EQ(lua_gettop(L()), full);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{
                                  "LuaUserObj.CreateLuaObject:cannot register the proxy tables:not enough Lua stack "
                                  "space"});
    lua_settop(L(), top);
    LoadModule();
    ForgetLibrary(mapped);
}

// A second zovModuleInit looks for its tables in the registry without
// running a script: the host has no protected call below it.
TEST_F(UserObjTest, ASecondInitRunsNoScriptOnTheRegistry) {
    Do("local r = debug.getregistry() "
       "setmetatable(r, {__index = function(t, k) read = tostring(k) error('registry read') end}) "
       "r.__luauserobj_meta__ = nil");
    ASSERT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);
    EXPECT_EQ(Do("setmetatable(debug.getregistry(), nil) return read"), "nil");
    EXPECT_TRUE(Messages().empty());
}

// Between the shutdown and the next init no proxy is made: one made by a
// finaliser while the host closes its state would never be finalised, and
// its object would live on.  Proxies made before keep working.
TEST_F(UserObjTest, NoNewProxyAfterTheShutdown) {
    Do("holder = setmetatable({}, {__gc = function() made = testobj:make(1) end}) "
       "before = testobj:make(2)");
    EXPECT_EQ(zovModuleShutdown(), 1);
    EXPECT_EQ(Do("return testobj:make(3), before.x"), "nil,2");
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"LuaUserObj.PushObj:no new proxy after zovModuleShutdown."});
    ASSERT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);
    EXPECT_EQ(Do("return testobj:make(4).x"), "4");
    EXPECT_EQ(zovModuleShutdown(), 1);
    // The fixture closes the state: the finaliser's object is destroyed at
    // once, and none is left alive.
}

TEST_F(UserObjTest, ASecondInitOnTheSameStateKeepsItsProxies) {
    RuntimeObject* obj = NewHeld(0, 8);
    Do("keep = testobj:get(0) keep.note = 'stays'");
    EXPECT_EQ(obj->refCount, 2);
    zovModuleInit(TestModuleDir().c_str());
    EXPECT_EQ(Do("return rawequal(keep, testobj:get(0)), keep.note, keep.x, rawequal(testobj, testobj:self())"),
              "true,stays,8,true");
    EXPECT_EQ(obj->refCount, 2);
    EXPECT_EQ(Do("local r = debug.getregistry() return rawequal(getmetatable(keep), r.__luauserobj_meta__)"),
              "true");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, CallbackRaisingOutsideAnyLuaCallIsReported) {
    // Reached through the host table from native code: nothing could catch
    // a raise, so the message is reported and the slot answers.
    StringId id = nullptr;
    ASSERT_EQ(Balanced([&] { return H()->CreateLuaString("x", &id); }), 1);
    Variant name;
    name.type = VariantString;
    name.payload.stringValue = id;
    Knob("hasMethod", kRaise);
    int32_t has = 7;
    EXPECT_EQ(Balanced([&] { return H()->HasMethod(Published(), &name, &has); }), 0);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"testclass: hasMethod raised"});
    Knob("hasMethod", kNormal);
    EXPECT_EQ(Balanced([&] { return H()->HasMethod(Published(), &name, &has); }), 1);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(Balanced([&] { return H()->DeleteLuaString(id); }), 1);
    EXPECT_TRUE(Messages().empty());
}

// A collection that runs right at Lua's C-call limit cannot call a proxy's
// finaliser, and Lua drops it: the reference that proxy held is never given
// back by __gc.  The shutdown finds such proxies (collected, their cache slot
// empty, no finaliser pending) and gives the references back, so that the
// objects are destroyed while the module is still there.
TEST_F(UserObjTest, ShutdownGivesBackTheReferenceOfAProxyWhoseFinaliserLuaDropped) {
    int before = api_.live();
    std::string result = Do(
        "local dropped = 0\n"
        "local function garbage() testobj:make(1) end\n"
        "local function deep(n)\n"
        "  if n == 0 then collectgarbage() return end\n"
        "  local ok, e = pcall(deep, n - 1)\n"
        "  if not ok then error(e, 0) end\n"
        "end\n"
        "collectgarbage('stop')  -- the garbage waits for the collection deep down\n"
        "for n = 150, 230 do\n"
        "  garbage()\n"
        "  local ok, e = pcall(deep, n)\n"
        "  if not ok and tostring(e):find('__gc', 1, true) then dropped = dropped + 1 end\n"
        "end\n"
        "collectgarbage('restart') collectgarbage() collectgarbage()\n"
        "return dropped");
    ASSERT_NE(result, "0") << "no finaliser was dropped: the scenario does not reach Lua's limit";
    EXPECT_GT(api_.live(), before) << "objects whose proxies are gone";
    EXPECT_EQ(zovModuleShutdown(), 1);
    EXPECT_EQ(api_.live(), before);  // the published object: its proxy is the global testobj
    ASSERT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);  // the fixture shuts down again
}
