// zovhost: runs Lua scripts with native modules, in the manner of `lua`.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "LibraryProbe.h"
#include "Interpreter.h"
#include "Options.h"
#include "ProgramDir.h"
#include "Repl.h"
#include "zovModule.h"
#include "zovScript.h"

namespace {

// -m, else ZOV_MODULE_DIR (unless -E), else the modules installed (or
// built) beside the program.
std::string ModuleDir(const Options& options) {
    if (options.moduleDir != nullptr) return options.moduleDir;
    const char* fromEnvironment = options.ignoreEnvironment ? nullptr : std::getenv("ZOV_MODULE_DIR");
    if (fromEnvironment != nullptr) return fromEnvironment;
    return ProgramDir() + "/" ZOV_DEFAULT_MODULE_DIR;
}

void PrintVersion() {
    std::printf("zovhost %s (%s)\n", ZOV_VERSION_STRING, LUA_RELEASE);
    std::fflush(stdout);
}

bool RunScript(lua_State* L, const Options& options, int argc, char** argv) {
    const char* script = options.scriptFromStdin ? nullptr : argv[options.scriptIndex];
    if (luaL_loadfile(L, script) != LUA_OK) {
        PrintError(L);
        return false;
    }
    int nargs = argc - options.scriptIndex - 1;
    if (!lua_checkstack(L, nargs)) {
        std::fputs("zovhost: too many arguments to script\n", stderr);
        lua_pop(L, 1);
        return false;
    }
    for (int i = options.scriptIndex + 1; i < argc; ++i) lua_pushstring(L, argv[i]);
    return Run(L, nargs, 0);
}

bool HasCode(const Options& options) {
    for (const Action& action : options.actions)
        if (action.kind == 'e') return true;
    return false;
}

// With no script and no code (-l loads a module, it is no code), the lua
// interpreter's rule: a prompt on a terminal, else the script comes from
// standard input.
int RunHost(lua_State* L, const Options& options, int argc, char** argv) {
    zovModuleInit(ModuleDir(options).c_str());
    if (options.inspect != nullptr) return InspectModule(L, options.inspect);
    SetArgTable(L, argv, argc, options.scriptIndex ? options.scriptIndex : argc);
    ShutDownModulesOnExit(L);
    if (!options.ignoreEnvironment && !RunInit(L)) return 1;
    for (const Action& action : options.actions) {
        bool ok = action.kind == 'e'
                      ? RunChunk(L, luaL_loadbuffer(L, action.text, std::strlen(action.text), "=(command line)"))
                      : RequireModule(L, action.text);
        if (!ok) return 1;
    }
    if (options.scriptIndex != 0 && !RunScript(L, options, argc, argv)) return 1;
    if (options.interactive) {
        RunInteractive(L);
    } else if (options.scriptIndex == 0 && !HasCode(options) && !options.version) {
        if (isatty(STDIN_FILENO)) {
            PrintVersion();
            RunInteractive(L);
        } else if (!RunChunk(L, luaL_loadfile(L, nullptr))) {
            return 1;
        }
    }
    return 0;
}

// The runtime's messages, on stderr as without a sink, counted for --strict.
// A leak report that found nothing is no report of a fault.
void CountingSink(const char* message, void* context) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    if (std::strcmp(message, "LeakReport.Shutdown:no leaks") != 0) ++*static_cast<int*>(context);
}

// --check names join those ZOV_CHECK already names; the runtime reads the
// list at each require.
void SetChecks(const std::vector<const char*>& names) {
    const char* before = std::getenv("ZOV_CHECK");
    std::string list = before ? before : "";
    for (const char* name : names) list += (list.empty() ? "" : ",") + std::string(name);
#if defined(_WIN32)
    _putenv_s("ZOV_CHECK", list.c_str());
#else
    setenv("ZOV_CHECK", list.c_str(), 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zovhost: %s\n%s", error.c_str(), kUsage);
        return 1;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) PrintVersion();
    // The runtime keeps its books from its first object on.
    if (options.leaks) {
#if defined(_WIN32)
        _putenv_s("ZOV_LEAKS", "1");
#else
        setenv("ZOV_LEAKS", "1", 1);
#endif
    }
    if (!options.checks.empty()) SetChecks(options.checks);
    lua_State* L = zovScriptOpen();
    if (L == nullptr) {
        std::fputs("zovhost: cannot create the Lua state\n", stderr);
        return 1;
    }
    int reports = 0;
    if (options.strict) zovScriptSetErrorSink(CountingSink, &reports);
    int status = RunHost(L, options, argc, argv);
    std::fflush(stdout);
    zovModuleShutdown();
    zovScriptClose();
    return status == 0 && reports > 0 ? 3 : status;
}
