#pragma once

#include <string>
#include <vector>

// What the command line asks for, in the manner of the lua interpreter.
struct Action {
    char kind;  // 'e' (run code) or 'l' (require a module)
    const char* text;
};

struct Options {
    const char* moduleDir = nullptr;  // -m; null: the default
    std::vector<Action> actions;      // -e and -l, in the order given
    const char* inspect = nullptr;    // --inspect FILE
    bool leaks = false;               // --leaks
    std::vector<const char*> checks;  // --check NAME, in the order given
    bool strict = false;              // --strict
    bool interactive = false;         // -i
    bool ignoreEnvironment = false;   // -E
    bool version = false;             // -v (and -i)
    bool help = false;                // -h
    int scriptIndex = 0;              // argv index of the script; 0: none
    bool scriptFromStdin = false;     // the script is "-"
};

// Parses argv into `options`; on a bad command line answers false with the
// reason in `error` ("unrecognized option '-x'").
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char kUsage[];
