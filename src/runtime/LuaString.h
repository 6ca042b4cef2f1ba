#pragma once

#include "zovModule.h"

// The count cell behind a StringId.
struct StringIdCell {
    int32_t count;
};

// Interned strings: the registry table __stringtable maps each text to the
// light userdata of its count cell and back.
class LuaString {
public:
    static StringId CreateLuaString(const char* text);
    static const char* GetLuaString(StringId id);
    // Pushes the text on success; pushes nothing on failure.
    static bool PushLuaString2Stack(StringId id);
    static bool DeleteLuaString(StringId id);
};
