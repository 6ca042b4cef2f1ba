/*
 * Calls the exported init, require and shutdown functions directly and compares their return
 * values with the messages and module calls logged by the test host. Taking a log also empties it,
 * so each check sees just what happened since the previous one. Tests on the fixture start with
 * the runtime already initialised on the test module directory, while the first test needs a
 * process where that has not happened.
 */
#include <string>
#include <vector>

#include "support/TestHost.h"

namespace {

using Strings = std::vector<std::string>;

// No fixture: under ctest this runs in a process where nothing has been
// initialised yet.
TEST(ExportsBeforeInitTest, ShutdownAnswersOneAndCallsNothing) {
    // The host object is shared, so entries left by earlier tests in the same process must go
    // before the empty logs below can prove anything.
    TestHost& host = TestHost::Get();
    host.messages.clear();
    host.calls.clear();
    EXPECT_EQ(zovModuleShutdown(), 1);
    EXPECT_EQ(zovModuleShutdown(), 1);
    EXPECT_EQ(host.messages, Strings{});
    EXPECT_EQ(host.calls, Strings{});
}

class ExportsTest : public RuntimeTest {};

TEST_F(ExportsTest, NullArgumentsAreRefused) {
    StackCheck check(L());
    // A refused init still answers 1, so only the message tells it from a success; a refused
    // require answers 0.
    EXPECT_EQ(zovModuleInit(nullptr), 1);
    EXPECT_EQ(TakeMessages(), Strings{"zovModuleInit:module directory is null."});
    EXPECT_EQ(zovModuleRequire(nullptr), 0);
    EXPECT_EQ(TakeMessages(), Strings{"zovModuleRequire:module path is null."});
    EXPECT_TRUE(check.Intact());
    EXPECT_EQ(Run("assert(require 'recorder')"), "");  // the directory stayed
}

TEST_F(ExportsTest, InitJoinsTheDirectoryAndTheModuleName) {
    struct Case {
        const char* dir;
        const char* path;
    };
    // A slash is added only when the directory ends in neither separator: "C:\mods" becomes
    // "C:\mods/net.dll". An empty directory gets none, which leaves the relative path "net.dll".
    for (const Case& c : {Case{"C:/mods", "C:/mods/net.dll"}, Case{"C:/mods/", "C:/mods/net.dll"},
                          Case{"C:\\mods\\", "C:\\mods\\net.dll"}, Case{"C:\\mods", "C:\\mods/net.dll"},
                          Case{"", "net.dll"}}) {
        StackCheck check(L());
        EXPECT_EQ(zovModuleInit(c.dir), 1);
        EXPECT_TRUE(check.Intact()) << c.dir;
        // The load is meant to fail, because the failure message is what exposes the joined path.
        EXPECT_EQ(Run("assert(require 'net' == false)"), "");
        EXPECT_EQ(TakeMessages(), Strings{std::string("RuntimeStub.Connect:module load failed:") + c.path});
    }
}

TEST_F(ExportsTest, SecondInitLooksInTheNewDirectoryAndKeepsLoadedModules) {
    EXPECT_EQ(Run("assert(require 'recorder')"), "");
    EXPECT_EQ(zovModuleInit((TestModuleDir() + "sub").c_str()), 1);
    EXPECT_EQ(Run("assert(require 'net')\n"
                  "assert(require 'recorder')"),  // there is no sub/recorder.dll
              "");
    // Each module's pair appears once and no zovUnload does: the second init unloaded nothing, and
    // the repeated require of recorder was answered from the record.
    EXPECT_EQ(TakeCalls(), (Strings{"recorder:zovRegisterHostFuncs", "recorder:zovLoad", "net:zovRegisterHostFuncs",
                                    "net:zovLoad"}));
    EXPECT_EQ(TakeMessages(), Strings{});
}

TEST_F(ExportsTest, MessagesAreCutTo255Bytes) {
    std::string path(300, 'x');  // neither a slash nor ".dll": no module name
    EXPECT_EQ(zovModuleRequire(path.c_str()), 0);
    Strings messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    // The fixed prefix takes 41 bytes, so the full text would be 341 bytes and the cut leaves 214
    // of the 300 x's.
    EXPECT_EQ(messages[0], ("RuntimeLoader.LoadByC:module load failed:" + path).substr(0, 255));
}

TEST_F(ExportsTest, InitSurvivesGlobalsThatRefuseNewNames) {
    // __newindex fires only for absent keys, so the existing require has to be removed first;
    // otherwise init would simply overwrite it. Level 0 keeps the script position out of the error
    // text.
    EXPECT_EQ(Run("rawset(_G, 'require', nil)\n"
                  "setmetatable(_G, {__newindex = function() error('no new globals', 0) end})"),
              "");
    StackCheck check(L());
    EXPECT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);
    EXPECT_TRUE(check.Intact());
    EXPECT_EQ(TakeMessages(), Strings{"RuntimeLoader.Init:cannot install require:no new globals"});
}

}  // namespace
