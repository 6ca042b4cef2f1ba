// Lua functions and other non-table values as objects, seen from a module:
// function wrappers called through InvokeDefault (slot 4), IsFunction
// (slot 21), plain wrappers, and what the default callbacks answer.
#include <climits>

#include "wrappers/WrappersFixture.h"

namespace {

class FunctionTest : public WrappersTest {
protected:
    // Calls the function that `expression` names through its wrapper and
    // answers the result slot's content (owned by the caller on success).
    Variant CallFunction(const std::string& expression, const Variant* args, uint32_t count, int32_t* answer) {
        Variant result = Untouched();
        RuntimeObject* fn = Take(expression);
        if (fn == nullptr) return result;
        *answer = Call(host->InvokeDefault, fn, args, count, &result);
        EXPECT_EQ(host->ReleaseObject(fn), 1);
        return result;
    }
    Variant CallFunction(const std::string& expression, const Variant* args, uint32_t count) {
        int32_t answer = -1;
        Variant result = CallFunction(expression, args, count, &answer);
        EXPECT_EQ(answer, 1) << expression;
        return result;
    }
};

// Each Variant type reaches the function as the Lua value it stands for,
// and the arguments stay the caller's: nothing is released or retained.
TEST_F(FunctionTest, ArgumentsOfEveryTypeArriveAsTheirLuaValues) {
    ASSERT_EQ(Run("probe.refs = { table = {}, ['function'] = print, thread = coroutine.create(print) }"), "");
    RuntimeObject* table = Wrap("probe.refs.table");
    RuntimeObject* fn = Wrap("probe.refs['function']");
    RuntimeObject* thread = Wrap("probe.refs.thread");
    StringId text = nullptr;
    ASSERT_EQ(host->CreateLuaString("abc", &text), 1);
    const Variant args[] = {Void(), Null(),    Bool(1),    Bool(0),    Bool(5),     Int(-7),
                            Num(2.5), Str(text), Obj(table), Obj(fn), Obj(thread)};
    Variant result = CallFunction("probe.describe", args, 11);
    EXPECT_EQ(result.type, VariantNull);
    EXPECT_EQ(Eval("probe.last"),
              "11 nil:nil nil:nil boolean:true boolean:false boolean:true number:-7 number:2.5 string:abc "
              "table:same function:same thread:same");
    for (RuntimeObject* obj : {table, fn, thread}) EXPECT_EQ(obj->refCount, 1);
    EXPECT_EQ(host->DeleteLuaString(text), 1) << "the call released the caller's string";
    EXPECT_LE(StringTableSize(), 0) << "the call kept a count of the caller's string";
}

TEST_F(FunctionTest, ZeroArgumentsMayComeWithoutAnArray) {
    Variant result = CallFunction("probe.describe", nullptr, 0);
    EXPECT_EQ(result.type, VariantNull);
    EXPECT_EQ(Eval("probe.last"), "0");
}

TEST_F(FunctionTest, ArgumentsWithoutAnArrayAreRefusedByDispatch) {
    if (CheckedRun()) GTEST_SKIP() << "passes argument counts with null arrays";
    int32_t answer = -1;
    Variant result = CallFunction("probe.describe", nullptr, 2, &answer);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(result.type, -99);
    EXPECT_EQ(TakeMessages(), Reports{"RuntimeHost.InvokeDefault:arguments exist nullptr."});
    EXPECT_EQ(Eval("probe.last"), "nil") << "the function was called";
}

// Lua adjusts the results to one: nothing gives Null, several the first.
// Every result is owned by the caller and is a value of its own.
TEST_F(FunctionTest, ResultsOfEveryTypeAreTheFirstResultOwnedByTheCaller) {
    struct Case {
        const char* returns;
        const char* described;
    };
    const Case cases[] = {
        {"", "nil"},
        {"nil", "nil"},
        {"1, 2", "number:1"},
        {"'first', 'second'", "string:first"},
        {"false, true", "boolean:false"},
        {"2^31 + 0.5", "number:2147483648.5"},
        {"{}, 1", "table"},
        {"print", "function"},
        {"coroutine.create(print)", "object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.returns);
        ASSERT_EQ(Run(std::string("function probe.returns() return ") + c.returns + " end"), "");
        Variant result = CallFunction("probe.returns", nullptr, 0);
        EXPECT_EQ(Describe(result), c.described);
        Reports destructs;
        if (result.type == VariantObject) {
            EXPECT_EQ(result.payload.objectValue->refCount, 1);
            // A thread's plain wrapper has the default class's destruct.
            if (std::string(c.described) == "object")
                destructs.push_back("LuaObj.Destruct:not implement:" + Hex(result.payload.objectValue->rtclass));
        }
        Release(result);
        EXPECT_LE(StringTableSize(), 0) << "the result's string outlived its release";
        EXPECT_EQ(TakeMessages(), destructs);
    }
}

// An error's text reaches the host as Lua gives it, position prefix and
// all; the call answers 0 and writes no result.
TEST_F(FunctionTest, ErrorsAreReportedAsLuaGivesThem) {
    const char* bodies[] = {
        "error('boom')",
        "error('no position', 0)",
        "error('caller position', 2)",
        "local missing; missing()",
        "return 1 + {}",
        "error('100% of %s and %n are text', 0)",
        "error(42, 0)",
        "error(1.5, 0)",
    };
    int withPosition = 0;
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        ASSERT_EQ(Run(std::string("function probe.fails(...) ") + body + " end"), "");
        std::string expected = LuaError("probe.fails");
        ASSERT_NE(expected, "nil");
        if (expected.find("]:1: ") != std::string::npos) ++withPosition;
        int32_t answer = -1;
        Variant result = CallFunction("probe.fails", nullptr, 0, &answer);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(result.type, -99) << "a failed call wrote its result";
        EXPECT_EQ(TakeMessages(), Reports{expected});
    }
    EXPECT_EQ(withPosition, 3) << "cases with a position prefix";
}

// An error value that has no text form is still named in the report.
TEST_F(FunctionTest, ErrorValuesWithoutTextAreReportedByTheirType) {
    struct Case {
        const char* raise;
        const char* type;
    };
    const Case cases[] = {
        {"error({})", "table"},
        {"error(setmetatable({}, { __tostring = function() return 'shown' end }))", "table"},
        {"error()", "nil"},
        {"error(true)", "boolean"},
        {"error(print)", "function"},
        {"error(coroutine.create(print))", "thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raise);
        ASSERT_EQ(Run(std::string("function probe.fails() ") + c.raise + " end"), "");
        int32_t answer = -1;
        Variant result = CallFunction("probe.fails", nullptr, 0, &answer);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(result.type, -99);
        Reports reports = TakeMessages();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(c.type), std::string::npos) << reports[0];
        EXPECT_EQ(reports[0].find("(null)"), std::string::npos) << "a null text reached the host";
    }
}

// Native code calls a Lua function that calls back into native code, which
// calls Lua again through the host table, three levels deep.
TEST_F(FunctionTest, LuaFunctionsMayCallBackIntoModules) {
    LoadReentry();
    ASSERT_EQ(Run(R"(
        function probe.down(n)
            if n == 0 then return 'bottom' end
            return reentry.invoke('down', n - 1) .. '<' .. n
        end
    )"),
              "");
    const Variant three = Int(3);
    Variant result = CallFunction("probe.down", &three, 1);
    EXPECT_EQ(Describe(result), "string:bottom<1<2<3");
    Release(result);
    EXPECT_EQ(TakeMessages(), Reports{});
}

// An error at the bottom of nested calls is reported by the call that met
// it; the levels above go on.
TEST_F(FunctionTest, AnErrorInANestedCallStaysInThatCall) {
    LoadReentry();
    ASSERT_EQ(Run(R"(
        function probe.down(n)
            if n == 0 then error('deep', 0) end
            return (reentry.invoke('down', n - 1) or 'failed') .. '<' .. n
        end
    )"),
              "");
    const Variant two = Int(2);
    Variant result = CallFunction("probe.down", &two, 1);
    EXPECT_EQ(Describe(result), "string:failed<1<2");
    Release(result);
    EXPECT_EQ(TakeMessages(), Reports{"deep"});
}

// Nesting deeper than Lua allows C calls ends in Lua's error, reported by
// the innermost call; every level above returns normally.
TEST_F(FunctionTest, NestingPastLuasLimitIsAReportedError) {
    LoadReentry();
    ASSERT_EQ(Run(R"(
        function probe.down(n)
            if n == 0 then return 'bottom' end
            return (reentry.invoke('down', n - 1) or 'failed') .. '<'
        end
    )"),
              "");
    const Variant deep = Int(1000);
    Variant result = CallFunction("probe.down", &deep, 1);
    std::string described = Describe(result);
    EXPECT_EQ(described.rfind("string:failed<", 0), 0u) << described.substr(0, 40);
    Release(result);
    Reports reports = TakeMessages();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("stack overflow"), std::string::npos) << reports[0];
}

// Arguments that cannot fit on the Lua stack are refused before any is
// pushed; the array is not read past what fits.
TEST_F(FunctionTest, ArgumentCountsTheStackCannotTakeAreRefused) {
    std::vector<Variant> many(1000001, Null());
    const Variant one = Null();
    struct Case {
        const Variant* args;
        uint32_t count;
    };
    for (const Case& c : {Case{many.data(), 1000001u}, Case{&one, 0x80000000u}, Case{&one, UINT32_MAX}}) {
        SCOPED_TRACE(c.count);
        int32_t answer = -1;
        Variant result = CallFunction("probe.describe", c.args, c.count, &answer);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(result.type, -99);
        EXPECT_TRUE(OneReportStartingWith("LuaFunction.InvokeDefault:"));
        EXPECT_EQ(Eval("probe.last"), "nil") << "the function was called";
    }
}

TEST_F(FunctionTest, LongArgumentListsThatFitAreCalled) {
    std::vector<Variant> many(100000, Int(1));
    Variant result = CallFunction("probe.count", many.data(), static_cast<uint32_t>(many.size()));
    EXPECT_EQ(Describe(result), "number:100000");
}

TEST_F(FunctionTest, ANullResultIsRefusedWithoutCalling) {
    RuntimeObject* fn = Wrap("probe.describe");
    EXPECT_EQ(Call(host->InvokeDefault, fn, nullptr, 0u, nullptr), 0);
    EXPECT_EQ(TakeMessages(), Reports{"RuntimeHost.InvokeDefault:arguments exist nullptr."});
    EXPECT_EQ(Eval("probe.last"), "nil") << "the function was called";
}

TEST_F(FunctionTest, IsFunctionTellsFunctionsFromOtherValues) {
    struct Case {
        const char* expression;
        int32_t isFunction;
    };
    const Case cases[] = {
        {"print", 1},
        {"probe.echo", 1},
        {"{}", 0},
        {"setmetatable({}, { __call = print })", 0},
        {"coroutine.create(print)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        RuntimeObject* obj = Wrap(c.expression);
        int32_t isFunction = -1;
        EXPECT_EQ(Call(host->IsFunction, obj, &isFunction), 1);
        EXPECT_EQ(isFunction, c.isFunction);
    }
    EXPECT_EQ(TakeMessages(), Reports{});
}

TEST_F(FunctionTest, IsFunctionRefusesNullPointers) {
    int32_t isFunction = -1;
    EXPECT_EQ(Call(host->IsFunction, nullptr, &isFunction), 1);
    EXPECT_EQ(isFunction, 0);
    EXPECT_TRUE(OneReportStartingWith("LuaFunction.IsFunction:"));
    Call(host->IsFunction, Wrap("print"), nullptr);
    EXPECT_TRUE(OneReportStartingWith("LuaFunction.IsFunction:"));
}

// A function wrapper answers only calls; everything else is the default
// class's, named by the wrapper's class address.
TEST_F(FunctionTest, FunctionWrappersAnswerOnlyCalls) {
    RuntimeObject* fn = Wrap("probe.echo");
    const std::string cls = Hex(fn->rtclass);
    Variant name = Text("x"), value = Untouched();
    int32_t has = -1;
    const char* className = "unset";
    EXPECT_EQ(Call(host->HasProperty, fn, &name, &has), 0);
    EXPECT_EQ(Call(host->HasMethod, fn, &name, &has), 0);
    EXPECT_EQ(Call(host->GetProperty, fn, &name, &value), 0);
    EXPECT_EQ(Call(host->SetProperty, fn, &name, &name), 0);
    EXPECT_EQ(Call(host->Invoke, fn, &name, nullptr, 0u, &value), 0);
    EXPECT_EQ(Call(host->GetClassName, fn, &className), 0);
    EXPECT_EQ(TakeMessages(), (Reports{"LuaObj.HasProperty:not implement:" + cls,
                                        "LuaObj.HasMethod:not implement:" + cls,
                                        "LuaObj.GetProperty:not implement:" + cls,
                                        "LuaObj.SetProperty:not implement:" + cls,
                                        "LuaObj.Invoke:not implement:" + cls,
                                        "RuntimeHost.GetClassName:class name is null."}));
    EXPECT_EQ(has, -1);
    EXPECT_EQ(value.type, -99);
    EXPECT_STREQ(className, "unset");
}

// Wrappers of one function share their class but not their reference: the
// function lives while either does.
TEST_F(FunctionTest, EachWrapperHoldsItsOwnReference) {
    ASSERT_EQ(Run("probe.f = function(x) return x end"), "");
    RuntimeObject* first = Take("probe.f");
    RuntimeObject* second = Take("probe.f");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->rtclass, second->rtclass);
    EXPECT_NE(first->rtclass, probe->rtclass);
    Watch("probe.f");
    ASSERT_EQ(Run("probe.f = nil"), "");
    EXPECT_EQ(Call(host->ReleaseObject, first), 1);
    EXPECT_TRUE(WatchedAlive());
    const Variant seven = Int(7);
    Variant result = Untouched();
    EXPECT_EQ(Call(host->InvokeDefault, second, &seven, 1u, &result), 1);
    EXPECT_EQ(Describe(result), "number:7");
    EXPECT_EQ(Call(host->ReleaseObject, second), 1);
    EXPECT_FALSE(WatchedAlive()) << "a released wrapper still references the function";
    EXPECT_EQ(TakeMessages(), Reports{});
}

// Threads get the plain wrapper: the default class itself, whose every
// callback reports, destruct included; the wrapper is freed all the same.
TEST_F(FunctionTest, PlainWrappersUseTheDefaultClass) {
    ASSERT_EQ(Run("probe.co = coroutine.create(print)"), "");
    RuntimeObject* plain = Take("probe.co");
    RuntimeObject* other = Wrap("probe.co");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->rtclass, other->rtclass);
    EXPECT_NE(plain->rtclass, Wrap("print")->rtclass);
    EXPECT_NE(plain->rtclass, probe->rtclass);
    const std::string cls = Hex(plain->rtclass);
    Variant result = Untouched();
    EXPECT_EQ(Call(host->InvokeDefault, plain, nullptr, 0u, &result), 0);
    EXPECT_EQ(result.type, -99);
    EXPECT_EQ(TakeMessages(), Reports{"LuaObj.InvokeDefault:not implement:" + cls});
    Watch("probe.co");
    ASSERT_EQ(Run("probe.co = nil"), "");
    EXPECT_EQ(Call(host->ReleaseObject, plain), 1);
    EXPECT_EQ(TakeMessages(), Reports{"LuaObj.Destruct:not implement:" + cls});
    EXPECT_TRUE(WatchedAlive()) << "the other wrapper still holds the thread";
}

// Two hundred calls, on the paths that succeed and those that fail, from
// native code and inside one call from Lua, leave the stack height alone.
TEST_F(FunctionTest, TwoHundredCallsLeaveTheStackHeightUnchanged) {
    ASSERT_EQ(Run("function probe.fails() error('x', 0) end"), "");
    RuntimeObject* echo = Wrap("probe.echo");
    RuntimeObject* fails = Wrap("probe.fails");
    Variant arg = Text("a");
    lua_State* L = this->L();
    int top = lua_gettop(L);
    int failures = 0;
    for (int i = 0; i < 200; ++i) {
        Variant result = Untouched();
        if (host->InvokeDefault(i % 2 ? echo : fails, &arg, 1, &result)) {
            Release(result);
        } else {
            ++failures;
        }
    }
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(failures, 100);
    EXPECT_EQ(TakeMessages(), Reports(100, "x"));
    LoadReentry();
    EXPECT_EQ(Eval("table.concat({ reentry.loop('call', 'echo', 200) }, ' ')"), "0 0");
    EXPECT_EQ(Eval("table.concat({ reentry.loop('call', 'fails', 200) }, ' ')"), "0 200");
    EXPECT_EQ(TakeMessages(), Reports(200, "x"));
}

// A module may write over the function class's record: while it differs
// from what the runtime made, a call goes where the record says, through
// the module edge, as any class's does; put back, the wrapper calls Lua.
TEST_F(FunctionTest, ACallFollowsAClassRecordAModuleWroteOver) {
    RuntimeObject* fn = Wrap("probe.echo");
    static int calls;
    calls = 0;
    auto counting = [](RuntimeObject*, const Variant*, uint32_t, Variant* result) -> int32_t {
        ++calls;
        result->type = VariantInt32;
        result->payload.int32Value = 41;
        return 1;
    };
    const RuntimeClass made = *fn->rtclass;
    fn->rtclass->invokeDefault = counting;
    const Variant seven = Int(7);
    Variant result = Untouched();
    EXPECT_EQ(Call(host->InvokeDefault, fn, &seven, 1u, &result), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Describe(result), "int32:41");
    // Only the name changed: the wrapper's own callback, by the module edge.
    *fn->rtclass = made;
    fn->rtclass->className = "renamed";
    result = Untouched();
    EXPECT_EQ(Call(host->InvokeDefault, fn, &seven, 1u, &result), 1);
    EXPECT_EQ(Describe(result), "number:7");
    *fn->rtclass = made;
    result = Untouched();
    EXPECT_EQ(Call(host->InvokeDefault, fn, &seven, 1u, &result), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Describe(result), "number:7");
    EXPECT_EQ(TakeMessages(), Reports{});
}

// The called function may make native code give back the last reference
// to the very wrapper being called: the call still ends normally, its
// result arrives, and nothing reads the wrapper afterwards (the sanitizer
// and valgrind builds would see it).
TEST_F(FunctionTest, AFunctionMayReleaseItsOwnWrapperDuringTheCall) {
    static const RuntimeHostFuncs* funcs;
    static RuntimeObject* dropped;
    funcs = host;
    ASSERT_EQ(Run("function probe.selfdrop(x) probe.drop(); return x + 1 end"), "");
    dropped = Take("probe.selfdrop");
    ASSERT_NE(dropped, nullptr);
    lua_State* L = this->L();
    lua_pushcfunction(L, [](lua_State*) -> int {
        funcs->ReleaseObject(dropped);
        return 0;
    });
    lua_setglobal(L, "drop_wrapper");
    ASSERT_EQ(Run("probe.drop = drop_wrapper; drop_wrapper = nil"), "");
    Watch("probe.selfdrop");
    ASSERT_EQ(Run("probe.selfdrop = nil"), "");
    const Variant one = Num(1);
    Variant result = Untouched();
    EXPECT_EQ(Call(host->InvokeDefault, dropped, &one, 1u, &result), 1);
    EXPECT_EQ(Describe(result), "number:2");
    EXPECT_FALSE(WatchedAlive()) << "the released wrapper still references the function";
    EXPECT_EQ(TakeMessages(), Reports{});
}

}  // namespace
