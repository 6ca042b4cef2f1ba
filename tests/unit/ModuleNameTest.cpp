/*
 * Checks two rules about module names: how a name is cut out of a library path, and which names
 * stay inside the module directory. The first runs one parameterized test over a table of paths,
 * the second goes through a list of accepted and a list of refused names.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "loader/ModuleName.h"

namespace {

struct NameCase {
    const char* path;
    bool found;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class ModuleNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ModuleNameTest, FollowsTheSeparatorAndExtensionRule) {
    const NameCase& c = GetParam();
    // The preset text shows that a path without a name leaves the output string alone.
    std::string name = "untouched";
    EXPECT_EQ(ModuleNameFromPath(c.path, name), c.found) << c.path;
    EXPECT_EQ(name, c.found ? c.name : "untouched") << c.path;
}

INSTANTIATE_TEST_SUITE_P(Examples, ModuleNameTest,
                         ::testing::Values(NameCase{"C:/mods/net.dll", true, "net"},
                                           NameCase{"C:\\mods\\net.dll", true, "net"},
                                           NameCase{"net.dll", true, "net"},
                                           NameCase{"C:/mods/net", true, "net"},
                                           NameCase{"C:/a\\b\\net.dll", true, "a\\b\\net"},
                                           NameCase{"C:/x.dll/net", true, "net"},
                                           NameCase{"C:/mods/net.dll.bak", true, "net"},
                                           NameCase{"C:/mods/NET.DLL", true, "NET.DLL"},
                                           NameCase{"C:/mods/.dll", true, ""},
                                           NameCase{"net", false, ""},
                                           NameCase{"", false, ""},
                                           NameCase{"sub/net.dll", true, "net"},
                                           NameCase{"a.dll.dll", true, "a.dll"}));

TEST(RequireNameTest, StaysInTheModuleDirectory) {
    for (const char* name : {"net", "sub/net", "sub\\net", "..x", "x..", "a..b/c", "1:x", ".", "./x", ""}) {
        EXPECT_TRUE(NameStaysInDirectory(name)) << name;
    }
    // Only a whole ".." component is refused, so "..x" passes above; a letter before the colon is
    // a drive, while "1:x" passes.
    for (const char* name : {"..", "../x", "sub/../x", "a/..", "a\\..\\b", "/x", "\\x", "C:x", "c:/x", "z:\\x"}) {
        EXPECT_FALSE(NameStaysInDirectory(name)) << name;
    }
}

}  // namespace
