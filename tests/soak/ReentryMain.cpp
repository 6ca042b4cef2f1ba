// Reentry chains: a script reads fz.x; the getProperty callback calls the
// script's hook function through InvokeDefault, which reads o.x again
// through the proxy's metamethod, and so on: callback, host function, Lua,
// metamethod, callback, ...  The depth counts those frames, four to a round
// from one callback to the next.  A chain to depth 100 must complete; a
// chain without a bound must end at Lua's C-call limit as a Lua error ("C
// stack overflow"), not a crash, with the stack balanced and no object left
// over.  Prints the depths; exits 1 when a limit is not met.
#include <cstdio>
#include <string>

#include "SoakHost.h"

namespace {

// Callback, host function, Lua function, metamethod.
constexpr int kFramesPerRound = 4;

struct Chain {
    std::string error;  // what the script's pcall caught, or ""
    int rounds = 0;     // callbacks in the deepest chain reached
    bool overflowReported = false;
};

Chain Run(SoakHost& soak, int rounds) {
    SoakMessages().clear();
    std::string setup = "fz:hook(function(o) return o.x end) fz:knob('getProperty', 5) fz:limit(" +
                        std::to_string(rounds) + ")";
    Chain chain;
    chain.error = RunLua(soak.L, setup.c_str());
    if (chain.error.empty()) chain.error = RunLua(soak.L, "local x = fz.x");
    chain.rounds = soak.deepest();
    RunLua(soak.L, "fz:knob('all', 0) fz:hook() fz:limit(0)");
    for (const std::string& message : SoakMessages()) {
        if (message.find("C stack overflow") != std::string::npos) chain.overflowReported = true;
    }
    if (chain.error.find("C stack overflow") != std::string::npos) chain.overflowReported = true;
    return chain;
}

}  // namespace

int main() {
    SoakHost& soak = OpenSoakHost();
    lua_State* L = soak.L;
    int top = lua_gettop(L);
    long live = soak.live();
    bool ok = true;

    for (int depth : {20, 100}) {
        int rounds = depth / kFramesPerRound;
        Chain chain = Run(soak, rounds);
        bool met = chain.error.empty() && chain.rounds == rounds && !chain.overflowReported;
        std::printf("reentry to depth %d (%d rounds): reached depth %d, %s\n", depth, rounds,
                    chain.rounds * kFramesPerRound,
                    met ? "completed" : (chain.error.empty() ? "cut short" : chain.error.c_str()));
        ok = ok && met;
    }
    Chain unbounded = Run(soak, 0);
    std::printf("reentry without a bound: reached depth %d (%d rounds), ended by %s\n",
                unbounded.rounds * kFramesPerRound, unbounded.rounds,
                unbounded.overflowReported ? "a Lua error (C stack overflow)" : "something else");
    if (!unbounded.error.empty()) std::printf("  the script saw: %s\n", unbounded.error.c_str());
    ok = ok && unbounded.overflowReported;

    lua_gc(L, LUA_GCCOLLECT, 0);
    std::printf("Lua stack: %d -> %d; live module objects: %ld -> %ld\n", top, lua_gettop(L), live,
                static_cast<long>(soak.live()));
    ok = ok && top == lua_gettop(L) && live == soak.live();
    CloseSoakHost();
    std::printf("reentry: %s\n", ok ? "within the limits" : "LIMITS NOT MET");
    return ok ? 0 : 1;
}
