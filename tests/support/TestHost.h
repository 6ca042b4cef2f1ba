#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "zovModule.h"

// Directories the build hands to the tests.
std::string TestModuleDir();        // the test module libraries, ending in '/'
std::string ExampleModuleDir();     // the example modules, ending in '/'
std::string ThirdPartyModuleDir();  // Debian's Lua C modules copied as <name>.dll
std::string SourceDir();            // the source tree, ending in '/'

// The test executable is the host: it defines zovGetScriptContext and
// zovDoError itself and records every message.
class TestHost {
public:
    static TestHost& Get();

    lua_State* state = nullptr;
    std::vector<std::string> messages;
    std::vector<std::string> calls;  // logged by the test modules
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

    // The host table as a module sees it: loads the probe module and reads
    // back the record it received.
    const RuntimeHostFuncs* Host() const;
};
