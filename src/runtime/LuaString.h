#pragma once

#include "zovModule.h"

struct lua_State;

// The count cell behind a StringId.
struct StringIdCell {
    int32_t count;
};

// Interned strings: the registry table __stringtable maps each text to the
// light userdata of its count cell and back.
class LuaString {
public:
    static StringId CreateLuaString(const char* text);
    // Interns the Lua string at `index` of the script state.
    static StringId CreateFromStack(int index);
    // Called when the host hands over a state.
    static void NoticeState(lua_State* L);
    static const char* GetLuaString(StringId id);
    // Pushes the text on success; pushes nothing on failure.
    static bool PushLuaString2Stack(StringId id);
    static bool DeleteLuaString(StringId id);

private:
    static StringId Intern(const char* text, int index);
};
