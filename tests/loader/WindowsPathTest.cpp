// Module paths as Windows hosts write them: drive letters, both separators,
// and libraries the process has already mapped.
#if defined(_WIN32)

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestHost.h"

namespace {

using Strings = std::vector<std::string>;

Strings Loaded(const std::string& name) { return {name + ":zovRegisterHostFuncs", name + ":zovLoad"}; }

std::wstring Wide(const std::string& text) { return std::filesystem::u8path(text).wstring(); }

class WindowsPathTest : public RuntimeTest {
protected:
    // <folder>\net.dll on drive C:, a copy of the recorder module "a" (it
    // logs as "a").  A folder per test: a mapped file cannot be replaced.
    void MakeModuleFolder(const char* folder) {
        namespace fs = std::filesystem;
        fs::create_directories(folder);
        fs::remove(fs::path(folder) / "net.dll");
        fs::copy_file(fs::u8path(TestModuleDir() + "a.dll"), fs::path(folder) / "net.dll");
    }

    std::string Require(const std::string& name) { return Eval("require '" + name + "'"); }
};

TEST_F(WindowsPathTest, DirectoriesWithEitherSeparatorOrNone) {
    MakeModuleFolder("C:/plugins");
    const struct {
        const char* dir;
        const char* missingPath;  // what the loader opens for "missing"
    } cases[] = {
        {"C:\\plugins\\", "C:\\plugins\\missing.dll"},
        {"C:/plugins/", "C:/plugins/missing.dll"},
        {"C:\\plugins", "C:\\plugins/missing.dll"},  // a slash is appended
    };
    for (const auto& c : cases) {
        zovModuleInit(c.dir);
        EXPECT_EQ(Require("net"), "true") << c.dir;
        EXPECT_EQ(TakeCalls(), Loaded("a")) << c.dir;
        EXPECT_EQ(Require("missing"), "false") << c.dir;
        EXPECT_EQ(TakeMessages(), Strings{std::string("RuntimeStub.Connect:module load failed:") + c.missingPath});
        zovModuleShutdown();
        TakeCalls();
    }
}

// The module name follows the path's text, so one file can be recorded
// under several names, each bound and unloaded on its own.
TEST_F(WindowsPathTest, ModuleNamesFollowTheLastSlashThenTheLastBackslash) {
    MakeModuleFolder("C:/names");
    EXPECT_EQ(zovModuleRequire("C:\\names\\net.dll"), 1);  // "net"
    EXPECT_EQ(TakeCalls(), Loaded("a"));
    EXPECT_EQ(zovModuleRequire("C:/names/net.dll"), 1);  // "net" again: nothing called
    EXPECT_EQ(TakeCalls(), Strings{});
    EXPECT_EQ(zovModuleRequire("C:/names\\net.dll"), 1);  // "names\net"
    EXPECT_EQ(TakeCalls(), Loaded("a"));
    // The same file again, as "NET.DLL": the extension rule is exact, the
    // file system's names are not.
    EXPECT_EQ(zovModuleRequire("C:/NAMES/NET.DLL"), 1);
    EXPECT_EQ(TakeCalls(), Loaded("a"));
    EXPECT_EQ(TakeMessages(), Strings{});
    zovModuleInit("C:/names/");
    EXPECT_EQ(Require("net"), "true");
    EXPECT_EQ(TakeCalls(), Strings{});
    zovModuleShutdown();  // "NET.DLL", "names\net", "net": three records of one library
    EXPECT_EQ(TakeCalls(), (Strings{"a:zovUnload", "a:zovUnload", "a:zovUnload"}));
}

// A library the process mapped before is bound as it is: the runtime takes
// no reference of its own, so one FreeLibrary unmaps it again.
TEST_F(WindowsPathTest, AnAlreadyMappedLibraryIsBoundWithoutASecondLoad) {
    const std::string path = TestModuleDir() + "plain.dll";
    HMODULE mapped = LoadLibraryW(Wide(path).c_str());
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(zovModuleRequire(path.c_str()), 1);
    EXPECT_EQ(Eval("plain_opened"), "1");
    EXPECT_EQ(TakeMessages(), Strings{});
    FreeLibrary(mapped);
    EXPECT_EQ(GetModuleHandleW(Wide(path).c_str()), nullptr);
}

}  // namespace

#endif  // _WIN32
