#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/StringIdCell.h"
#include "zovModule.h"

struct lua_State;

// Interned strings: the registry table __stringtable maps each text to the
// light userdata of its count cell and back.  Every operation works on the
// stack it is given.  What a script may have put into the table through the
// debug library is checked when read back.
class LuaString {
public:
    // Interns `text` inside a protected step of its own: a failure (memory,
    // a damaged table) is reported and answered with null.
    static StringId CreateLuaString(lua_State* L, const char* text);
    // Interns the Lua string at `index`.  For protected steps: raises on a
    // memory error or a damaged table.
    static StringId CreateFromStack(lua_State* L, int index);
    // The id of the Lua string at `index` when its text is interned already
    // (its count raised), else null with nothing changed.  Never raises,
    // given four free stack slots.
    static StringId TryExisting(lua_State* L, int index);
    // Interns the Lua string at `index` for a protected step whose caller
    // keeps that string on its stack: a fresh text's entries go in with no
    // protected step of their own, `*pending` naming the cell while a write
    // may raise.  After the step failed, AbandonPending(L, *pending) takes
    // back what was written; the string need not be held any more.
    static StringId InternHeld(lua_State* L, int index, StringIdCell** pending);
    static void AbandonPending(lua_State* L, StringIdCell* pending);
    // The same, for callers that still hold the string at `index`.
    static void AbandonHeld(lua_State* L, int index, StringIdCell* pending);
    // Called when the host hands over a state.
    static void NoticeState(lua_State* L);
    // These never raise, given the four stack slots they check for.
    static const char* GetLuaString(lua_State* L, StringId id);
    // Pushes the text on success; pushes nothing on failure.
    static bool PushLuaString2Stack(lua_State* L, StringId id);
    // The quick form for reads by a held id: pushes the table (by its
    // reference) and the id's text above it, and answers true; pushes and
    // reports nothing otherwise, leaving PushLuaString2Stack to say why.
    // Never raises, given two free slots.
    static bool PushCachedText(lua_State* L, StringId id);
    static bool DeleteLuaString(lua_State* L, StringId id);
    // Runtime code that holds counts it took itself brackets its work with
    // these: meanwhile no cell is freed, only kept, so that
    // ReleaseTaken may read a held id's count without a table read.
    static void BeginTakenHold();
    static void EndTakenHold();
    // Gives back a count taken inside such a bracket: a count above one
    // drops with no table read; the last goes the way of DeleteLuaString,
    // with its checks and reports.
    static bool ReleaseTaken(lua_State* L, StringId id);

    // Every live text with its count, for the leak report.
    static std::vector<std::pair<std::string, int32_t>> Counted(lua_State* L);

    // While on, freed cells stay out of reuse for a while, so that a
    // deleted id is not another text's soon after; off frees them.
    static void QuarantineFreedCells(bool on);

    // Counts a live id once more, with no table read; false for anything else.
    static bool CountAgain(StringId id);
    // Whether `id` is a live cell, found without reading it; and its count.
    static bool IsLive(StringId id);
    static int32_t CountOf(StringId id);

    // Frees every live cell: at process end, once no module runs any more.
    static void FreeAllCells();
    // Interns `text` (held at `index` already, when not 0).  Raises like
    // CreateFromStack.
    static StringId Intern(lua_State* L, const char* text, int index = 0);
};
