#pragma once

struct lua_State;

// Holds the one Lua state the runtime works on; set by zovModuleInit.
//
// While Lua runs one of our functions on a coroutine, the runtime works on
// that coroutine's stack instead (Enter/Leave): its arguments and results
// live there, and the host state's stack belongs to a suspended caller.
class ScriptContext {
public:
    static ScriptContext* Instance();

    // The stack every host-side Lua step works on.
    lua_State* GetState() const { return running_ ? running_ : state_; }
    // The host's state itself: identifies the Lua universe.
    lua_State* HostState() const { return state_; }
    bool SetState(lua_State* state);
    [[noreturn]] void RaiseError(const char* message);

    // Makes L the working stack; answers what to give Leave afterwards.
    lua_State* Enter(lua_State* L) {
        lua_State* previous = running_;
        running_ = L == state_ ? nullptr : L;
        return previous;
    }
    void Leave(lua_State* previous) { running_ = previous; }

private:
    ScriptContext() = default;
    lua_State* state_ = nullptr;
    lua_State* running_ = nullptr;
};

// Shorthand for the state every host-side Lua step uses.
inline lua_State* ScriptState() { return ScriptContext::Instance()->GetState(); }
