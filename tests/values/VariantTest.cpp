#include <climits>
#include <cmath>
#include <functional>

#include "values/ValuesFixture.h"

namespace {

using Lines = std::vector<std::string>;

class VariantTest : public ValuesTest {};

TEST_F(VariantTest, DataValuesFromLua) {
    struct Case {
        const char* lua;
        int32_t type;
        double number;  // the Double, or the Bool payload
    };
    const Case cases[] = {
        {"nil", VariantNull, 0},
        {"true", VariantBool, 1},
        {"false", VariantBool, 0},
        {"1 == 1", VariantBool, 1},
        {"2", VariantDouble, 2.0},
        {"-7", VariantDouble, -7.0},
        {"2.5", VariantDouble, 2.5},
        {"2^31", VariantDouble, 2147483648.0},
        {"1e300", VariantDouble, 1e300},
        {"-math.huge", VariantDouble, -HUGE_VAL},
    };
    for (const Case& c : cases) {
        Variant v = Read(c.lua);
        ASSERT_EQ(v.type, c.type) << c.lua;
        if (c.type == VariantBool) {
            EXPECT_EQ(v.payload.boolValue, static_cast<int32_t>(c.number)) << c.lua;
        }
        if (c.type == VariantDouble) {
            EXPECT_EQ(v.payload.doubleValue, c.number) << c.lua;
        }
    }
    EXPECT_EQ(TakeMessages(), Lines{});
}

// Each converted string holds one count of its interned text; releasing
// them all empties the registry's table.
TEST_F(VariantTest, StringsFromLuaAreInterned) {
    Variant first = Read("'abc'");
    Variant second = Read("'ab' .. 'c'");
    ASSERT_EQ(first.type, VariantString);
    ASSERT_EQ(second.type, VariantString);
    StringId id = first.payload.stringValue;
    EXPECT_EQ(second.payload.stringValue, id);
    EXPECT_EQ(Count(id), 2);
    const char* text = nullptr;
    EXPECT_EQ(Call(host->GetLuaString, id, &text), 1);
    EXPECT_STREQ(text, "abc");

    // The embedded NUL ends the text; the empty string is a string too.
    Variant cut = Read("'abc\\0def'");
    ASSERT_EQ(cut.type, VariantString);
    EXPECT_EQ(cut.payload.stringValue, id);
    EXPECT_EQ(Count(id), 3);
    Variant empty = Read("''");
    ASSERT_EQ(empty.type, VariantString);
    EXPECT_EQ(Call(host->GetLuaString, empty.payload.stringValue, &text), 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(StringTableSize(), 4);

    for (const Variant& v : {first, second, cut, empty})
        EXPECT_EQ(Call(host->DeleteLuaString, v.payload.stringValue), 1);
    EXPECT_EQ(StringTableSize(), 0);
    EXPECT_EQ(TakeMessages(), Lines{});
}

// Tables, functions, threads and userdata become a new wrapper on every
// conversion (count 1 each), push back as the very same value, and hold it
// only until their release.  A full userdata that is not one of our proxies
// is wrapped like a light userdata; converting it raises nothing.
TEST_F(VariantTest, OtherValuesBecomeNewWrappers) {
    int marker = 0;
    RuntimeClass* plainClass = nullptr;
    {
        SetSlotFromC([&](lua_State* L) { lua_pushlightuserdata(L, &marker); });
        Variant v = ReadSlot();
        ASSERT_EQ(v.type, VariantObject);
        plainClass = v.payload.objectValue->rtclass;
        EXPECT_EQ(Run("probe.ref = probe[1]"), "");
        EXPECT_TRUE(PushesBackRef(v));
        EXPECT_EQ(Call(host->ReleaseObject, v.payload.objectValue), 1);
        EXPECT_EQ(TakeMessages(), Lines{"LuaObj.Destruct:not implement:" + Hex(plainClass)});
    }
    struct Case {
        const char* what;
        std::function<void()> set;  // puts the value into probe[1]
        bool plain;                 // a plain wrapper, of the default class
    };
    auto lua = [&](const char* code) { return [this, code] { EXPECT_EQ(Run(std::string("probe[1] = ") + code), ""); }; };
    const Case cases[] = {
        {"table", lua("{ 1, 2 }"), false},
        {"function", lua("function() end"), false},
        {"thread", lua("coroutine.create(function() end)"), true},
        {"userdata with a metatable", lua("io.tmpfile()"), true},
        {"userdata without one", [&] { SetSlotFromC([](lua_State* L) { lua_newuserdata(L, 16); }); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(Run("probe.ref = probe[1]"), "");
        Variant a = ReadSlot(), b = ReadSlot();
        ASSERT_EQ(a.type, VariantObject);
        ASSERT_EQ(b.type, VariantObject);
        RuntimeObject* first = a.payload.objectValue;
        RuntimeObject* second = b.payload.objectValue;
        EXPECT_NE(first, second);
        EXPECT_EQ(first->refCount, 1);
        EXPECT_EQ(second->refCount, 1);
        EXPECT_EQ(first->rtclass, second->rtclass);
        EXPECT_EQ(first->rtclass == plainClass, c.plain);
        EXPECT_TRUE(PushesBackRef(a));
        EXPECT_TRUE(PushesBackRef(b));
        EXPECT_EQ(TakeMessages(), Lines{});

        EXPECT_EQ(Run("probe.ref = nil"), "");
        Watch();
        EXPECT_TRUE(WatchedAlive());
        EXPECT_EQ(Call(host->ReleaseObject, first), 1);
        EXPECT_TRUE(WatchedAlive()) << "the second wrapper still holds it";
        EXPECT_EQ(Call(host->ReleaseObject, second), 1);
        EXPECT_FALSE(WatchedAlive()) << "referenced only from Lua once released";
        TakeMessages();  // plain wrappers report from their default destruct
    }
}

// PushVariant pushes exactly one value for every Variant; one of an unknown
// type pushes nil.  A second argument shows the count.
TEST_F(VariantTest, PushingGivesOneValue) {
    if (CheckedRun()) GTEST_SKIP() << "passes Variants of unknown type codes";
    struct Case {
        Variant v;
        const char* lua;
    };
    const Case cases[] = {
        {Typed(VariantVoid), "nil:nil"},
        {Typed(VariantNull), "nil:nil"},
        {Bool(1), "boolean:true"},
        {Bool(5), "boolean:true"},
        {Bool(0), "boolean:false"},
        {Int(7), "number:7"},
        {Int(INT32_MIN), "number:-2147483648"},
        {Num(2.5), "number:2.5"},
        {Num(-0.125), "number:-0.125"},
        {Typed(-1), "nil:nil"},
        {Typed(INT32_MIN), "nil:nil"},
        {Typed(7), "nil:nil"},
        {Typed(1000), "nil:nil"},
    };
    for (const Case& c : cases) {
        Variant args[2] = {c.v, Num(9)};
        EXPECT_EQ(CallProbe("describe", args, 2), std::string("2 ") + c.lua + " number:9") << "type " << c.v.type;
    }
    EXPECT_EQ(TakeMessages(), Lines{});
}

// Pushed and converted back: Int32 comes back as Double, Bool as 1 or 0,
// Void as Null, a String as the same id with one more count.
TEST_F(VariantTest, RoundTripThroughLua) {
    if (CheckedRun()) GTEST_SKIP() << "passes a Variant of an unknown type code";
    struct Case {
        Variant in;
        int32_t type;
        double number;
    };
    const Case cases[] = {
        {Typed(VariantVoid), VariantNull, 0},  {Typed(VariantNull), VariantNull, 0},
        {Typed(12), VariantNull, 0},            {Bool(5), VariantBool, 1},
        {Bool(0), VariantBool, 0},              {Int(7), VariantDouble, 7.0},
        {Num(0.5), VariantDouble, 0.5},
    };
    for (const Case& c : cases) {
        Variant out = Invoke("echo", &c.in, 1);
        ASSERT_EQ(out.type, c.type) << "type " << c.in.type;
        if (c.type == VariantBool) {
            EXPECT_EQ(out.payload.boolValue, static_cast<int32_t>(c.number));
        }
        if (c.type == VariantDouble) {
            EXPECT_EQ(out.payload.doubleValue, c.number);
        }
    }

    StringId id = nullptr;
    ASSERT_EQ(Call(host->CreateLuaString, "abc", &id), 1);
    Variant in = Str(id);
    Variant out = Invoke("echo", &in, 1);
    ASSERT_EQ(out.type, VariantString);
    EXPECT_EQ(out.payload.stringValue, id);
    EXPECT_EQ(Count(id), 2);
    EXPECT_EQ(Call(host->DeleteLuaString, id), 1);
    EXPECT_EQ(Call(host->DeleteLuaString, id), 1);
    EXPECT_EQ(StringTableSize(), 0);
    EXPECT_EQ(TakeMessages(), Lines{});
}

}  // namespace
