// Scripts using proxies: properties, own fields, methods, calls, and every
// error a script sees, with counts checked around each call.
#include "userobj/UserObjFixture.h"

using Calls = std::vector<std::string>;

TEST_F(UserObjTest, PropertyIsReadAndWrittenThroughTheClass) {
    EXPECT_EQ(Do("testobj.x = 5"), "");
    // The last number is the type of the value written, not the value: 5 is a number, logged as 4.
    // The class is asked for a method first and for a property only when there is no such method.
    EXPECT_EQ(TakeCalls(), (Calls{"hasMethod x", "hasProperty x", "setProperty x 4"}));
    EXPECT_EQ(api_.x(Published()), 5);  // stored natively
    EXPECT_EQ(Do("return testobj.x"), "5");
    EXPECT_EQ(TakeCalls(), (Calls{"hasMethod x", "hasProperty x", "getProperty x"}));
    EXPECT_EQ(Do("return rawget(debug.getuservalue(testobj) or {}, 'x')"), "nil");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, PropertyHoldsLuaValuesNatively) {
    RuntimeObject* obj = Published();
    EXPECT_EQ(Do("testobj.value = 'held text' return testobj.value"), "held text");
    // Writing another value into the property drops this reference, so after the next write the
    // text has no entry at all.
    EXPECT_EQ(StringCounts()["held text"], 1);  // the module's own reference
    EXPECT_EQ(Do("local t = {} testobj.value = t return rawequal(testobj.value, t)"), "true");
    EXPECT_EQ(StringCounts().count("held text"), 0u);
    EXPECT_EQ(Do("testobj.value = testobj:make(3) return testobj.value.x"), "3");
    EXPECT_EQ(Do("testobj.value = nil return testobj.value"), "nil");
    // The object made above was held by the property and by its proxy. Writing nil drops the first
    // hold and collecting drops the second, which leaves only the published object alive.
    Collect();
    EXPECT_EQ(api_.live(), 1);
    EXPECT_EQ(obj->refCount, 2);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, OwnFieldsLiveInTheProxysFieldTable) {
    // This has to come first: getuservalue runs no metamethod, so it shows the state before any
    // access makes the table.
    EXPECT_EQ(Do("return debug.getuservalue(testobj)"), "nil");
    // A read of an unknown key makes the (empty) field table.
    EXPECT_EQ(Do("return testobj.nothing, type(debug.getuservalue(testobj))"), "nil,table");
    EXPECT_EQ(TakeCalls(), (Calls{"hasMethod nothing", "hasProperty nothing"}));
    EXPECT_EQ(Do("testobj.own = 1 return testobj.own"), "1");
    // A stored field is no shortcut past the class. The write and the read that follows each ask
    // hasMethod and hasProperty before the field table is used.
    EXPECT_EQ(TakeCalls(), (Calls{"hasMethod own", "hasProperty own", "hasMethod own", "hasProperty own"}));
    EXPECT_EQ(Do("local t = {} testobj.tab = t return rawequal(testobj.tab, t), "
                 "rawequal(debug.getuservalue(testobj).tab, t)"),
              "true,true");
    // Drops the calls of the tab accesses, so that the next list begins with the number keys.
    TakeCalls();
    // A number key is stored under its string form.
    EXPECT_EQ(Do("testobj[1] = 'one' return testobj['1'], testobj[1], rawget(debug.getuservalue(testobj), '1')"),
              "one,nil,one");
    // The write turns the key 1 into '1' and logs it that way, as does the read of '1'. The read
    // of testobj[1] keeps its number, logged as #1, so it misses the field stored under the string
    // and gives nil.
    EXPECT_EQ(TakeCalls(), (Calls{"hasMethod 1", "hasProperty 1", "hasMethod 1", "hasProperty 1", "hasMethod #1",
                                  "hasProperty #1"}));
    // A read with a table key converts it, finds nothing and gives it back.
    Snapshot before = Take({Published()});
    EXPECT_EQ(Do("return testobj[{}]"), "nil");
    // The key arrives with type 6, the number that proxies and tables also show as arguments.
    EXPECT_EQ(TakeCalls(), (Calls{"hasMethod type6", "hasProperty type6"}));
    EXPECT_EQ(Take({Published()}), before);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, TwoProxiesHaveSeparateFieldTables) {
    NewHeld(0);
    NewHeld(1);
    // Fields belong to the single proxy, not to its class: tags set on a and b do not meet each
    // other and do not show on testobj.
    EXPECT_EQ(Do("a = testobj:get(0) b = testobj:get(1) a.tag = 'a' b.tag = 'b' return a.tag, b.tag, testobj.tag"),
              "a,b,nil");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, EveryMethodReadGivesANewClosure) {
    EXPECT_EQ(Do("local f, g = testobj.count, testobj.count return type(f), rawequal(f, g), f(), g(1)"),
              "function,false,0,1");
    // Each read asks hasMethod again, because closures are not cached. Without arguments invoke
    // gets a count of 0 and null in place of a list; g(1) passes one argument of type 4.
    EXPECT_EQ(TakeCalls(), (Calls{"hasMethod count", "hasMethod count", "invoke count 0:null", "invoke count 1:4"}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, ColonCallsPassTheObjectFirstAndDotCallsDoNot) {
    struct Case {
        std::string expression, result;
        Calls calls;
    };
    // The log reads count:types. For testobj:count('s', true, nil, {}) it is 5:6,5,2,1,6, which is
    // the object, a string, a boolean, a nil and a table. The nil in the middle is counted and
    // keeps its place. The order of the two add cases matters, since x carries over: the first
    // gives 0 + 2 = 2, the second 2 + 2 = 4.
    for (const Case& c : std::vector<Case>{
             {"testobj:count(3)", "2", {"hasMethod count", "invoke count 2:6,4"}},
             {"testobj.count(3)", "1", {"hasMethod count", "invoke count 1:4"}},
             {"testobj.count()", "0", {"hasMethod count", "invoke count 0:null"}},
             {"testobj:count('s', true, nil, {})", "5", {"hasMethod count", "invoke count 5:6,5,2,1,6"}},
             {"testobj:echo()", "true", {"hasMethod echo", "invoke echo 1:6"}},
             {"testobj.echo('back')", "back", {"hasMethod echo", "invoke echo 1:5"}},
             {"testobj:add(2)", "2", {"hasMethod add", "invoke add 2:6,4"}},
             {"testobj.add(2)", "4", {"hasMethod add", "invoke add 1:4"}},
         }) {
        SCOPED_TRACE(c.expression);
        Snapshot before = Take({Published()});
        // echo gives back its first argument, which in the colon form is the object itself, so
        // this case compares identity instead of text.
        std::string check = c.expression.find(":echo()") != std::string::npos
                                ? "return rawequal(" + c.expression + ", testobj)"
                                : "return " + c.expression;
        EXPECT_EQ(Do(check), c.result);
        EXPECT_EQ(TakeCalls(), c.calls);
        EXPECT_EQ(Take({Published()}), before);
    }
    EXPECT_EQ(api_.x(Published()), 4);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, CallingTheObjectReachesInvokeDefault) {
    Snapshot before = Take({Published()});
    // A call on the object passes the object first, as a colon call does, so 5 arrives as the
    // second argument and the count is 2. Even an empty call has a count of 1.
    EXPECT_EQ(Do("return testobj(5)"), "2");
    EXPECT_EQ(TakeCalls(), Calls{"invokeDefault 2:6,4"});
    EXPECT_EQ(Do("return testobj()"), "1");
    EXPECT_EQ(TakeCalls(), Calls{"invokeDefault 1:6"});
    EXPECT_EQ(Do("return testobj('a', testobj, {})"), "4");
    EXPECT_EQ(TakeCalls(), Calls{"invokeDefault 4:6,5,6,6"});
    EXPECT_EQ(Take({Published()}), before);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, VoidAndNullResultsGiveOneNil) {
    // A missing value also reads as nil, so the nil alone would not prove that a result was
    // returned; select counts the values to tell the two apart.
    EXPECT_EQ(Do("return select('#', testobj:void()), testobj:void()"), "1,nil");
    EXPECT_EQ(Do("return select('#', testobj:null()), testobj:null()"), "1,nil");
    EXPECT_EQ(Do("return select('#', testobj.echo()), testobj.echo()"), "1,nil");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, ResultOfAnUnknownTypeGivesNil) {
    struct Case {
        const char* callback;
        std::string code;
    };
    // The expected 1,nil,after means one value, that value nil, and the expression after it
    // undisturbed.
    for (const Case& c : std::vector<Case>{
             {"getProperty", "local a, b = testobj.x, 'after' return select('#', testobj.x), a, b"},
             {"invoke", "local a, b = testobj:add(1), 'after' return select('#', testobj:add(1)), a, b"},
             {"invokeDefault", "local a, b = testobj(1), 'after' return select('#', testobj(1)), a, b"},
         }) {
        SCOPED_TRACE(c.callback);
        Knob(c.callback, kBadType);
        Snapshot before = Take({Published()});
        EXPECT_EQ(Do(c.code), "1,nil,after");
        EXPECT_EQ(Take({Published()}), before);
        Knob(c.callback, kNormal);
    }
    // What is reported for such a type is left open here, so the messages are dropped unread.
    TakeMessages();
}

TEST_F(UserObjTest, ClosureKeepsItsProxyAlive) {
    RuntimeObject* obj = NewHeld(0, 1);
    // Nothing but f leads to this proxy when the collection runs, so the call works only if the
    // closure holds it. x starts at 1, hence 1 + 2 = 3. The count of 2 below is slot 0 plus the
    // proxy, and it falls to 1 once f is gone.
    EXPECT_EQ(Do("f = testobj:get(0).add collectgarbage() return f(2)"), "3");
    EXPECT_EQ(obj->refCount, 2);
    Do("f = nil");
    Collect();
    EXPECT_EQ(obj->refCount, 1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, WritingAMethodIsRefusedAndStoresNothing) {
    Snapshot before = Take({Published()});
    EXPECT_EQ(ErrorOf("testobj.add = 1"), "userdata 'TestObject' already exist 'add' method, can not be set.");
    // Reads find a method before a field, so a stored 'add' would stay hidden behind testobj.add.
    // The field table is read directly to show that nothing was stored.
    EXPECT_EQ(Do("return type(testobj.add), rawget(debug.getuservalue(testobj) or {}, 'add')"), "function,nil");
    EXPECT_EQ(Take({Published()}), before);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, KeysThatAreNeitherStringsNorNumbersCannotBeWritten) {
    // Reading with such a key is allowed and gives nil; writing with one is an error. Number keys
    // do pass on writes, since they have a string form.
    for (const char* key : {"{}", "true", "print", "testobj"}) {
        SCOPED_TRACE(key);
        std::string type = Do(std::string("return type(") + key + ")");
        Snapshot before = Take({Published()});
        EXPECT_EQ(ErrorOf(std::string("testobj[") + key + "] = 1"),
                  "script:1: bad argument #2 to '__newindex' (string expected, got " + type + ")");
        EXPECT_TRUE(TakeCalls().empty());  // no callback was reached
        EXPECT_EQ(Take({Published()}), before);
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UserObjTest, MetamethodsCalledByHandRefuseOtherValues) {
    struct Case {
        std::string statement, error;
    };
    // A script can reach these functions through getmetatable and hand them anything, so each
    // checks its first argument. io.stdout is the closest miss: a full userdata, but with another
    // metatable.
    for (const Case& c : std::vector<Case>{
             {"local mt = getmetatable(testobj) mt.__index({}, 'x')",
              "script:1: bad argument #1 to '__index' (__luauserobj_meta__ expected, got table)"},
             {"local mt = getmetatable(testobj) mt.__newindex(1, 'x', 2)",
              "script:1: bad argument #1 to '__newindex' (__luauserobj_meta__ expected, got number)"},
             {"local mt = getmetatable(testobj) mt.__call('s')",
              "script:1: bad argument #1 to '__call' (__luauserobj_meta__ expected, got string)"},
             {"local mt = getmetatable(testobj) mt.__gc(io.stdout)",
              "script:1: bad argument #1 to '__gc' (__luauserobj_meta__ expected, got userdata)"},
         }) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(ErrorOf(c.statement), c.error);
    }
    // The refused __gc must not have released anything.
    EXPECT_EQ(Published()->refCount, 2);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(Messages().empty());
}

// Each failing callback gives the script its own message; the counts of the
// object and of the string table are as before, and the field table unchanged.
TEST_F(UserObjTest, FailingCallbacksRaiseTheirMessages) {
    struct Case {
        const char* callback;
        TestKnob knob;
        std::string statement, error;
    };
    // A callback that fails is not one that answers no: a failing hasMethod raises at once instead
    // of going on to hasProperty. Rows marked kNormal leave the callback alone and get the error
    // from the module's own behaviour, such as refusing text for x. Strings, tables and functions
    // among the arguments are there because their converted forms must be given back on the error
    // path too.
    const std::vector<Case> cases = {
        {"hasMethod", kFail, "return testobj.x", "LuaUserObj.Index:rtclass->hasMethod return false."},
        {"hasProperty", kFail, "return testobj.x", "LuaUserObj.Index:rtclass->hasProperty return false."},
        {"getProperty", kFail, "return testobj.x", "LuaUserObj.Index:rtclass->getProperty return false."},
        {"hasMethod", kFail, "return testobj['key text']", "LuaUserObj.Index:rtclass->hasMethod return false."},
        {"hasMethod", kFail, "testobj.x = 1", "LuaUserObj.NewIndex:rtclass->hasMethod return false."},
        {"hasProperty", kFail, "testobj.x = 1", "LuaUserObj.NewIndex:rtclass->hasProperty return false."},
        {"hasProperty", kFail, "testobj.fresh = 'v'", "LuaUserObj.NewIndex:rtclass->hasProperty return false."},
        {"setProperty", kFail, "testobj.x = 1", "LuaUserObj.NewIndex:rtclass->setProperty return false."},
        {"setProperty", kFail, "testobj.value = {}", "LuaUserObj.NewIndex:rtclass->setProperty return false."},
        {"setProperty", kNormal, "testobj.x = 'not a number'",
         "LuaUserObj.NewIndex:rtclass->setProperty return false."},
        {"invokeDefault", kFail, "return testobj('arg', {}, print)", "userdata 'TestObject' can not be call."},
        {"invoke", kFail, "return testobj:add('arg', {}, print)", "LuaUserObj.Caller:rtclass->invoke return false."},
        {"invoke", kNormal, "return testobj:fail('arg')", "LuaUserObj.Caller:rtclass->invoke return false."},
        {"invoke", kNormal, "return testobj.fail()", "LuaUserObj.Caller:rtclass->invoke return false."},
        // A raise from inside a callback reaches the script as it was raised.
        {"hasMethod", kRaise, "return testobj.x", "testclass: hasMethod raised"},
        {"hasProperty", kRaise, "return testobj.x", "testclass: hasProperty raised"},
        {"getProperty", kRaise, "return testobj.x", "testclass: getProperty raised"},
        {"hasMethod", kRaise, "testobj.x = 'text'", "testclass: hasMethod raised"},
        {"hasProperty", kRaise, "testobj.x = 'text'", "testclass: hasProperty raised"},
        {"setProperty", kRaise, "testobj.x = 'text'", "testclass: setProperty raised"},
        {"setProperty", kRaise, "testobj.value = testobj", "testclass: setProperty raised"},
        {"invokeDefault", kRaise, "return testobj('arg', {})", "testclass: invokeDefault raised"},
        {"invoke", kRaise, "return testobj:add('arg', {})", "testclass: invoke raised"},
        {"invoke", kNormal, "return testobj:raise('arg', {})", "testclass: raise called"},
        {"invoke", kNormal, "return testobj.raise()", "testclass: raise called"},
    };
    // Makes the field table before the first case, with one entry that must outlive every failure.
    Do("testobj.own = 'kept'");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.callback) + ": " + c.statement);
        Knob(c.callback, c.knob);
        Snapshot before = Take({Published()});
        EXPECT_EQ(ErrorOf(c.statement), c.error);
        // Without this reset a later row could stop at the wrong callback: a hasMethod still
        // failing would end the access before hasProperty is asked.
        Knob(c.callback, kNormal);
        EXPECT_EQ(Take({Published()}), before);
        EXPECT_EQ(api_.x(Published()), 0);
        // Reads the table without running a callback. fresh and x are keys the refused writes
        // named, so a value under either would mean a failed write was stored after all.
        EXPECT_EQ(Do("local t = debug.getuservalue(testobj) return t.own, t.fresh, t.x"), "kept,nil,nil");
        EXPECT_TRUE(TakeMessages().empty());
    }
    EXPECT_EQ(Do("return testobj:add(1)"), "1");  // still usable afterwards
    Collect();
    EXPECT_EQ(Published()->refCount, 2);
}

TEST_F(UserObjTest, CountsAreUnchangedAroundSuccessfulCalls) {
    RuntimeObject* held = NewHeld(0, 1);
    // The property is set back to nil within its statement because the module keeps a reference to
    // the text it holds, which would change the snapshot. The plain field needs no such step: its
    // text lives in the Lua field table and takes no string-table count.
    for (const std::string& code : std::vector<std::string>{
             "return testobj.x", "testobj.x = 2", "testobj.value = 'text' testobj.value = nil", "return testobj.nothing",
             "testobj.field = 'text'", "return testobj:echo('echoed')", "return testobj.echo(testobj:get(0))",
             "return testobj:count(testobj, print, {}, 'a', 1)", "return testobj('text', testobj)",
             "return testobj:get(0):add(1)", "return testobj:self():self().x", "return testobj[testobj]",
             "return testobj[testobj:get(0)]", "return testobj[print]"}) {
        SCOPED_TRACE(code);
        Snapshot before = Take({Published(), held});
        // Do returns a raised error as text beginning with "error:", and rfind from position 0
        // finds it only as a prefix. A statement that failed could otherwise leave the counts
        // equal and pass unnoticed.
        EXPECT_NE(Do(code).rfind("error:", 0), 0u);
        // Proxies made by the statement keep their references until they are finalised, so the
        // comparison has to wait for a collection.
        Collect();
        EXPECT_EQ(Take({Published(), held}), before);
    }
    EXPECT_TRUE(StringCounts().empty());
    EXPECT_TRUE(Messages().empty());
}

// Called by hand an argument short, a metamethod converts the missing one
// as Lua hands it over: none, a Void Variant; a write does so the first
// time its key is seen (the key interned on the way) and after.
TEST_F(UserObjTest, MetamethodsCalledByHandWithoutTheirLastArgument) {
    TakeCalls();
    EXPECT_EQ(Do("return getmetatable(testobj).__index(testobj)"), "nil");
    // A missing key has type 0, which differs from a nil that was passed: as an argument that is
    // logged as 1.
    EXPECT_EQ(TakeCalls(), (Calls{"hasMethod type0", "hasProperty type0"}));
    for (int time = 0; time < 2; ++time) {
        EXPECT_EQ(Do("getmetatable(testobj).__newindex(testobj, 'value')"), "");
        // Both rounds must log the same three calls, ending in type 0 for the missing value; the
        // round number in the output tells which one differed.
        EXPECT_EQ(TakeCalls(), (Calls{"hasMethod value", "hasProperty value", "setProperty value 0"})) << time;
    }
    EXPECT_TRUE(Messages().empty());
}
