/*
 * Turns the command line into an Options by looping over getopt_long until the first non-option,
 * then records where the script stands. Nothing is run or opened here; main and RunHost act on the
 * result. The texts stored are pointers into argv, not copies, so argv must outlive the Options.
 */
#include "Options.h"

#include <getopt.h>

#include <cstring>

const char kUsage[] =
    "usage: zovhost [options] [script [args]]\n"
    "  -m DIR   module directory (default: $ZOV_MODULE_DIR, else ../lib/zovmodule beside the program)\n"
    "  -e CODE  run CODE\n"
    "  -l NAME  require module NAME before the script; stop if it does not load\n"
    "  -i       enter interactive mode after running the script\n"
    "  -E       ignore environment variables (LUA_INIT, ZOV_MODULE_DIR)\n"
    "  -v       show version\n"
    "  -h       show this help\n"
    "  --inspect FILE  tell what kind of module FILE is and what it publishes\n"
    "  --leaks  at the end, report what modules took and did not give back (also ZOV_LEAKS=1)\n"
    "  --check NAME  hand module NAME (* for all) the checked host functions; repeatable (also ZOV_CHECK)\n"
    "  --strict exit with status 3 when the runtime reported anything (a leak, a misuse, a failed load)\n"
    "  --       stop handling options\n"
    "  -        run the script from standard input\n";

namespace {

// Starts above every char value, so a long option's code can't collide with a short option's
// letter; Written relies on this too.
enum { kInspect = 1000, kLeaks, kCheck, kStrict };

const option kLongOptions[] = {
    {"inspect", required_argument, nullptr, kInspect},
    {"leaks", no_argument, nullptr, kLeaks},
    {"check", required_argument, nullptr, kCheck},
    {"strict", no_argument, nullptr, kStrict},
    {nullptr, 0, nullptr, 0},
};

// The option as the user wrote it, for a message about it.
std::string Written(int argc, char** argv, int letter) {
    if (letter != 0 && letter < kInspect) return std::string("-") + static_cast<char>(letter);
    // An unknown long option leaves optopt at 0, and a known one leaves its code. Either way
    // getopt_long has already stepped past the argument, so it sits just before optind.
    int index = optind - 1;
    return index > 0 && index < argc ? argv[index] : "--inspect";
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    // '+': options end at the first argument that is none (the script);
    // ':': a missing value is told apart from an unknown option.
    opterr = 0;
    optind = 1;
    int valueIndex = -1;  // argv index of the last option value taken
    for (;;) {
        int letter = getopt_long(argc, argv, "+:m:e:l:iEvh", kLongOptions, nullptr);
        if (letter == -1) break;
        // Comparing pointers, not text: they match only when the value is an argument of its own
        // ("-m DIR"), not when it is joined on ("-mDIR").
        if (optarg != nullptr && optind - 1 < argc && argv[optind - 1] == optarg) valueIndex = optind - 1;
        switch (letter) {
            case 'm': options.moduleDir = optarg; break;
            case 'e':
            case 'l': options.actions.push_back({static_cast<char>(letter), optarg}); break;
            case 'i': options.interactive = options.version = true; break;
            case 'E': options.ignoreEnvironment = true; break;
            case 'v': options.version = true; break;
            case 'h': options.help = true; break;
            case kInspect: options.inspect = optarg; break;
            case kLeaks: options.leaks = true; break;
            case kCheck: options.checks.push_back(optarg); break;
            case kStrict: options.strict = true; break;
            case ':':
                error = "'" + Written(argc, argv, optopt) + "' needs argument";
                return false;
            default:
                error = "unrecognized option '" + Written(argc, argv, optopt) + "'";
                return false;
        }
    }
    if (optind < argc) {
        options.scriptIndex = optind;
        // After "-- -" the script is a file named "-". In "-e -- -" the "--" is the code for -e
        // (valueIndex 2, optind 3), so "-" still means standard input.
        bool afterDashes = std::strcmp(argv[optind - 1], "--") == 0 && valueIndex != optind - 1;
        options.scriptFromStdin = std::strcmp(argv[optind], "-") == 0 && !afterDashes;
    }
    return true;
}
