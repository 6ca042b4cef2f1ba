// zovhost run as a program: no shell, arguments handed over as they are.
#if !defined(_WIN32)
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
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

// Built once, on the first call, and the same string serves both as the program to start and as
// the text the tests expect back, for instance in arg[-3]. The directory comes without a trailing
// slash, so kProgramName brings its own.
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

// Binary, so that a "\n" in a script reaches the disk as it is on every system. The stream is a
// temporary: it is flushed and closed at the end of the statement, before the program that reads
// the file is started.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Outcome {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// The variables zovhost reads, set for one run: cleared, then `settings`
// ("NAME=VALUE") applied; the old values come back afterwards.
class ScopedEnvironment {
public:
    // The six names listed here are the ones that get restored. A variable that a test passes in
    // `settings` must be among them, or its value outlives the run and reaches later tests.
    explicit ScopedEnvironment(const std::vector<std::string>& settings) {
        for (const char* name : {"LUA_INIT", "LUA_INIT_5_2", "ZOV_MODULE_DIR", "ZOV_LEAKS", "ZOV_CHECK", "TERM"}) {
            const char* value = std::getenv(name);
            // The value is copied into a std::string before the variable is cleared, because the
            // pointer from getenv need not survive a change to the environment.
            saved_.push_back({name, value != nullptr, value ? value : ""});
            SetEnvironment(name, nullptr);
        }
        for (const std::string& setting : settings) {
            // The split is at the first '=', so a value may hold more of them: "LUA_INIT=x=1" sets
            // LUA_INIT to "x=1". Each setting must contain at least one.
            std::size_t equals = setting.find('=');
            SetEnvironment(setting.substr(0, equals), setting.substr(equals + 1).c_str());
        }
    }
    ~ScopedEnvironment() {
        for (const Saved& old : saved_) SetEnvironment(old.name, old.present ? old.value.c_str() : nullptr);
    }
    // A copy would put the old values back a second time, possibly in the middle of another run.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    struct Saved {
        std::string name;
        // Keeps a variable that was unset apart from one that was set to nothing: the first is
        // unset again, the second gets its empty value back.
        bool present;
        std::string value;
    };
    std::vector<Saved> saved_;
};

class ZovhostTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // Short: Lua cuts long script names in its messages.
        fs::path dir = fs::path(::testing::TempDir()) / ("zh" + std::to_string(std::random_device{}()));
        std::error_code ignored;
        // create_directories returns false for a directory that is already there, so one left
        // under the same random name has to go first or the assertion below fails.
        fs::remove_all(dir, ignored);
        ASSERT_TRUE(fs::create_directories(dir)) << dir.string();
        // Forward slashes on Windows too. The tests paste these paths into Lua string literals,
        // where a backslash would start an escape.
        dir_ = dir.generic_string();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string File(const std::string& name) const { return dir_ + "/" + name; }

    // Runs zovhost with `args`, `input` on its standard input, and `env`
    // set in an environment without the variables zovhost reads.
    Outcome Zovhost(const std::vector<std::string>& args, const std::string& input = "",
                    const std::vector<std::string>& env = {}) {
        // Standard input is a file, hence never a terminal. That is why a run without a script
        // reads `input` as its script instead of prompting. The three stream files are reused, so
        // a later call in the same test replaces what the earlier one left.
        WriteFile(File("stdin"), input);
        // Lives until the function returns, so the variables are in place while the program runs
        // and the old ones are back before the test goes on.
        ScopedEnvironment environment(env);
        Outcome outcome;
        outcome.status = RunProgram(Program(), args, File("stdin"), File("stdout"), File("stderr"));
        // Not fatal: the outcome still goes back to the caller with whatever output was written,
        // and its status of -1 then fails the caller's own check as well.
        if (outcome.status == -1) ADD_FAILURE() << "cannot run " << Program();
        outcome.out = ReadFile(File("stdout"));
        outcome.err = ReadFile(File("stderr"));
        return outcome;
    }

    std::string dir_;
};

// Without a line end, find gives npos and the whole text is the first line.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Searching backwards from position 0 can match only at position 0, so the rest of a long text is
// not scanned. An empty `start` matches every text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

TEST_F(ZovhostTest, AnswersHelpVersionAndBadUsage) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // start of stdout
        std::string err;  // start of stderr
    };
    // In "-vx" the first letter is a valid option, yet the run must fail and name the letter that
    // is not. Options lacking their value get a message of their own, followed by the same usage
    // text.
    const Case cases[] = {
        {{"-h"}, 0, "usage: zovhost", ""},
        {{"-v"}, 0, std::string("zovhost " ZOV_VERSION_STRING " (") + LUA_RELEASE + ")\n", ""},
        {{"-x"}, 1, "", "zovhost: unrecognized option '-x'\nusage: zovhost"},
        {{"-vx"}, 1, "", "zovhost: unrecognized option '-x'\nusage: zovhost"},
        {{"--bogus"}, 1, "", "zovhost: unrecognized option '--bogus'\nusage: zovhost"},
        {{"-m"}, 1, "", "zovhost: '-m' needs argument\nusage: zovhost"},
        {{"-e"}, 1, "", "zovhost: '-e' needs argument\nusage: zovhost"},
        {{"--inspect"}, 1, "", "zovhost: '--inspect' needs argument\nusage: zovhost"},
        // No script and no terminal: the script is standard input, empty here.
        {{}, 0, "", ""},
    };
    for (const Case& c : cases) {
        Outcome run = Zovhost(c.args);
        // The case without arguments has no args[0] to name it by.
        std::string what = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(run.status, c.status) << what;
        EXPECT_TRUE(StartsWith(run.out, c.out)) << what << ": " << run.out;
        EXPECT_TRUE(StartsWith(run.err, c.err)) << what << ": " << run.err;
        // An empty start would accept any error output, so silence needs this exact comparison.
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "") << what;
        }
    }
}

TEST_F(ZovhostTest, RunsCodeModulesAndScriptsInTheOrderGiven) {
    WriteFile(File("script.lua"), "print('script', x, greet ~= nil)\n");
    // Options come both with a separate value (-m, the first -e) and with an attached one
    // (-lgreet, the second -e). The second -e can use greet only if -l ran before it, and its line
    // must precede the script's. The script in turn sees x and greet, so all the pieces share one
    // Lua state.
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
    // The script is arg[0] and what stands before it counts downwards: the module directory is -1,
    // "-m" is -2 and the program is -3. What follows is 1 and 2, and the same two values arrive as
    // `...`. "two words" staying one argument shows that nothing splits it on the way.
    Outcome run = Zovhost({"-m", TestModuleDir(), script, "one", "two words"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-3\t" + Program() + "\n-2\t-m\n-1\t" + TestModuleDir() + "\n0\t" + script +
                           "\n1\tone\n2\ttwo words\n2\tone\ttwo words\n");
}

TEST_F(ZovhostTest, ReadsTheScriptFromStandardInput) {
    Outcome run = Zovhost({"-", "an argument"}, "print(arg[0], ...)\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-\tan argument\n");
    // -l alone is no code: the script still comes from standard input.
    run = Zovhost({"-m", ExampleModuleDir(), "-lgreet"}, "print(greet.hello('stdin'))\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "hello, stdin\n");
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

// os.exit shuts the modules down before the process ends, with or without
// its second argument: their zovUnload finds the state, and their objects
// are destroyed.
TEST_F(ZovhostTest, ExitShutsTheModulesDownFirst) {
    // Status 3 is neither the 0 of a good run nor the 1 of a failed one, so it can only come from
    // the script's own call.
    for (const char* code : {"os.exit(3)", "os.exit(3, false)", "os.exit(3, true)"}) {
        Outcome run = Zovhost({"-m", ExampleModuleDir(), "-lcounter", "-e", code});
        EXPECT_EQ(run.status, 3) << code;
        EXPECT_EQ(run.err, "") << code;
        EXPECT_NE(run.out.find("counter: unloaded\n"), std::string::npos) << code << ": " << run.out;
        EXPECT_NE(run.out.find("counter: object destroyed\n"), std::string::npos) << code << ": " << run.out;
    }
}

// Ctrl-C during a run: "interrupted!" with a traceback, status 1, and the
// modules shut down, as the interpreter does.  The script signals its own
// host through a shell that popen starts.
TEST_F(ZovhostTest, InterruptStopsTheRunAndShutsTheModulesDown) {
#if defined(_WIN32)
    GTEST_SKIP() << "no kill under Windows";
#else
    // $PPID in the shell is the host's process id. close() waits for the shell to end, so the
    // signal has been sent by the time the loop starts, and the loop has no other way out: a host
    // that ignored the signal would hang here.
    Outcome run = Zovhost({"-m", ExampleModuleDir(), "-lcounter", "-e",
                           "io.popen('kill -INT $PPID'):close() while true do end"});
    EXPECT_EQ(run.status, 1);
    std::string first = FirstLine(run.err);
    // Only the two ends of the line are fixed; the position between them depends on where the
    // signal caught the script. "interrupted!" has 12 characters, and the size test comes first
    // because size() - 12 would wrap around for a shorter line and make substr throw.
    EXPECT_TRUE(StartsWith(first, "zovhost: ") && first.size() > 12 && first.substr(first.size() - 12) == "interrupted!")
        << run.err;
    EXPECT_NE(run.err.find("\nstack traceback:\n"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("counter: unloaded\n"), std::string::npos) << run.out;
#endif
}

TEST_F(ZovhostTest, StopsWhenAModuleDoesNotLoad) {
    // A module that -l cannot load ends the run, so the -e after it must print nothing. Standard
    // error then holds three lines in a fixed order: the runtime's message, the system's reason
    // and the host's conclusion.
    Outcome run = Zovhost({"-m", TestModuleDir(), "-l", "missing", "-e", "print('not reached')"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    std::istringstream lines(run.err);
    std::string line;
    std::getline(lines, line);
    // The runtime asks for a name ending in .dll on every system, so the expected text is the same
    // outside Windows.
    EXPECT_EQ(line, "RuntimeStub.Connect:module load failed:" + TestModuleDir() + "missing.dll");
    std::getline(lines, line);  // the system's reason
#if defined(_WIN32)
    EXPECT_NE(line, "");
    // The wording of the reason is the system's own, so the check is only that a reason stands
    // here and not the host's closing line moved up by one.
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
    // Holds when the line does not start with "zovhost", which would mean that the reason was left
    // out.
    EXPECT_NE(line.rfind("zovhost", 0), 0u) << line;
#if !defined(_WIN32)
    // Here the loader names the library it could not find, which is the dependency and not
    // needsdep itself.
    EXPECT_NE(line.find("absentdep"), std::string::npos) << line;
#endif
    std::getline(lines, line);
    EXPECT_EQ(line, "zovhost: module 'needsdep' not loaded");
}

// Only a failed load carries a reason: a failure the system saw earlier (a
// missing file a script tried to open) is not passed off as one.
TEST_F(ZovhostTest, OtherMessagesCarryNoStaleReason) {
    // io.open fails first and leaves its error behind in the system; then refuse_load loads as a
    // library but its zovLoad returns false. Unlike -l, a failing require in a script just returns
    // false, so the run goes on and ends with status 0.
    std::string script = "io.open('" + File("surely-missing") + "') print(require 'refuse_load')";
    Outcome run = Zovhost({"-m", TestModuleDir(), "-e", script});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "false\n");
    // Compared whole: a reason added on a second line would fail the test.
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
    // One pass finds the expected lines as an ordered subsequence: `found` moves on only when a
    // line starts with the text being waited for, and other lines are skipped. It is tested before
    // getline, so reading stops once the last text has matched.
    for (std::string line; found < std::size(expected) && std::getline(out, line);) {
        if (StartsWith(line, expected[found])) ++found;
    }
    // The message is built only when the comparison fails; `found` is then below the size, so it
    // is a valid index and names the first text that did not turn up.
    EXPECT_EQ(found, std::size(expected)) << "missing: " << expected[found] << "\nin:\n" << run.out;
    // The path keeps its "/../" because the directory is put together from the program's own and
    // not resolved. Only the first line is compared, as the system's reason follows it.
    EXPECT_EQ(FirstLine(run.err),
              "RuntimeStub.Connect:module load failed:" + RealPath(ZOV_BIN_DIR) + "/../lib/zovmodule/missing.dll");
}

TEST_F(ZovhostTest, TreatsDashesAsTheInterpreterDoes) {
    WriteFile(File("script.lua"), "print('script', ...)\n");
    const std::string script = File("script.lua");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;  // its start
    };
    const Case cases[] = {
        {{}, 0, "stdin\n", ""},                       // no script, no terminal: standard input
        {{"-", "x"}, 0, "stdin\tx\n", ""},            // "-" names standard input
        {{"--", script, "-x"}, 0, "script\t-x\n", ""},  // after "--" nothing is an option
        {{"--", "-"}, 1, "", "zovhost: cannot open -"},  // ... not even "-"
        {{"-e", "print(1)", "--"}, 0, "1\n", ""},     // code given: standard input is not read
        {{"-e", "--", script}, 0, "script\n", ""},    // "--" as -e's value (a Lua comment)
    };
    for (const Case& c : cases) {
        // Every case gets the same standard input, so a "stdin" line in the output tells that it
        // was read. With {"-e", "print(1)", "--"} the output must be "1" alone.
        Outcome run = Zovhost(c.args, "print('stdin', ...)\n");
        std::string what = c.args.empty() ? "(no arguments)" : c.args[0] + " " + c.args.back();
        EXPECT_EQ(run.status, c.status) << what << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << what;
        EXPECT_TRUE(StartsWith(run.err, c.err)) << what << ": " << run.err;
    }
}

TEST_F(ZovhostTest, RunsLuaInitFirstUnlessTheEnvironmentIsIgnored) {
    WriteFile(File("script.lua"), "print('from file')\n");
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;  // its start
    };
    // LUA_INIT_5_2 replaces LUA_INIT and does not add to it: with both set only "5.2" is printed.
    // An error in either ends the run before -e, under the name of the variable it came from. In
    // the last case LUA_INIT already finds greet, so -m takes effect before LUA_INIT runs.
    const Case cases[] = {
        {{"LUA_INIT=print('init')"}, {"-e", "print('code')"}, 0, "init\ncode\n", ""},
        {{"LUA_INIT=print('init')", "LUA_INIT_5_2=print('5.2')"}, {"-e", ""}, 0, "5.2\n", ""},
        {{"LUA_INIT=@" + File("script.lua")}, {"-e", ""}, 0, "from file\n", ""},
        {{"LUA_INIT=print('init')"}, {"-E", "-e", "print('code')"}, 0, "code\n", ""},
        {{"LUA_INIT=error('no')"}, {"-e", "print('code')"}, 1, "", "zovhost: LUA_INIT:1: no"},
        {{"LUA_INIT_5_2=error('no')"}, {"-e", ""}, 1, "", "zovhost: LUA_INIT_5_2:1: no"},
        {{"LUA_INIT=require 'greet'"}, {"-m", ExampleModuleDir(), "-e", "print(greet.hello())"}, 0,
         "hello, world\n", ""},
    };
    for (const Case& c : cases) {
        Outcome run = Zovhost(c.args, "", c.env);
        // env[0] needs every case in this table to set at least one variable.
        EXPECT_EQ(run.status, c.status) << c.env[0] << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.env[0];
        EXPECT_TRUE(StartsWith(run.err, c.err)) << c.env[0] << ": " << run.err;
    }
}

// -m, else ZOV_MODULE_DIR unless -E, else the directory beside the program.
TEST_F(ZovhostTest, TakesTheModuleDirectoryFromOptionEnvironmentOrProgram) {
    const std::string code = "print(require 'greet')";
    const std::string testDir = "ZOV_MODULE_DIR=" + TestModuleDir();  // no greet there
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::string out;
    };
    // greet exists only in the example directory, so "true" or "false" tells which directory was
    // searched. The second case shows the variable replacing the default, the third -E bringing
    // the default back, the fourth -m winning over the variable.
    const Case cases[] = {
        {{}, {"-e", code}, "true\n"},
        {{testDir}, {"-e", code}, "false\n"},
        {{testDir}, {"-E", "-e", code}, "true\n"},
        {{testDir}, {"-m", ExampleModuleDir(), "-e", code}, "true\n"},
    };
    for (const Case& c : cases) {
        Outcome run = Zovhost(c.args, "", c.env);
        // Zero for the "false" cases too, since a require that fails does not raise an error.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << (c.env.empty() ? "" : c.env[0]) << " " << c.args[0];
    }
}

TEST_F(ZovhostTest, InspectsModuleLibraries) {
    struct Case {
        std::string path;
        int status;
        std::vector<std::string> lines;  // in this order among its output
    };
    const std::string examples = ExampleModuleDir(), tests = TestModuleDir();
    // Status 0 takes a library that loads, is of a known kind and finishes its load. refuse_load
    // gets as far as "protocol module" and still ends with 1, because its load fails. The lines
    // are compared by their start, so "kind: none" also fits the longer form with its explanation.
    const Case cases[] = {
        {examples + "counter.dll", 0,
         {"file: " + examples + "counter.dll", "loads: yes", "module name: counter",
          "protocol exports: zovRegisterHostFuncs zovRegisterModuleFuncs zovLoad zovUnload",
          "kind: protocol module", "load: done", "global counter: object of class Counter", "classes: Counter"}},
        {examples + "greet.dll", 0,
         {"kind: plain Lua C module (luaopen_greet)", "load: done", "global greet: table", "classes: (none)"}},
        {tests + "testclass.dll", 0, {"kind: protocol module", "global testobj: object of class TestObject"}},
        {examples + "stack.dll", 0, {"kind: protocol module", "global Stack: object of class StackMaker"}},
        {tests + "no_load.dll", 1,
         {"protocol exports: zovRegisterHostFuncs zovRegisterModuleFuncs zovLoad (missing) zovUnload",
          "kind: none (no luaopen_ export of its name, and not every protocol export)"}},
        {tests + "misnamed.dll", 1, {"module name: misnamed", "kind: none"}},
        {tests + "refuse_load.dll", 1, {"kind: protocol module", "load: failed"}},
        {tests + "notalib.dll", 1, {"loads: no"}},
        {tests + "missing.dll", 1, {"loads: no"}},
        {"net", 1, {"file: net", "loads: no (the path names no module)"}},
    };
    for (const Case& c : cases) {
        Outcome run = Zovhost({"--inspect", c.path});
        EXPECT_EQ(run.status, c.status) << c.path << "\n" << run.out << run.err;
        std::istringstream out(run.out);
        std::size_t found = 0;
        for (std::string line; found < c.lines.size() && std::getline(out, line);) {
            if (StartsWith(line, c.lines[found])) ++found;
        }
        // As with the example script, lines[found] is read only on failure, when it is the first
        // line not found.
        EXPECT_EQ(found, c.lines.size()) << c.path << ": missing " << c.lines[found] << "\nin:\n" << run.out;
    }
    // The inspection report goes to standard output, while the runtime's own message about the
    // refused load stays on standard error.
    EXPECT_NE(Zovhost({"--inspect", tests + "refuse_load.dll"}).err.find("RuntimeStub.Load:zovLoad return false"),
              std::string::npos);
}

#if !defined(_WIN32)
// Reads from `fd` until `out` holds `wanted` at or after `from`; false on
// end of output or after ten seconds without any.
bool ReadUntil(int fd, std::string& out, const std::string& wanted, std::size_t from) {
    // The search begins again at `from` after each read, so a text that arrives split over two
    // reads is still found.
    while (out.find(wanted, from) == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        // The ten seconds start anew with each read. Zero is a timeout and a negative value an
        // error; both give up.
        if (poll(&ready, 1, 10000) <= 0) return false;
        char buffer[512];
        ssize_t length = read(fd, buffer, sizeof buffer);
        // Once the program has closed its side of a pseudo-terminal, read may report an error
        // instead of 0, so both count as the end.
        if (length <= 0) return false;
        out.append(buffer, static_cast<std::size_t>(length));
    }
    return true;
}

// A session at the prompt on a pseudo-terminal: each input is typed once
// its prompt has shown; Ctrl-D ends it.  Line editing (readline's Ctrl-B)
// mends one line.
TEST_F(ZovhostTest, PromptsWithLineEditingOnATerminal) {
    std::vector<std::string> argv{Program(), "-m", ExampleModuleDir(), "-lgreet", "-i"};
    std::vector<char*> pointers;
    // execv wants pointers to writable characters and a null pointer after the last. They point
    // into the strings of `argv`, which therefore must stay unchanged until the call.
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // Set before the fork, so the child inherits it.
    ScopedEnvironment environment({"TERM=dumb"});

    int terminal = -1;
    // The child gets the new terminal as its standard input, output and error; the parent gets the
    // other end in `terminal`.
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execv(pointers[0], pointers.data());
        // Reached only if execv failed. _exit leaves at once, without running the exit handlers
        // and destructors that the child copied from the test program.
        _exit(127);
    }
    // The unfinished `for` must bring up the ">> " prompt. In the greet line, four steps back from
    // the end pass `)`, the quote, `y` and `t`, so the `p` lands before "ty" and makes it 'pty'.
    const std::pair<const char*, const char*> steps[] = {
        {"> ", "x = 40\n"},
        {"> ", "=x + 2\n"},
        {"> ", "for i = 1, 2 do\n"},
        {">> ", "print('line', i) end\n"},
        {"> ", "=greet.hello('ty')\x02\x02\x02\x02p\n"},  // four times Ctrl-B, then the missing 'p'
        {"> ", "error('oops')\n"},
        {"> ", "\x04"},
    };
    std::string out;
    std::size_t from = 0;
    for (const auto& [prompt, input] : steps) {
        // Waiting for the prompt before typing keeps input and output in step, so each line is
        // handled as it would be for a person at the keyboard.
        ASSERT_TRUE(ReadUntil(terminal, out, prompt, from)) << "no prompt '" << prompt << "' in:\n" << out;
        ASSERT_EQ(write(terminal, input, std::strlen(input)), static_cast<ssize_t>(std::strlen(input)));
        // Text up to here has been searched; without this, the next step would match the prompt
        // already answered and type too early.
        from = out.size();
    }
    // The result is ignored: the byte is not expected in the output, so the call ends when the
    // output does.
    ReadUntil(terminal, out, "\x01", from);  // everything up to the end
    close(terminal);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << out;
    // The terminal turns each "\n" of the output into "\r\n". The line ends around 42 make sure it
    // is a line of its own. The session goes on after error('oops'): the prompt for Ctrl-D comes
    // after it.
    for (const char* expected : {"zovhost " ZOV_VERSION_STRING " (", "\r\n42\r\n", "line\t1\r\nline\t2\r\n",
                                 "hello, pty\r\n", "stdin:1: oops\r\n"}) {
        EXPECT_NE(out.find(expected), std::string::npos) << "missing '" << expected << "' in:\n" << out;
    }
}
#endif

// What a module took and did not give back, once every module unloaded; a
// proxy the script still holds is no leak.
TEST_F(ZovhostTest, ReportsWhatModulesDidNotGiveBack) {
    const std::vector<std::string> leaky{"LeakReport.Shutdown:leaky.dll: 1 object(s) of class Leaky alive, "
                                         "2 reference(s) held",
                                         "LeakReport.Shutdown:1 registry reference(s) to a table not given back",
                                         "LeakReport.Shutdown:string 'leaked text' still counted 2 time(s)"};
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::vector<std::string> report;  // the lines of the report, all of them
    };
    const Case cases[] = {
        {{}, {"--leaks", "-m", TestModuleDir(), "-e", "require 'leaky'"}, leaky},
        {{"ZOV_LEAKS=1"}, {"-m", TestModuleDir(), "-e", "require 'leaky'"}, leaky},
        {{}, {"-m", TestModuleDir(), "-e", "require 'leaky'"}, {}},
        {{}, {"--leaks", "-m", ExampleModuleDir(), "-e", "require 'counter'; kept = counter; kept:add(2)"},
         {"LeakReport.Shutdown:no leaks"}},
        {{}, {"--leaks", "-m", TestModuleDir(), "-e", "require 'testclass'"}, {"LeakReport.Shutdown:no leaks"}},
    };
    for (const Case& c : cases) {
        Outcome run = Zovhost(c.args, "", c.env);
        // Leaks alone do not change the exit status; that takes --strict.
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> report;
        std::istringstream err(run.err);
        for (std::string line; std::getline(err, line);) {
            if (StartsWith(line, "LeakReport.")) report.push_back(line);
        }
        // The lines are compared as a whole list, so an extra, missing or reordered line fails.
        // For the case without --leaks and ZOV_LEAKS the list must be empty even though leaky
        // still leaks.
        EXPECT_EQ(report, c.report) << c.args.back() << "\n" << run.err;
    }
}

// --strict makes a run the runtime reported on fail, for a CI job: a leak,
// a misuse, a failed load; a leak report that found nothing does not.
TEST_F(ZovhostTest, StrictFailsARunTheRuntimeReportedOn) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The failed require would end with 0 without --strict, as the script carries on. A script
    // error keeps its status 1 under --strict, so 3 stands for a run that finished but was
    // reported on.
    const Case cases[] = {
        {{"--strict", "--leaks", "-m", TestModuleDir(), "-e", "require 'leaky'"}, 3},
        {{"--strict", "--check", "leaky", "-m", TestModuleDir(), "-e", "require 'leaky'"}, 3},
        {{"--strict", "-m", TestModuleDir(), "-e", "require 'missing'"}, 3},
        {{"--strict", "--leaks", "-m", TestModuleDir(), "-e", "require 'testclass'"}, 0},
        {{"--leaks", "-m", TestModuleDir(), "-e", "require 'leaky'"}, 0},
        {{"--strict", "-e", "error('boom')"}, 1},
    };
    for (const Case& c : cases) {
        Outcome run = Zovhost(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.err;
        if (c.status == 3) {
            EXPECT_NE(run.err, "");
        }
    }
}

// --check (repeatable) and ZOV_CHECK hand the modules they name the checked
// table, whose report at unload names the module.
TEST_F(ZovhostTest, ChecksTheModulesItIsToldTo) {
    const std::vector<std::string> leaky{
        "leaky: unload: 1 object(s) of class \"Leaky\" still held (2 reference(s)); the first made by "
        "CreateLuaObject in zovLoad of module \"leaky\"",
        "leaky: unload: 1 table wrapper(s) still held (1 reference(s)); the first made by CreateTable in zovLoad "
        "of module \"leaky\"",
        "leaky: unload: string \"leaked text\" still counted 2 time(s)"};
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::vector<std::string> report;
    };
    const std::vector<std::string> script{"-m", TestModuleDir(), "-e", "require 'leaky'; require 'testclass'"};
    // Takes the options by value and appends the common arguments: with({"--check", "*"}) gives
    // --check * -m <directory> -e <code>. `script` is held by reference and must outlive the
    // lambda.
    auto with = [&script](std::vector<std::string> options) {
        options.insert(options.end(), script.begin(), script.end());
        return options;
    };
    // Every case loads both modules, and only leaky keeps anything. An unknown name such as
    // "other" does no harm beside a known one, and "*" covers every module. With only testclass
    // checked the report is empty, because leaky was not named.
    const Case cases[] = {
        {{}, with({"--check", "other", "--check", "leaky"}), leaky},
        {{"ZOV_CHECK=leaky"}, with({}), leaky},
        {{"ZOV_CHECK=other"}, with({"--check", "*"}), leaky},
        {{"ZOV_CHECK=testclass"}, with({}), {}},
        {{}, with({}), {}},
    };
    for (const Case& c : cases) {
        Outcome run = Zovhost(c.args, "", c.env);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> report;
        std::istringstream err(run.err);
        for (std::string line; std::getline(err, line);) {
            if (StartsWith(line, "leaky: ") || StartsWith(line, "testclass: ")) report.push_back(line);
        }
        EXPECT_EQ(report, c.report) << run.err;
    }
}

}  // namespace
