// Names given to the script's require stay inside the module directory.
#include <string>
#include <vector>

#include "support/TestHost.h"

namespace {

class ModuleDirTest : public RuntimeTest {
protected:
    // Answers require's boolean as text, or the Lua error.
    std::string Require(const std::string& name) {
        StackCheck check(L());
        lua_getglobal(L(), "require");
        lua_pushstring(L(), name.c_str());
        std::string answer = lua_pcall(L(), 1, 1, 0) != LUA_OK ? std::string("error: ") + lua_tostring(L(), -1)
                             : lua_toboolean(L(), -1)           ? "true"
                                                                : "false";
        lua_pop(L(), 1);
        EXPECT_TRUE(check.Intact()) << name;
        return answer;
    }
};

}  // namespace

TEST_F(ModuleDirTest, NamesThatLeaveTheDirectoryAreRefused) {
    // The example modules sit beside the test modules: "../modules/counter"
    // names a real library outside the directory.
    std::string absolute = ExampleModuleDir() + "counter";
    const std::vector<std::string> names = {"../modules/counter", absolute, "..", "sub/../../x", "a/..",
                                            "sub\\..\\..\\x", "\\x", "/x", "C:x", "c:/x", "z:\\x"};
    for (const std::string& dir : {TestModuleDir(), std::string()}) {
        ASSERT_EQ(zovModuleInit(dir.c_str()), 1);
        for (const std::string& name : names) {
            SCOPED_TRACE("'" + dir + "' + " + name);
            EXPECT_EQ(Require(name), "false");
            EXPECT_EQ(TakeMessages(),
                      std::vector<std::string>{"RuntimeLoader.RequireByName:module name leaves the module directory:" +
                                               name});
            lua_getglobal(L(), "counter");
            EXPECT_TRUE(lua_isnil(L(), -1)) << "the library outside was opened";
            lua_pop(L(), 1);
        }
    }
}

TEST_F(ModuleDirTest, NamesInsideTheDirectoryStillLoad) {
    // Dots that are no ".." segment, and sub folders, are the module's own.
    EXPECT_EQ(Require("sub/net"), "true");
    for (const char* name : {"..x", "x..", "a..b/c", "1:x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Require(name), "false");
        std::vector<std::string> messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("RuntimeStub.Connect:module load failed:", 0), 0u) << messages[0];
    }
    // The host's own full path is its business.
    EXPECT_EQ(zovModuleRequire((ExampleModuleDir() + "greet.dll").c_str()), 1);
}
