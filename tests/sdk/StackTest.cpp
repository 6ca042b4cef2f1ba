// The C++ SDK (include/zov/) through the example module written with it.
#include <type_traits>

#include "support/TestHost.h"
#include "zov/Class.hpp"

namespace {

// Holders move, and never copy by accident.
static_assert(!std::is_copy_constructible_v<zov::Value> && std::is_nothrow_move_constructible_v<zov::Value>);
static_assert(!std::is_copy_constructible_v<zov::String> && std::is_nothrow_move_constructible_v<zov::String>);
static_assert(!std::is_copy_constructible_v<zov::Ref> && std::is_nothrow_move_constructible_v<zov::Ref>);
static_assert(!std::is_copy_assignable_v<zov::Value> && !std::is_copy_assignable_v<zov::Ref>);

class StackTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(zovModuleRequire((ExampleModuleDir() + "stack.dll").c_str()), 1);
    }
};

TEST_F(StackTest, PropertiesMethodsAndTheCallReachTheClass) {
    struct Case {
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"(function() s:push(1) s.push('two') return s:push({3}) end)()", "3"},
        {"s.size", "3"},
        {"s()", "3"},
        {"s:pop()[1]", "3"},
        {"s:pop()", "two"},
        {"s.pop()", "1"},
        {"s:pop()", "nil"},
        {"s.name", "nil"},
        {"(function() s.name = 'mine' return s.name end)()", "mine"},
        {"(function() s.note = 'a field of its own' return s.note end)()", "a field of its own"},
        {"rawequal(Stack(), Stack())", "false"},
    };
    ASSERT_EQ(Run("s = Stack()"), "");
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
}

TEST_F(StackTest, RaisedTextsAndCppExceptionsStopAtTheEdge) {
    struct Case {
        const char* code;
        const char* error;  // what the script sees
        std::vector<std::string> messages;  // what the host gets
    };
    const Case cases[] = {
        {"s.size = 3", "Stack.size is read-only", {}},
        {"s.name = 3", "Stack.name takes a string", {}},
        {"s:push()", "Stack.push takes a value", {}},
        {"s.push()", "Stack.push takes a value", {}},
        {"s:reserve(1e300)", "LuaUserObj.Caller:rtclass->invoke return false.", {"vector::reserve"}},
        {"s.push = 1", "userdata 'Stack' already exist 'push' method, can not be set.", {}},
    };
    ASSERT_EQ(Run("s = Stack()"), "");
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.code), c.error) << c.code;
        EXPECT_EQ(TakeMessages(), c.messages) << c.code;
    }
    EXPECT_EQ(Eval("s:push('still usable')"), "1");
}

// A stack holds counted copies of what it was given and gives them back
// when Lua collects it; the string table is then as it was.
TEST_F(StackTest, ValuesAreHeldUntilTheStackGoes) {
    int before = StringTableSize();
    ASSERT_EQ(Run("s = Stack() t = {} s:push(t) s:push('a text only the stack holds') s.name = 'n'"), "");
    EXPECT_EQ(Run("t = nil collectgarbage()"), "");
    EXPECT_EQ(Eval("s:pop() and s:pop()[1] == nil"), "true");  // the table lives on in the stack
    ASSERT_EQ(Run("s:push('kept') s = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(StringTableSize(), before);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
}

}  // namespace
