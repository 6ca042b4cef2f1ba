#pragma once

#include <cstdint>

struct lua_State;
struct ModuleSite;

// What a metamethod running its callbacks outside a protected step holds:
// a raise asked for meanwhile gives it back before it leaves (run restores
// the context too).
struct PendingCleanup {
    void (*run)(PendingCleanup* self);
};

// Holds the one Lua state the runtime works on; set by zovModuleInit.
//
// While one of our protected calls runs, its stack is the working one (a
// coroutine's, when Lua called us there), and a Lua error raised on purpose
// lands on it.  Entering and leaving come in pairs around lua_pcall, which
// always returns, so the working state is restored on every path.
class ScriptContext {
public:
    // Inline: every metamethod and host function asks for it several times.
    static ScriptContext* Instance() { return &instance_; }

    // The stack host-side Lua steps work on when no caller passed one.
    lua_State* GetState() const { return running_ ? running_ : state_; }
    // The host's state itself: identifies the Lua universe.
    lua_State* HostState() const { return state_; }
    bool SetState(lua_State* state);
    // Which Lua state, of those the host handed over in turn, is the current
    // one: registry references made under another generation mean nothing.
    uint32_t Generation() const { return generation_; }
    void NewGeneration() { ++generation_; }
    // Whether a Lua error raised now lands on one of our protected calls.
    bool CanRaise() const { return depth_ > 0; }
    [[noreturn]] void RaiseError(const char* message);

    // What Leave puts back.
    struct Saved {
        lua_State* running;
        int depth;
        PendingCleanup* pending;
        const ModuleSite* site;
    };
    // A protected call of ours on L begins.
    Saved Enter(lua_State* L) {
        Saved saved{running_, depth_, pending_, site_};
        running_ = L == state_ ? nullptr : L;
        ++depth_;
        pending_ = nullptr;
        return saved;
    }
    // A metamethod Lua called on L runs callbacks with no protected call of
    // its own: a raise lands below it, on whatever Lua has there, after
    // `pending` has given back what the metamethod holds.
    Saved EnterHolding(lua_State* L, PendingCleanup* pending) {
        Saved saved{running_, depth_, pending_, site_};
        running_ = L == state_ ? nullptr : L;
        ++depth_;
        pending_ = pending;
        return saved;
    }
    // Native work for a function Lua called on L, outside a protected call:
    // the working stack only.
    Saved Use(lua_State* L) {
        Saved saved{running_, depth_, pending_, site_};
        running_ = L == state_ ? nullptr : L;
        pending_ = nullptr;
        return saved;
    }
    // Module code runs with nothing of ours to land on: raises become reports.
    Saved EnterUnprotected() {
        Saved saved{running_, depth_, pending_, site_};
        depth_ = 0;
        pending_ = nullptr;
        return saved;
    }
    void Leave(Saved saved) {
        running_ = saved.running;
        depth_ = saved.depth;
        pending_ = saved.pending;
        site_ = saved.site;
    }

    // The module code running now (innermost), or null.  Kept here so that
    // every Leave puts it back, also after a raise skipped the module edge.
    const ModuleSite* Site() const { return site_; }
    void SetSite(const ModuleSite* site) { site_ = site; }

private:
    constexpr ScriptContext() = default;
    // Constant-initialised and never destroyed (trivially destructible), so
    // usable from any static constructor or destructor.
    static ScriptContext instance_;
    lua_State* state_ = nullptr;
    lua_State* running_ = nullptr;
    int depth_ = 0;
    PendingCleanup* pending_ = nullptr;
    const ModuleSite* site_ = nullptr;
    uint32_t generation_ = 0;
};

// Shorthand for the state every host-side Lua step uses.
inline lua_State* ScriptState() { return ScriptContext::Instance()->GetState(); }
