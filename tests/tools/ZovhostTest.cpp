// zovhost run as a program: no shell, arguments handed over as they are.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "support/TestHost.h"
#include "zovModule.h"

namespace {

#if defined(_WIN32)
const char kProgramName[] = "/zovhost.exe";
#else
const char kProgramName[] = "/zovhost";
#endif

const std::string& Program() {
    static const std::string program = RealPath(ZOV_BIN_DIR) + kProgramName;
    return program;
}

// Text mode: a Windows program's line ends read back as "\n".
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Outcome {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

class ZovhostTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // Short: Lua cuts long script names in its messages.
        fs::path dir = fs::path(::testing::TempDir()) / ("zh" + std::to_string(std::random_device{}()));
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        ASSERT_TRUE(fs::create_directories(dir)) << dir.string();
        dir_ = dir.generic_string();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string File(const std::string& name) const { return dir_ + "/" + name; }

    // Runs zovhost with `args`, `input` on its standard input.
    Outcome Zovhost(const std::vector<std::string>& args, const std::string& input = "") {
        WriteFile(File("stdin"), input);
        Outcome outcome;
        outcome.status = RunProgram(Program(), args, File("stdin"), File("stdout"), File("stderr"));
        if (outcome.status == -1) ADD_FAILURE() << "cannot run " << Program();
        outcome.out = ReadFile(File("stdout"));
        outcome.err = ReadFile(File("stderr"));
        return outcome;
    }

    std::string dir_;
};

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

TEST_F(ZovhostTest, AnswersHelpVersionAndBadUsage) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // start of stdout
        std::string err;  // start of stderr
    };
    const Case cases[] = {
        {{"-h"}, 0, "usage: zovhost", ""},
        {{"-v"}, 0, std::string("zovhost " ZOV_VERSION_STRING " (") + LUA_RELEASE + ")\n", ""},
        {{}, 1, "", "usage: zovhost"},
        {{"-x"}, 1, "", "usage: zovhost"},
        {{"-m"}, 1, "", "usage: zovhost"},
        {{"-vx"}, 1, "", "usage: zovhost"},
    };
    for (const Case& c : cases) {
        Outcome run = Zovhost(c.args);
        std::string what = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(run.status, c.status) << what;
        EXPECT_TRUE(StartsWith(run.out, c.out)) << what << ": " << run.out;
        EXPECT_TRUE(StartsWith(run.err, c.err)) << what << ": " << run.err;
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "") << what;
        }
    }
}

TEST_F(ZovhostTest, RunsCodeModulesAndScriptsInTheOrderGiven) {
    WriteFile(File("script.lua"), "print('script', x, greet ~= nil)\n");
    Outcome run = Zovhost({"-m", ExampleModuleDir(), "-e", "x = 1", "-lgreet", "-eprint(greet.hello('there'))",
                           File("script.lua")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "hello, there\nscript\t1\ttrue\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(ZovhostTest, SetsArgAsTheInterpreterDoes) {
    WriteFile(File("script.lua"),
              "for i = -3, #arg do print(i, arg[i]) end\n"
              "print(select('#', ...), ...)\n");
    std::string script = File("script.lua");
    Outcome run = Zovhost({"-m", TestModuleDir(), script, "one", "two words"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-3\t" + Program() + "\n-2\t-m\n-1\t" + TestModuleDir() + "\n0\t" + script +
                           "\n1\tone\n2\ttwo words\n2\tone\ttwo words\n");
}

TEST_F(ZovhostTest, ReadsTheScriptFromStandardInput) {
    Outcome run = Zovhost({"-", "an argument"}, "print(arg[0], ...)\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-\tan argument\n");
}

TEST_F(ZovhostTest, ErrorsGiveStatusOneAndATraceback) {
    WriteFile(File("script.lua"), "local function fail() error('boom') end\nfail()\n");
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;  // its start
    };
    const Case cases[] = {
        {{File("script.lua")}, "zovhost: " + File("script.lua") + ":1: boom"},
        {{"-e", "error('boom')"}, "zovhost: (command line):1: boom"},
        {{"-e", "syntax error here"}, "zovhost: (command line):1: syntax error near 'error'"},
        {{File("missing.lua")}, "zovhost: cannot open " + File("missing.lua")},
    };
    for (const Case& c : cases) {
        Outcome run = Zovhost(c.args);
        EXPECT_EQ(run.status, 1) << c.args.back();
        EXPECT_TRUE(StartsWith(run.err, c.firstLine)) << run.err;
    }
    EXPECT_NE(Zovhost({File("script.lua")}).err.find("\nstack traceback:\n"), std::string::npos);
}

TEST_F(ZovhostTest, StopsWhenAModuleDoesNotLoad) {
    Outcome run = Zovhost({"-m", TestModuleDir(), "-l", "missing", "-e", "print('not reached')"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    std::istringstream lines(run.err);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "RuntimeStub.Connect:module load failed:" + TestModuleDir() + "missing.dll");
    std::getline(lines, line);  // the system's reason
#if defined(_WIN32)
    EXPECT_NE(line, "");
    EXPECT_EQ(line.find("zovhost"), std::string::npos) << line;
#else
    EXPECT_NE(line.find("missing.dll"), std::string::npos) << line;
#endif
    std::getline(lines, line);
    EXPECT_EQ(line, "zovhost: module 'missing' not loaded");
}

// The library is there but one it needs is not: the runtime's message, then
// the system's reason on a line of its own.
TEST_F(ZovhostTest, NamesTheSystemsReasonWhenADependencyIsMissing) {
    Outcome run = Zovhost({"-m", TestModuleDir(), "-l", "needsdep"});
    EXPECT_EQ(run.status, 1);
    std::istringstream lines(run.err);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "RuntimeStub.Connect:module load failed:" + TestModuleDir() + "needsdep.dll");
    std::getline(lines, line);
    EXPECT_NE(line, "");
    EXPECT_NE(line.rfind("zovhost", 0), 0u) << line;
#if !defined(_WIN32)
    EXPECT_NE(line.find("absentdep"), std::string::npos) << line;
#endif
    std::getline(lines, line);
    EXPECT_EQ(line, "zovhost: module 'needsdep' not loaded");
}

// Only a failed load carries a reason: a failure the system saw earlier (a
// missing file a script tried to open) is not passed off as one.
TEST_F(ZovhostTest, OtherMessagesCarryNoStaleReason) {
    std::string script = "io.open('" + File("surely-missing") + "') print(require 'refuse_load')";
    Outcome run = Zovhost({"-m", TestModuleDir(), "-e", script});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "false\n");
    EXPECT_EQ(run.err, "RuntimeStub.Load:zovLoad return false\n");
}

// Without -m the modules come from lib/zovmodule beside the program's bin/.
TEST_F(ZovhostTest, RunsTheExampleWithTheDefaultModuleDirectory) {
    Outcome run = Zovhost({SourceDir() + "examples/hello.lua"});
    EXPECT_EQ(run.status, 0) << run.err;
    // What greet and counter did, in this order, among the example's other lines.
    const char* expected[] = {"require 'greet'   ->\ttrue", "hello, zovModule", "counter: loaded",
                              "require 'counter' ->\ttrue", "require 'counter' again ->\ttrue",
                              "require 'missing' ->\tfalse", "counter: unloaded"};
    std::istringstream out(run.out);
    std::size_t found = 0;
    for (std::string line; found < std::size(expected) && std::getline(out, line);) {
        if (StartsWith(line, expected[found])) ++found;
    }
    EXPECT_EQ(found, std::size(expected)) << "missing: " << expected[found] << "\nin:\n" << run.out;
    EXPECT_EQ(FirstLine(run.err),
              "RuntimeStub.Connect:module load failed:" + RealPath(ZOV_BIN_DIR) + "/../lib/zovmodule/missing.dll");
}

}  // namespace
