#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestHost.h"

namespace {

using Strings = std::vector<std::string>;

std::string ModulePath(const std::string& name) { return TestModuleDir() + name + ".dll"; }

// A copy of a test module's file under another UTF-8 path.
void CopyModule(const std::string& module, const std::string& to) {
    namespace fs = std::filesystem;
    fs::path target = fs::u8path(to);
    fs::create_directories(target.parent_path());
    fs::remove(target);  // not overwrite_existing, which some C++ libraries refuse
    fs::copy_file(fs::u8path(ModulePath(module)), target);
}

Strings Loaded(const std::string& name) { return {name + ":zovRegisterHostFuncs", name + ":zovLoad"}; }

class LoaderTest : public RuntimeTest {
protected:
    // Calls the script's require from the host side and answers "true",
    // "false" or the Lua error.  Fails the test if require leaves anything
    // but its one result.
    std::string Require(const std::string& name) {
        StackCheck check(L());
        lua_getglobal(L(), "require");
        lua_pushstring(L(), name.c_str());
        int top = lua_gettop(L()) - 2;
        int status = lua_pcall(L(), 1, LUA_MULTRET, 0);
        EXPECT_EQ(lua_gettop(L()), top + 1) << "require of " << name;
        std::string answer = status != LUA_OK                  ? std::string("error: ") + lua_tostring(L(), -1)
                             : lua_type(L(), -1) != LUA_TBOOLEAN ? "not a boolean"
                             : lua_toboolean(L(), -1)            ? "true"
                                                                 : "false";
        lua_settop(L(), top);
        EXPECT_TRUE(check.Intact()) << "require of " << name;
        return answer;
    }

    int HostRequire(const std::string& path) {
        StackCheck check(L());
        int result = zovModuleRequire(path.c_str());
        EXPECT_TRUE(check.Intact()) << path;
        return result;
    }
};

// Loads that fail: the exact message, the module calls made, and nothing
// recorded, whether the host or a script asks.
struct FailedLoad {
    const char* module;
    const char* message;  // null: the library cannot be mapped (names the path)
    Strings calls;
};

void PrintTo(const FailedLoad& c, std::ostream* os) { *os << c.module; }

class FailedLoadTest : public LoaderTest, public ::testing::WithParamInterface<FailedLoad> {};

TEST_P(FailedLoadTest, IsReportedAndLeavesNothingLoaded) {
    const FailedLoad& c = GetParam();
    std::string path = ModulePath(c.module);
    Strings expected{c.message ? c.message : "RuntimeStub.Connect:module load failed:" + path};
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second shows the first left no record
        EXPECT_EQ(HostRequire(path), 0);
        EXPECT_EQ(TakeMessages(), expected);
        EXPECT_EQ(TakeCalls(), c.calls);
        EXPECT_EQ(Require(c.module), "false");
        EXPECT_EQ(TakeMessages(), expected);
        EXPECT_EQ(TakeCalls(), c.calls);
    }
    zovModuleShutdown();
    EXPECT_EQ(TakeCalls(), Strings{});  // zovUnload of a module never loaded is never called
    EXPECT_EQ(TakeMessages(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Loader, FailedLoadTest,
    ::testing::Values(
        FailedLoad{"missing", nullptr, {}}, FailedLoad{"notalib", nullptr, {}},
        // luaopen_plain under another file name, and no protocol exports
        FailedLoad{"misnamed", "RuntimeStub.Connect:export function not found:zovRegisterHostFuncs", {}},
        FailedLoad{"no_register_host", "RuntimeStub.Connect:export function not found:zovRegisterHostFuncs", {}},
        FailedLoad{"no_register_module", "RuntimeStub.Connect:export function not found:zovRegisterModuleFuncs", {}},
        FailedLoad{"no_load", "RuntimeStub.Connect:export function not found:zovLoad", {}},
        FailedLoad{"no_unload", "RuntimeStub.Connect:export function not found:zovUnload", {}},
        FailedLoad{"refuse_register_host",
                   "RuntimeStub.RegisterHostFuncs:zovRegisterHostFuncs return false",
                   {"refuse_register_host:zovRegisterHostFuncs"}},
        FailedLoad{"refuse_load", "RuntimeStub.Load:zovLoad return false", Loaded("refuse_load")}),
    [](const ::testing::TestParamInfo<FailedLoad>& info) { return std::string(info.param.module); });

TEST_F(LoaderTest, ProtocolModuleLoadsOnceAndAgainAfterShutdown) {
    std::string path = ModulePath("recorder");
    EXPECT_EQ(HostRequire(path), 1);
    EXPECT_EQ(TakeCalls(), Loaded("recorder"));
    EXPECT_EQ(HostRequire(path), 1);
    EXPECT_EQ(Require("recorder"), "true");
    EXPECT_EQ(TakeCalls(), Strings{});

    EXPECT_EQ(zovModuleShutdown(), 1);
    EXPECT_EQ(TakeCalls(), Strings{"recorder:zovUnload"});
    EXPECT_EQ(zovModuleShutdown(), 1);
    EXPECT_EQ(TakeCalls(), Strings{});

    EXPECT_EQ(Require("recorder"), "true");
    EXPECT_EQ(TakeCalls(), Loaded("recorder"));
    EXPECT_EQ(TakeMessages(), Strings{});
}

TEST_F(LoaderTest, RequireAnswersOneBooleanAndLeavesThePackageLibraryAlone) {
    EXPECT_EQ(Run("assert(select('#', require 'plain') == 1)\n"
                  "assert(select('#', require 'recorder') == 1)\n"
                  "assert(package.loaded.plain == nil and package.loaded.recorder == nil)\n"
                  "assert(require 'missing' == false)"),
              "");
}

TEST_F(LoaderTest, RequireTakesItsNameFromTheScript) {
    EXPECT_EQ(Run("assert(require(42) == true)"), "");
    EXPECT_EQ(TakeCalls(), Loaded("42"));
    // The module name is what follows the last slash: other/net is net.
    EXPECT_EQ(Run("assert(require 'sub/net' == true)\n"
                  "assert(require 'other/net' == true)"),
              "");
    EXPECT_EQ(TakeCalls(), Loaded("net"));
    EXPECT_EQ(TakeMessages(), Strings{});
}

TEST_F(LoaderTest, RequireWithoutANameRaisesTheArgumentError) {
    struct Case {
        const char* call;
        const char* error;
    };
    for (const Case& c :
         {Case{"require()", "[string \"require()\"]:1: bad argument #1 to 'require' (string expected, got no value)"},
          Case{"require({})", "[string \"require({})\"]:1: bad argument #1 to 'require' (string expected, got table)"}}) {
        EXPECT_EQ(Run(c.call), c.error);
    }
    EXPECT_EQ(TakeMessages(), Strings{});
}

TEST_F(LoaderTest, PlainModuleIsOpenedOnceWithTheStackRestored) {
    EXPECT_EQ(HostRequire(ModulePath("plain")), 1);
    EXPECT_EQ(Require("plain"), "true");
    EXPECT_EQ(Eval("plain_opened"), "1");
    EXPECT_EQ(TakeCalls(), Strings{"plain:luaopen"});
    zovModuleShutdown();
    EXPECT_EQ(TakeCalls(), Strings{});
    EXPECT_EQ(TakeMessages(), Strings{});
}

TEST_F(LoaderTest, PlainOpenErrorIsReportedToTheHost) {
    EXPECT_EQ(Run("plain_refuse = 'plain: refused'"), "");
    EXPECT_EQ(HostRequire(ModulePath("plain")), 0);
    EXPECT_EQ(TakeMessages(), Strings{"plain: refused"});
    EXPECT_EQ(Run("plain_refuse = nil"), "");
    EXPECT_EQ(HostRequire(ModulePath("plain")), 1);  // not recorded by the failed open
    EXPECT_EQ(TakeCalls(), Strings(2, "plain:luaopen"));
}

TEST_F(LoaderTest, PlainOpenErrorReachesTheScript) {
    EXPECT_EQ(Run("plain_refuse = 'plain: refused'"), "");
    EXPECT_EQ(Require("plain"), "error: plain: refused");
    EXPECT_EQ(Run("plain_refuse = nil\n"
                  "assert(require 'plain' == true)\n"
                  "assert(plain_opened == 1, plain_opened)"),
              "");
    EXPECT_EQ(TakeMessages(), Strings{});
}

// The open function gets the state the host's script library answers when
// it is called, even when that is not the state zovModuleInit was given;
// its error crosses to the calling script as a text.
TEST_F(LoaderTest, PlainModuleOpensOnTheStateTheHostAnswersNow) {
    lua_State* handed = L();
    lua_State* answered = luaL_newstate();
    ASSERT_NE(answered, nullptr);
    luaL_openlibs(answered);
    auto global = [](lua_State* S, const char* name) {
        lua_getglobal(S, name);
        std::string text = luaL_tolstring(S, -1, nullptr);
        lua_pop(S, 2);
        return text;
    };
    TestHost::Get().state = answered;
    {
        StackCheck onHanded(handed), onAnswered(answered);
        EXPECT_EQ(zovModuleRequire(ModulePath("plain").c_str()), 1);
        EXPECT_TRUE(onHanded.Intact());
        EXPECT_TRUE(onAnswered.Intact());
    }
    EXPECT_EQ(global(answered, "plain_opened"), "1");
    EXPECT_EQ(global(handed, "plain_opened"), "nil");
    zovModuleShutdown();  // forgets plain, so that a script's require opens it again

    ASSERT_EQ(luaL_dostring(answered, "plain_refuse = 'plain: refused'"), LUA_OK);
    const char* script = "local ok, e = pcall(require, 'plain') assert(not ok and e == 'plain: refused', e)\n"
                         "plain_refuse_seen = true";
    {
        StackCheck onHanded(handed), onAnswered(answered);
        EXPECT_EQ(luaL_dostring(handed, script), LUA_OK) << lua_tostring(handed, -1);
        EXPECT_TRUE(onHanded.Intact());
        EXPECT_TRUE(onAnswered.Intact());
    }
    ASSERT_EQ(luaL_dostring(answered, "plain_refuse = nil"), LUA_OK);
    EXPECT_EQ(luaL_dostring(handed, "assert(require 'plain' == true)"), LUA_OK) << lua_tostring(handed, -1);
    EXPECT_EQ(global(answered, "plain_opened"), "2");
    EXPECT_EQ(global(handed, "plain_opened"), "nil");
    TestHost::Get().state = handed;
    lua_close(answered);
    EXPECT_EQ(TakeCalls(), Strings(3, "plain:luaopen"));
    EXPECT_EQ(TakeMessages(), Strings{});
}

// Lua's own require stays reachable as package.require, on every state the
// runtime is handed: a Lua file found through package.path loads and its
// table comes back, while the global require stays the runtime's.
TEST_F(LoaderTest, LuasOwnRequireStaysReachableAsPackageRequire) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("zov-lua-modules-" + std::to_string(reinterpret_cast<uintptr_t>(L())));
    fs::create_directories(dir);
    std::ofstream(dir / "luautil.lua") << "return {answer = 42}\n";
    lua_pushstring(L(), (dir / "?.lua").u8string().c_str());
    lua_setglobal(L(), "luapath");
    const std::string check =
        "package.path = luapath package.loaded.luautil = nil "
        "assert(package.require('luautil').answer == 42) "
        "assert(package.require ~= require and require('luautil') == false)";
    EXPECT_EQ(Run(check), "");
    ASSERT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);  // installed again: Lua's is kept, not ours
    EXPECT_EQ(Run(check), "");
    zovModuleShutdown();
    lua_close(L());
    TestHost::Get().state = luaL_newstate();
    luaL_openlibs(L());
    ASSERT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);
    lua_pushstring(L(), (dir / "?.lua").u8string().c_str());
    lua_setglobal(L(), "luapath");
    EXPECT_EQ(Run(check), "");
    EXPECT_EQ(TakeMessages(), Strings(3, "RuntimeStub.Connect:module load failed:" + ModulePath("luautil")));
    fs::remove_all(dir);
}

// In C++ the export marker alone gives C linkage: the loader finds the
// exports by their names.
TEST_F(LoaderTest, ACxxModuleNeedsTheMarkerAlone) {
    EXPECT_EQ(HostRequire(ModulePath("cxxmarked")), 1);
    EXPECT_EQ(TakeMessages(), Strings{});
    auto loads = reinterpret_cast<int32_t (*)()>(MappedExport(ModulePath("cxxmarked"), "cxxmarked_loads"));
    ASSERT_NE(loads, nullptr);
    EXPECT_EQ(loads(), 1);
}

TEST_F(LoaderTest, OpenFunctionWinsOverTheProtocolExports) {
    EXPECT_EQ(Require("both"), "true");
    EXPECT_EQ(TakeCalls(), Strings{"both:luaopen"});
    zovModuleShutdown();
    EXPECT_EQ(TakeCalls(), Strings{});
}

// ReportError with its flag set leaves zovLoad; the loader's protected call
// catches the raise, so the host is never aborted.
TEST_F(LoaderTest, RaiseFromLoadIsReportedToTheHost) {
    EXPECT_EQ(HostRequire(ModulePath("raiser")), 0);
    EXPECT_EQ(TakeMessages(), Strings{"raiser: refused to load"});
    EXPECT_EQ(TakeCalls(), Loaded("raiser"));
    zovModuleShutdown();
    EXPECT_EQ(TakeCalls(), Strings{});
}

TEST_F(LoaderTest, RaiseFromLoadReachesTheScript) {
    EXPECT_EQ(Require("raiser"), "error: raiser: refused to load");
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_EQ(TakeCalls(), Loaded("raiser"));
    EXPECT_EQ(Run("local ok, err = pcall(require, 'raiser')\n"
                  "assert(not ok and err == 'raiser: refused to load', err)"),
              "");
    zovModuleShutdown();
    EXPECT_EQ(TakeCalls(), Loaded("raiser"));  // tried again, never unloaded
}

TEST_F(LoaderTest, ShutdownUnloadsInByteOrderOfNames) {
    // B.dll sits in a folder of its own: where file names ignore case it
    // would be b.dll.
    for (const char* name : {"b", "a", "upper/B"}) ASSERT_EQ(HostRequire(ModulePath(name)), 1);
    TakeCalls();
    StackCheck check(L());
    EXPECT_EQ(zovModuleShutdown(), 1);
    EXPECT_TRUE(check.Intact());
    EXPECT_EQ(TakeCalls(), (Strings{"B:zovUnload", "a:zovUnload", "b:zovUnload"}));
}

// Every module counts as loaded until the walk is over: one that a module
// loads again while it unloads is found loaded, and nothing of it is called.
TEST_F(LoaderTest, ModulesStayLoadedUntilTheShutdownWalkEnds) {
    for (const char* name : {"a", "b"}) ASSERT_EQ(HostRequire(ModulePath(name)), 1);
    TakeCalls();
    std::vector<int32_t> answers;
    TestHost::Get().onCall = [&](const std::string& entry) {
        if (entry != "a:zovUnload" && entry != "b:zovUnload") return;
        answers.push_back(zovModuleRequire(ModulePath("a").c_str()));  // unloaded already, or right now
        answers.push_back(zovModuleRequire(ModulePath("b").c_str()));  // not yet, or right now
    };
    EXPECT_EQ(zovModuleShutdown(), 1);
    TestHost::Get().onCall = nullptr;
    EXPECT_EQ(answers, std::vector<int32_t>(4, 1));
    EXPECT_EQ(TakeCalls(), (Strings{"a:zovUnload", "b:zovUnload"}));
    EXPECT_EQ(TakeMessages(), Strings{});
    // The walk forgot both: a new require loads each afresh.
    ASSERT_EQ(HostRequire(ModulePath("b")), 1);
    EXPECT_EQ(TakeCalls(), Loaded("b"));
}

TEST_F(LoaderTest, FailedUnloadIsReportedAndTheModuleForgotten) {
    ASSERT_EQ(HostRequire(ModulePath("refuse_unload")), 1);
    TakeCalls();
    zovModuleShutdown();
    EXPECT_EQ(TakeMessages(), Strings{"RuntimeStub.Unload:zovUnload return false"});
    EXPECT_EQ(TakeCalls(), Strings{"refuse_unload:zovUnload"});
    EXPECT_EQ(HostRequire(ModulePath("refuse_unload")), 1);
    EXPECT_EQ(TakeCalls(), Loaded("refuse_unload"));
}

// Folders and names beyond ASCII reach the system converted to UTF-16.
TEST_F(LoaderTest, FoldersAndNamesBeyondAsciiLoad) {
    const std::string dir = TestModuleDir() + "m\xC3\xB6" "d\xC3\xBC" "le \xE2\x82\xAC/";  // "mödüle €"
    CopyModule("a", dir + "caf\xC3\xA9.dll");                                 // "café"
    zovModuleInit(dir.c_str());
    EXPECT_EQ(Require("caf\xC3\xA9"), "true");
    EXPECT_EQ(TakeCalls(), Loaded("a"));  // the copy logs under the name it was built with
    EXPECT_EQ(Require("caf\xC3\xA9"), "true");
    EXPECT_EQ(TakeCalls(), Strings{});
    EXPECT_EQ(TakeMessages(), Strings{});
}

// The host's path is used exactly as given: no extension is added to it.
TEST_F(LoaderTest, HostPathWithoutExtensionIsUsedAsItIs) {
    const std::string path = TestModuleDir() + "extensionless/a";
    CopyModule("a", path);
    EXPECT_EQ(HostRequire(path), 1);
    EXPECT_EQ(TakeCalls(), Loaded("a"));
    EXPECT_EQ(TakeMessages(), Strings{});
}

}  // namespace
