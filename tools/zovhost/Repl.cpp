#include "Repl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef ZOV_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

#include <lua.hpp>

#include "Interpreter.h"

namespace {

// _PROMPT / _PROMPT2 when a script set them, as in the lua interpreter.
std::string Prompt(lua_State* L, bool first) {
    PushGlobal(L, first ? "_PROMPT" : "_PROMPT2");  // ... prompt|nil
    const char* text = lua_tostring(L, -1);
    std::string prompt = text ? text : (first ? "> " : ">> ");
    lua_pop(L, 1);                                     // ...
    return prompt;
}

#ifdef ZOV_HAVE_READLINE
// One line without its newline; false at the end of input.
bool ReadLine(lua_State* L, bool first, std::string& line) {
    char* text = readline(Prompt(L, first).c_str());
    if (text == nullptr) return false;
    line = text;
    std::free(text);
    return true;
}

void Remember(const std::string& chunk) { add_history(chunk.c_str()); }
#else
bool ReadLine(lua_State* L, bool first, std::string& line) {
    std::fputs(Prompt(L, first).c_str(), stdout);
    std::fflush(stdout);
    line.clear();
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        line += buffer;
        if (line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
    return !line.empty();
}

void Remember(const std::string&) {}
#endif

// A chunk that failed only because it ended too early wants more lines.
bool Incomplete(lua_State* L, int status) {
    static const char kMark[] = "<eof>";
    if (status != LUA_ERRSYNTAX) return false;
    std::size_t length = 0;
    const char* message = lua_tolstring(L, -1, &length);
    std::size_t markLength = sizeof kMark - 1;
    if (message == nullptr || length < markLength || std::strcmp(message + length - markLength, kMark) != 0)
        return false;
    lua_pop(L, 1);  // the syntax error
    return true;
}

// Loads one statement, reading more lines while it is incomplete; a first
// line "=expr" means "return expr".  Answers the load status, or -1 at the
// end of input.
int LoadStatement(lua_State* L) {
    std::string chunk;
    if (!ReadLine(L, true, chunk)) return -1;
    if (!chunk.empty() && chunk[0] == '=') chunk = "return " + chunk.substr(1);
    for (;;) {
        int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), "=stdin");
        if (!Incomplete(L, status)) {
            if (!chunk.empty()) Remember(chunk);
            return status;
        }
        std::string more;
        if (!ReadLine(L, false, more)) return -1;
        chunk += "\n" + more;
    }
}

// Prints the values left on the stack above `base` with the global print.
void PrintResults(lua_State* L, int base) {
    int count = lua_gettop(L) - base;
    if (count == 0) return;
    if (!lua_checkstack(L, 2)) {
        std::fputs("too many results to print\n", stderr);
        lua_settop(L, base);
        return;
    }
    PushGlobal(L, "print");     // ... results print
    lua_insert(L, base + 1);    // ... print results
    Run(L, count, 0, true);
}

}  // namespace

void RunInteractive(lua_State* L) {
    int base = lua_gettop(L);
    for (int status; (status = LoadStatement(L)) != -1;) {
        if (status == LUA_OK && Run(L, 0, LUA_MULTRET, true)) {
            PrintResults(L, base);
        } else if (status != LUA_OK) {
            PrintError(L, true);
        }
        std::fflush(stdout);
        lua_settop(L, base);
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
