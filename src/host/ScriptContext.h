#pragma once

struct lua_State;

// Holds the one Lua state the runtime works on; set by zovModuleInit.
class ScriptContext {
public:
    static ScriptContext* Instance();

    lua_State* GetState() const { return state_; }
    bool SetState(lua_State* state);
    [[noreturn]] void RaiseError(const char* message);

private:
    ScriptContext() = default;
    lua_State* state_ = nullptr;
};

// Shorthand for the state every host-side Lua step uses.
inline lua_State* ScriptState() { return ScriptContext::Instance()->GetState(); }
