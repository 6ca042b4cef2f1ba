#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "support/System.h"
#include "support/Variants.h"
#include "zovModule.h"

// Directories the build hands to the tests.
std::string TestModuleDir();        // the test module libraries, ending in '/'
std::string ExampleModuleDir();     // the example modules, ending in '/'
std::string ThirdPartyModuleDir();  // Debian's Lua C modules copied as <name>.dll
std::string SourceDir();            // the source tree, ending in '/'

// Whether this run hands the modules checked host tables (ZOV_CHECK set).
// A test that misuses the host functions on purpose, to see what the
// ordinary slots make of it, skips itself then, since the checked table
// refuses first: `if (CheckedRun()) GTEST_SKIP() << "why";`.
bool CheckedRun();

// Checks that code left a Lua stack as it found it: pushes a sentinel on
// creation, and Intact() tells whether the top and the sentinel are back.
class StackCheck {
public:
    explicit StackCheck(lua_State* L);
    ~StackCheck();
    ::testing::AssertionResult Intact() const;

private:
    lua_State* L_;
    int top_;
};

// The test executable is the host: it defines zovGetScriptContext and
// zovDoError itself and records every message.
class TestHost {
public:
    static TestHost& Get();

    lua_State* state = nullptr;
    std::vector<std::string> messages;
    std::vector<std::string> calls;  // logged by the test modules
    // Run after each logged call, to act from inside a module's entry point.
    std::function<void(const std::string&)> onCall;
};

// A fresh Lua state with the standard libraries, handed to the runtime with
// zovModuleInit(TestModuleDir()); shut down and closed after each test.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    lua_State* L() const { return TestHost::Get().state; }
    std::vector<std::string>& Messages() { return TestHost::Get().messages; }
    // Messages so far, then forgets them.
    std::vector<std::string> TakeMessages();

    // Runs a chunk; answers "" on success or the error text.
    std::string Run(const std::string& code);
    // Runs a chunk that returns one value and answers it via tostring.
    std::string Eval(const std::string& expression);

    // Calls logged by test modules so far, then forgets them.
    std::vector<std::string> TakeCalls();

    // Entries of the registry's string table (both directions), -1 when it
    // does not exist yet.
    int StringTableSize();

    // A table object made with CreateTable lives only in the registry: marks
    // it through the object, finds it there and publishes it as the global
    // `name`, so scripts can put real Lua values into it.
    bool PublishTableObject(const RuntimeHostFuncs* host, RuntimeObject* table, const char* name);

    // The host table as a module sees it: loads the probe module and reads
    // back the record it received.
    const RuntimeHostFuncs* Host() const;
};
