// Lua C modules that Debian ships, bound as plain modules.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "support/TestHost.h"

namespace {

using Strings = std::vector<std::string>;

class ThirdPartyTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        zovModuleInit(ThirdPartyModuleDir().c_str());
    }
};

TEST_F(ThirdPartyTest, EachLoadsOnceAndAnswersTrue) {
    for (const char* name : {"lfs", "cjson", "lpeg"}) {
        StackCheck check(L());
        EXPECT_EQ(Run(std::string("assert(require '") + name + "' == true)\n" +
                      "assert(require '" + name + "' == true)\n" + "assert(package.loaded['" + name + "'] == nil)"),
                  "")
            << name;
        EXPECT_TRUE(check.Intact()) << name;
    }
    EXPECT_EQ(TakeMessages(), Strings{});
}

TEST_F(ThirdPartyTest, LfsIsUsableThroughTheGlobalItSets) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(Run("assert(require 'lfs')"), "");
    EXPECT_EQ(Eval("lfs.currentdir()"), cwd);
    EXPECT_EQ(Eval("lfs.attributes('" + SourceDir() + "CMakeLists.txt', 'mode')"), "file");
}

// cjson and lpeg only return their tables, which require does not pass on.
TEST_F(ThirdPartyTest, ReturnedTablesStayOutOfReach) {
    EXPECT_EQ(Run("assert(require 'cjson' and require 'lpeg')\n"
                  "assert(cjson == nil and lpeg == nil)\n"
                  // what lpeg's open function leaves behind besides its table
                  "assert(type(debug.getregistry()['lpeg-pattern']) == 'table')"),
              "");
}

TEST_F(ThirdPartyTest, ModuleOpenedByTheHostIsRecorded) {
    StackCheck check(L());
    EXPECT_EQ(zovModuleRequire((ThirdPartyModuleDir() + "cjson.dll").c_str()), 1);
    EXPECT_TRUE(check.Intact());
    // A directory without cjson.dll: only the record can answer now.
    zovModuleInit(TestModuleDir().c_str());
    EXPECT_EQ(Run("assert(require 'cjson' == true)"), "");
    EXPECT_EQ(TakeMessages(), Strings{});
}

}  // namespace
