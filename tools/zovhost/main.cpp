// zovhost: runs a Lua script with native modules, in the manner of `lua`.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "ProgramDir.h"
#include "zovModule.h"
#include "zovScript.h"

namespace {

const char kUsage[] =
    "usage: zovhost [options] [script [args]]\n"
    "  -m DIR   module directory (default: $ZOV_MODULE_DIR, else " ZOV_DEFAULT_MODULE_DIR " beside the program)\n"
    "  -e CODE  run CODE\n"
    "  -l NAME  require module NAME before the script; stop if it does not load\n"
    "  -v       show version\n"
    "  -h       show this help\n"
    "  --       stop handling options\n"
    "  -        run the script from standard input\n";

// ZOV_MODULE_DIR, else the modules installed (or built) beside the program.
std::string DefaultModuleDir() {
    const char* fromEnvironment = std::getenv("ZOV_MODULE_DIR");
    if (fromEnvironment != nullptr) return fromEnvironment;
    return ProgramDir() + "/" ZOV_DEFAULT_MODULE_DIR;
}

int Traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (message == nullptr) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
        message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

// Prints the error value on the top and pops it.
void PrintError(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "zovhost: %s\n", message ? message : "(error object is not a string)");
    lua_pop(L, 1);
}

// Calls the function below `nargs` arguments, leaving `nresults` results;
// prints an error with its traceback.
bool Run(lua_State* L, int nargs, int nresults) {
    int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, Traceback);
    lua_insert(L, base);
    int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    if (status == LUA_OK) return true;
    PrintError(L);
    return false;
}

bool RunChunk(lua_State* L, int loadStatus) {
    if (loadStatus != LUA_OK) {
        PrintError(L);
        return false;
    }
    return Run(L, 0, 0);
}

// require answers false after the runtime has said why on stderr.
bool RequireModule(lua_State* L, const char* name) {
    lua_getglobal(L, "require");
    lua_pushstring(L, name);
    if (!Run(L, 1, 1)) return false;
    bool loaded = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!loaded) std::fprintf(stderr, "zovhost: module '%s' not loaded\n", name);
    return loaded;
}

// arg[0] is the script, arg[1..] its arguments, negative indices the rest.
void SetArgTable(lua_State* L, char** argv, int argc, int scriptIndex) {
    lua_createtable(L, argc - scriptIndex, scriptIndex + 1);
    for (int i = 0; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - scriptIndex);
    }
    lua_setglobal(L, "arg");
}

struct Action {
    char kind;  // 'e' or 'l'
    const char* text;
};

struct Options {
    std::string moduleDir;
    std::vector<Action> actions;
    int scriptIndex = 0;  // 0: no script
    bool scriptFromStdin = false;
    bool version = false;
    bool help = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    int i = 1;
    for (; i < argc; ++i) {
        const char* option = argv[i];
        if (option[0] != '-' || option[1] == '\0') break;
        if (std::strcmp(option, "--") == 0) {
            ++i;
            break;
        }
        char letter = option[1];
        if (letter == 'v' || letter == 'h') {
            if (option[2] != '\0') return false;
            (letter == 'v' ? options.version : options.help) = true;
        } else if (letter == 'm' || letter == 'e' || letter == 'l') {
            // The value follows in the same argument or in the next one.
            const char* value = option + 2;
            if (*value == '\0') {
                if (i + 1 >= argc) return false;
                value = argv[++i];
            }
            if (letter == 'm') {
                options.moduleDir = value;
            } else {
                options.actions.push_back({letter, value});
            }
        } else {
            return false;
        }
    }
    options.scriptIndex = i < argc ? i : 0;
    options.scriptFromStdin = i < argc && std::strcmp(argv[i], "-") == 0 && std::strcmp(argv[i - 1], "--") != 0;
    return true;
}

int RunHost(lua_State* L, const Options& options, int argc, char** argv) {
    zovModuleInit(options.moduleDir.c_str());
    SetArgTable(L, argv, argc, options.scriptIndex ? options.scriptIndex : argc);
    for (const Action& action : options.actions) {
        bool ok = action.kind == 'e'
                      ? RunChunk(L, luaL_loadbuffer(L, action.text, std::strlen(action.text), "=(command line)"))
                      : RequireModule(L, action.text);
        if (!ok) return 1;
    }
    if (options.scriptIndex == 0) return 0;
    const char* script = options.scriptFromStdin ? nullptr : argv[options.scriptIndex];
    int status = luaL_loadfile(L, script);
    if (status != LUA_OK) {
        PrintError(L);
        return 1;
    }
    int nargs = argc - options.scriptIndex - 1;
    if (!lua_checkstack(L, nargs)) {
        std::fputs("zovhost: too many arguments to script\n", stderr);
        return 1;
    }
    for (int i = options.scriptIndex + 1; i < argc; ++i) lua_pushstring(L, argv[i]);
    return Run(L, nargs, 0) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.moduleDir = DefaultModuleDir();
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zovhost %s (%s)\n", ZOV_VERSION_STRING, LUA_RELEASE);
        if (options.actions.empty() && options.scriptIndex == 0) return 0;
    }
    if (options.actions.empty() && options.scriptIndex == 0) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    lua_State* L = zovScriptOpen();
    if (L == nullptr) {
        std::fputs("zovhost: cannot create the Lua state\n", stderr);
        return 1;
    }
    int status = RunHost(L, options, argc, argv);
    zovModuleShutdown();
    zovScriptClose();
    return status;
}
