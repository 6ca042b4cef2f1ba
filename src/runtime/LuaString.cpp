#include "runtime/LuaString.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "host/ErrorReporter.h"
#include "host/ScriptContext.h"
#include "runtime/CellArena.h"
#include "runtime/TextIndex.h"
#include "runtime/ProtectedCall.h"

namespace {

const char kTableName[] = "__stringtable";
const char kDamaged[] = "LuaString:the string table is damaged.";

// The table is the registry field's value at every call: a script may put
// another table there.  The field's name is held by a registry reference,
// so that reading the field is two raw lookups, with no hashing of the name.
struct CachedName {
    lua_State* L = nullptr;
    int ref = LUA_NOREF;
};

CachedName& Cached() {
    static CachedName cached;
    return cached;
}

// Pushes the field's value and answers true when it is a table.  A script
// that replaced the name's entry makes this read another field, which is no
// table or is checked like any table a script can write.
bool PushCached(lua_State* L) {
    const CachedName& cached = Cached();
    if (cached.L != ScriptContext::Instance()->HostState()) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cached.ref);  // ... name?
    lua_rawget(L, LUA_REGISTRYINDEX);               // ... table?
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);  // ...
    return false;
}

int ReadFieldStep(lua_State* L) {
    lua_pushstring(L, kTableName);     // ... name   (may allocate: a name no longer in use)
    lua_rawget(L, LUA_REGISTRYINDEX);  // ... table?
    return 1;
}

// Pushes the table and answers true; pushes nothing and answers false when
// there is none.  Never raises, and runs no script: the read is raw, and
// by the name (no held one, or a script replaced it) it runs under a
// protected step of its own, as pushing the name may allocate.
bool PushTable(lua_State* L) {
    if (PushCached(L)) return true;
    if (RunProtected(L, ReadFieldStep, nullptr, 0, 1) == LUA_OK && lua_istable(L, -1)) return true;
    lua_pop(L, 1);  // ...   (nil, or the error value)
    return false;
}

// Pushes the table, making it if need be, and holds the field's name for
// the state.  Raises on a memory error.
void PushOrMakeTable(lua_State* L) {
    if (PushCached(L)) return;
    if (!PushTable(L)) {
        lua_newtable(L);                   // ... table
        lua_pushstring(L, kTableName);     // ... table name
        lua_pushvalue(L, -2);              // ... table name table
        lua_rawset(L, LUA_REGISTRYINDEX);  // ... table
    }
    lua_State* host = ScriptContext::Instance()->HostState();
    if (Cached().L == host) return;
    lua_pushstring(L, kTableName);             // ... table name
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);  // ... table
    Cached() = CachedName{host, ref};
}

// Pushes the text as a Lua string.  `index`, when not 0, holds it on the
// stack already, which spares hashing it again.
void PushText(lua_State* L, const char* text, int index) {
    if (index != 0) {
        lua_pushvalue(L, index);
    } else {
        lua_pushstring(L, text);
    }
}

// With the table at `table`, pushes table[id]: the text, or nil.
void PushTextOf(lua_State* L, int table, StringId id) {
    lua_rawgetp(L, table, id);  // ... text|nil
}

// The id the table holds for the text at `text`, or null for none.  An entry
// that is no id of ours, or whose id does not map back to the text, answers
// `kDamagedEntry`.
StringIdCell kDamagedCell;
StringIdCell* const kDamagedEntry = &kDamagedCell;

StringIdCell* LookUp(lua_State* L, int table, int text) {
    lua_pushvalue(L, text);  // ... text
    lua_rawget(L, table);    // ... id|nil
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    auto* cell = static_cast<StringIdCell*>(lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr);
    lua_rawget(L, table);                       // ... text'|nil   (table[id])
    bool same = cell_arena::Contains(cell) && lua_rawequal(L, -1, text);
    lua_pop(L, 1);                              // ...
    return same ? cell : kDamagedEntry;
}

// While runtime code holds counts it took itself (a metamethod's key and
// arguments), a cell whose last count goes is not freed at once but kept
// until that code is done: then dropping such a held count needs no table
// read first (ReleaseTaken), even when a module meanwhile released that
// text once too often.  Kept cells have count 0 and are in no list but this.
int takenHolds = 0;
StringIdCell* keptCells = nullptr;

StringIdCell* NewCell() {
    StringIdCell* cell = cell_arena::Allocate();
    if (cell != nullptr) *cell = StringIdCell{1, false, 0, 0, nullptr};
    return cell;
}

// While checked modules run, the cells freed last stay out of reuse (the
// arena hands out the last freed place first), oldest first out: an id a
// module deleted then names no live cell, instead of another text's.
constexpr size_t kQuarantinedCells = size_t{1} << 16;
bool quarantineOn = false;
StringIdCell* quarantineOldest = nullptr;  // linked through `link` to the newest
StringIdCell* quarantineNewest = nullptr;
size_t quarantined = 0;

// For a cell that is not live and not quarantined.
void ReleaseOrKeep(StringIdCell* cell) {
    if (takenHolds == 0) {
        cell_arena::Release(cell);
        return;
    }
    *cell = StringIdCell{0, false, 0, 0, keptCells};
    keptCells = cell;
}

void Quarantine(StringIdCell* cell) {
    *cell = StringIdCell{0, false, 0, 0, nullptr};
    if (quarantineNewest) quarantineNewest->link = cell;
    else quarantineOldest = cell;
    quarantineNewest = cell;
    if (++quarantined <= kQuarantinedCells) return;
    StringIdCell* oldest = quarantineOldest;
    quarantineOldest = oldest->link;
    --quarantined;
    ReleaseOrKeep(oldest);
}

// For a cell that is not live.
void FreeCell(StringIdCell* cell) {
    if (quarantineOn) {
        Quarantine(cell);
        return;
    }
    ReleaseOrKeep(cell);
}

void FreeKeptCells() {
    while (keptCells) {
        StringIdCell* cell = keptCells;
        keptCells = cell->link;
        cell_arena::Release(cell);
    }
}

// Puts in the two entries of the fresh text at `text`, the id's first, so
// that a half-made pair is found from the cell alone (AbandonPending).  For
// protected steps: raises on a memory error, `*pending` naming the cell
// meanwhile.
StringIdCell* InsertFresh(lua_State* L, int table, int text, StringIdCell** pending) {
    StringIdCell* cell = NewCell();
    if (cell == nullptr) luaL_error(L, "not enough memory");
    *pending = cell;
    lua_pushvalue(L, text);          // ... text
    lua_rawsetp(L, table, cell);     // ...         (table[id] = text)
    lua_pushvalue(L, text);          // ... text
    lua_pushlightuserdata(L, cell);  // ... text id
    lua_rawset(L, table);            // ...         (table[text] = id)
    *pending = nullptr;
    cell_arena::MarkLive(cell);
    return cell;
}

// The text index (runtime/TextIndex) sits beside the table, never in its
// place.  A candidate is used only when the string its reference holds is
// the text and the table maps that string to the cell, as an intern by the
// table would find; that is also what tells texts of one hash apart.  A
// miss goes the table's way.

// Drops the cell's entry, and the reference to its text when that was made
// on `L`'s state (null: the state is gone).  Never raises: giving a
// reference back allocates nothing.
void Unindex(lua_State* L, StringIdCell* cell) {
    if (!cell->indexed) return;
    cell->indexed = false;
    int textRef = text_index::Remove(cell, cell->hash);
    if (L != nullptr && cell->generation == ScriptContext::Instance()->Generation())
        luaL_unref(L, LUA_REGISTRYINDEX, textRef);
}

struct HoldCall {
    const char* text;
    int ref;
};

int HoldTextStep(lua_State* L) {  // context
    auto* call = StepContext<HoldCall>(L);
    lua_pushstring(L, call->text);                  // ... text
    call->ref = luaL_ref(L, LUA_REGISTRYINDEX);  // ...
    return 0;
}

// Best effort: out of memory, the text is simply not indexed.  An older
// cell of the text (a state since replaced) may stay indexed beside it: the
// table does not map the text to it.
void IndexCell(lua_State* L, StringIdCell* cell, const char* text) {
    size_t length = std::strlen(text);
    if (!text_index::MakeRoom()) return;
    HoldCall call{text, LUA_NOREF};
    if (RunProtected(L, HoldTextStep, &call, 0, 0) != LUA_OK) {
        lua_pop(L, 1);  // error value
        return;
    }
    cell->hash = text_index::HashText(text, length);
    cell->generation = ScriptContext::Instance()->Generation();
    text_index::Add(text_index::IndexSlot{cell->hash, call.ref, cell});
    cell->indexed = true;
}

// Whether the registry's `textRef` holds `text` and the table on top maps
// it to `cell`; leaves one value above the table.  Never raises, given two
// free slots.
bool MapsToCell(lua_State* L, int textRef, StringIdCell* cell, const char* text, size_t length) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, textRef);  // ... table text?
    size_t got = 0;
    const char* held = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &got) : nullptr;
    bool same = held != nullptr && got == length && std::memcmp(held, text, length) == 0;
    if (same) {
        lua_rawget(L, -2);  // ... table id?
        // A full userdata's block is never a live cell.
        same = lua_touserdata(L, -1) == cell;
    }
    return same;  // ... table value
}

// The live cell of `text` by the index, checked against the table, or null.
// Never raises, given three free slots.
StringIdCell* FindIndexed(lua_State* L, const char* text) {
    const text_index::TextIndex& index = text_index::index;
    if (index.used == 0) return nullptr;
    size_t length = std::strlen(text);
    uint32_t hash = text_index::HashText(text, length);
    bool pushed = false;
    int top = 0;
    StringIdCell* found = nullptr;
    for (size_t at = hash & index.mask; index.slots[at].cell != nullptr; at = (at + 1) & index.mask) {
        const text_index::IndexSlot& slot = index.slots[at];
        if (slot.hash != hash) continue;
        StringIdCell* cell = slot.cell;
        // Its count is written once the table has answered.
        __builtin_prefetch(cell, 1);
        if (!pushed) {
            top = lua_gettop(L);
            if (!(pushed = PushCached(L))) return nullptr;  // ... table
        }
        if (MapsToCell(L, slot.textRef, cell, text, length)) {  // ... table value
            found = cell;
            break;
        }
        lua_settop(L, top + 1);  // ... table
    }
    if (pushed) lua_settop(L, top);  // ...
    return found;
}

uintptr_t IdValue(StringId id) { return reinterpret_cast<uintptr_t>(id); }

int InsertStep(lua_State* L) {  // cell table text
    void* cell = lua_touserdata(L, 1);
    lua_pushvalue(L, 3);             // ... text
    lua_pushlightuserdata(L, cell);  // ... text id
    lua_rawset(L, 2);                // ...          (table[text] = id)
    lua_pushlightuserdata(L, cell);  // ... id
    lua_pushvalue(L, 3);             // ... id text
    lua_rawset(L, 2);                // ...          (table[id] = text)
    return 0;
}

struct InternCall {
    const char* text;
    StringId id;
    StringIdCell* pending;  // a fresh text's cell while its entries go in
};

// Interns a C text inside the step's own protection: no inner step for a
// fresh text's entries.
int InternStep(lua_State* L) {  // context
    auto* call = StepContext<InternCall>(L);
    int table = lua_gettop(L) + 1;
    PushOrMakeTable(L);             // ... table
    lua_pushstring(L, call->text);  // ... table text
    StringIdCell* cell = LookUp(L, table, table + 1);
    if (cell == kDamagedEntry) luaL_error(L, kDamaged);
    if (cell != nullptr) {
        ++cell->count;
    } else {
        cell = InsertFresh(L, table, table + 1, &call->pending);
    }
    call->id = cell;
    return 0;
}

// The table's way, with a protected step of its own; kept out of line so
// that an indexed hit pays for none of its frame.
__attribute__((noinline)) StringId InternProtected(lua_State* L, const char* text) {
    InternCall call{text, nullptr, nullptr};
    if (RunProtected(L, InternStep, &call, 0, 0) == LUA_OK) {
        // Indexed once it is asked for again: a text interned only once (a
        // walk's keys) costs the index nothing.
        if (call.id->count > 1 && !call.id->indexed) IndexCell(L, call.id, text);
        return call.id;
    }
    char buffer[ErrorReporter::kMessageSize];
    ReportFormat("LuaString.CreateLuaString:%s", ErrorText(L, -1, buffer));
    lua_pop(L, 1);  // error value
    LuaString::AbandonPending(L, call.pending);
    return nullptr;
}

}  // namespace

void LuaString::NoticeState(lua_State* L) {
    CachedName& cached = Cached();
    if (cached.L != L) return;
    // A new state at the old address: the reference means nothing there.
    lua_rawgeti(L, LUA_REGISTRYINDEX, cached.ref);  // ... name?
    size_t length = 0;
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
    bool same = name != nullptr && length == sizeof kTableName - 1 && std::memcmp(name, kTableName, length) == 0;
    lua_pop(L, 1);
    if (!same) cached = CachedName{};
}

StringId LuaString::CreateLuaString(lua_State* L, const char* text) {
    if (!lua_checkstack(L, 8)) {
        ErrorReporter::Instance()->Report("LuaString.CreateLuaString:not enough Lua stack space.");
        return nullptr;
    }
    if (StringIdCell* cell = FindIndexed(L, text)) {
        ++cell->count;
        return cell;
    }
    return InternProtected(L, text);
}

StringId LuaString::CreateFromStack(lua_State* L, int index) {
    index = lua_absindex(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // A text with a NUL inside is interned up to it, as a C string would be.
    return Intern(L, text, std::strlen(text) == length ? index : 0);
}

StringId LuaString::TryExisting(lua_State* L, int index) {
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_absindex(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // A text with a NUL inside is interned by its C prefix, which needs a
    // new Lua string.
    if (text == nullptr || std::strlen(text) != length) return nullptr;
    if (!PushCached(L)) return nullptr;  // ... table
    // The lookup both ways of LookUp, by relative indices: this runs for
    // every key a script uses on a proxy.
    lua_pushvalue(L, index);  // ... table text
    lua_rawget(L, -2);        // ... table id?
    StringIdCell* cell = nullptr;
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        auto* candidate = static_cast<StringIdCell*>(lua_touserdata(L, -1));
        lua_rawget(L, -2);  // ... table text'   (table[id])
        if (lua_rawequal(L, -1, index) && cell_arena::Contains(candidate)) cell = candidate;
    }
    lua_settop(L, -3);  // ...
    if (cell == nullptr) return nullptr;
    ++cell->count;
    return cell;
}

StringId LuaString::InternHeld(lua_State* L, int index, StringIdCell** pending) {
    index = lua_absindex(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    if (std::strlen(text) != length) return Intern(L, text, 0);
    int top = lua_gettop(L);
    PushOrMakeTable(L);  // ... table
    int table = top + 1;
    StringIdCell* cell = LookUp(L, table, index);
    if (cell == kDamagedEntry) luaL_error(L, kDamaged);
    if (cell == nullptr) {
        cell = InsertFresh(L, table, index, pending);
    } else {
        ++cell->count;
    }
    lua_settop(L, top);  // ...
    return cell;
}

void LuaString::AbandonHeld(lua_State* L, int, StringIdCell* pending) { AbandonPending(L, pending); }

void LuaString::AbandonPending(lua_State* L, StringIdCell* pending) {
    if (pending == nullptr) return;
    int top = lua_gettop(L);
    if (lua_checkstack(L, 4) && PushTable(L)) {  // ... table
        int table = lua_gettop(L);
        // Writing nil over an existing key never allocates.
        PushTextOf(L, table, pending);  // ... table text?
        if (lua_type(L, -1) == LUA_TSTRING) {
            lua_pushvalue(L, -1);   // ... table text text
            lua_rawget(L, table);   // ... table text id?
            bool inserted = lua_touserdata(L, -1) == pending;
            lua_pop(L, 1);          // ... table text
            if (inserted) {
                lua_pushnil(L);        // ... table text nil
                lua_rawset(L, table);  // ... table
            }
        }
        lua_settop(L, table);  // ... table
        PushTextOf(L, table, pending);  // ... table text?
        bool reverse = !lua_isnil(L, -1);
        lua_pop(L, 1);                  // ... table
        if (reverse) {
            lua_pushnil(L);                   // ... table nil
            lua_rawsetp(L, table, pending);   // ... table
        }
    }
    lua_settop(L, top);  // ...
    FreeCell(pending);
}

StringId LuaString::Intern(lua_State* L, const char* text, int index) {
    int top = lua_gettop(L);
    PushOrMakeTable(L);        // ... table
    int table = top + 1;
    PushText(L, text, index);  // ... table text
    StringIdCell* cell = LookUp(L, table, table + 1);
    if (cell == kDamagedEntry) luaL_error(L, kDamaged);
    if (cell != nullptr) {
        ++cell->count;
        lua_settop(L, top);  // ...
        return cell;
    }
    cell = NewCell();
    if (cell == nullptr) luaL_error(L, "not enough memory");
    // The two entries go in under a protected step of their own: a memory
    // error there must not leak the cell or leave one entry behind.
    lua_pushvalue(L, table);      // ... table text table
    lua_pushvalue(L, table + 1);  // ... table text table text
    if (RunProtected(L, InsertStep, cell, 2, 0) != LUA_OK) {  // ... table text error
        lua_pushvalue(L, table + 1);  // ... table text error text
        lua_rawget(L, table);         // ... table text error id?
        bool inserted = lua_touserdata(L, -1) == cell;
        lua_pop(L, 1);                // ... table text error
        if (inserted) {
            lua_pushvalue(L, table + 1);  // ... table text error text
            lua_pushnil(L);               // ... table text error text nil
            lua_rawset(L, table);         // ... table text error (an existing key: no allocation)
        }
        FreeCell(cell);
        lua_error(L);
    }
    cell_arena::MarkLive(cell);
    lua_settop(L, top);  // ...
    return cell;
}

bool LuaString::IsLive(StringId id) { return cell_arena::Contains(id); }

int32_t LuaString::CountOf(StringId id) { return IsLive(id) ? id->count : 0; }

bool LuaString::CountAgain(StringId id) {
    if (!IsLive(id)) return false;
    ++id->count;
    return true;
}

void LuaString::QuarantineFreedCells(bool on) {
    quarantineOn = on;
    if (on) return;
    while (quarantineOldest) {
        StringIdCell* cell = quarantineOldest;
        quarantineOldest = cell->link;
        ReleaseOrKeep(cell);
    }
    quarantineNewest = nullptr;
    quarantined = 0;
}

void LuaString::FreeAllCells() {
    keptCells = nullptr;
    quarantineOldest = quarantineNewest = nullptr;
    quarantined = 0;
    cell_arena::ReleaseAll();
    text_index::Clear();
    Cached() = CachedName{};
}

namespace {

// Room for a lookup, then the table pushed: false, reported as what is
// missing, otherwise.
bool OpenTable(lua_State* L, const char* operation, const char* missing) {
    if (!lua_checkstack(L, 4)) {
        ReportFormat("LuaString.%s:not enough Lua stack space.", operation);
        return false;
    }
    if (PushTable(L)) return true;
    ErrorReporter::Instance()->Report(missing);
    return false;
}

}  // namespace

const char* LuaString::GetLuaString(lua_State* L, StringId id) {
    if (!OpenTable(L, "GetLuaString", "LuaString.GetLuaString:getting lua string before create stringtable."))
        return nullptr;
    PushTextOf(L, lua_gettop(L), id);  // ... table text|nil
    int type = lua_type(L, -1);
    // The table keeps the string alive while the id lives.
    const char* text = type == LUA_TSTRING ? lua_tolstring(L, -1, nullptr) : nullptr;
    lua_pop(L, 2);
    if (type == LUA_TNIL) {
        ReportFormat("LuaString.GetLuaString:getting a lua string(0x%" PRIxPTR ") which does not exist.",
                     IdValue(id));
    } else if (text == nullptr) {
        ErrorReporter::Instance()->Report(kDamaged);
    }
    return text;
}

bool LuaString::PushLuaString2Stack(lua_State* L, StringId id) {
    if (!OpenTable(L, "PushLuaString2Stack",
                   "LuaString.PushLuaString2Stack:getting lua string before create stringtable."))
        return false;
    PushTextOf(L, lua_gettop(L), id);  // ... table text|nil
    int type = lua_type(L, -1);
    if (type != LUA_TSTRING) {
        lua_pop(L, 2);
        if (type == LUA_TNIL) {
            ReportFormat("LuaString.PushLuaString2Stack:getting a lua string(0x%" PRIxPTR ") which does not exist.",
                         IdValue(id));
        } else {
            ErrorReporter::Instance()->Report(kDamaged);
        }
        return false;
    }
    lua_remove(L, -2);  // ... text
    return true;
}

bool LuaString::DeleteLuaString(lua_State* L, StringId id) {
    if (!OpenTable(L, "DeleteLuaString", "LuaString.DeleteLuaString:deleting lua string before create stringtable."))
        return false;
    int table = lua_gettop(L);
    PushTextOf(L, table, id);  // ... table text|nil
    int type = lua_type(L, -1);
    if (type == LUA_TNIL) {
        lua_pop(L, 2);
        ReportFormat("LuaString.DeleteLuaString:deleting a lua string(0x%" PRIxPTR ") which does not exist.",
                     IdValue(id));
        return false;
    }
    // The table's entry is a script's to write: only a live cell of ours is
    // counted down.
    if (!cell_arena::Contains(id)) {
        lua_pop(L, 2);
        ErrorReporter::Instance()->Report(kDamaged);
        return false;
    }
    if (--id->count != 0) {
        lua_pop(L, 2);
        return true;
    }
    // Writing nil over an existing key never allocates, so nothing here raises.
    bool mapsBack = false;
    if (type == LUA_TSTRING) {
        lua_pushvalue(L, -1);  // ... table text text
        lua_rawget(L, table);  // ... table text id'
        mapsBack = lua_touserdata(L, -1) == id;
        lua_pop(L, 1);         // ... table text
    }
    if (mapsBack) {
        lua_pushnil(L);        // ... table text nil
        lua_rawset(L, table);  // ... table          (table[text] = nil)
    } else {
        lua_pop(L, 1);  // ... table
    }
    lua_pushnil(L);              // ... table nil
    lua_rawsetp(L, table, id);   // ... table          (table[id] = nil)
    lua_pop(L, 1);               // ...
    cell_arena::MarkDead(id);
    Unindex(L, id);
    FreeCell(id);
    return true;
}

void LuaString::BeginTakenHold() { ++takenHolds; }

void LuaString::EndTakenHold() {
    if (takenHolds > 0 && --takenHolds == 0) FreeKeptCells();
}

bool LuaString::ReleaseTaken(lua_State* L, StringId id) {
    if (id->count > 1) {
        --id->count;
        return true;
    }
    return DeleteLuaString(L, id);
}

std::vector<std::pair<std::string, int32_t>> LuaString::Counted(lua_State* L) {
    std::vector<std::pair<std::string, int32_t>> texts;
    if (L == nullptr || !lua_checkstack(L, 3)) return texts;
    std::vector<StringIdCell*> cells;
    cell_arena::ForEachLive([](StringIdCell* cell, void* list) {
        static_cast<std::vector<StringIdCell*>*>(list)->push_back(cell);
    }, &cells);
    bool table = PushTable(L);  // ... table?
    for (StringIdCell* cell : cells) {
        std::string text = "(text lost)";
        if (table) {
            lua_pushlightuserdata(L, cell);  // ... table id
            lua_rawget(L, -2);               // ... table text?
            std::size_t length = 0;
            const char* bytes = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
            if (bytes != nullptr) text.assign(bytes, length);
            lua_pop(L, 1);  // ... table
        }
        texts.emplace_back(text, cell->count);
    }
    if (table) lua_pop(L, 1);  // ...
    // In the order of the texts: the places of the cells say nothing.
    std::sort(texts.begin(), texts.end());
    return texts;
}

bool LuaString::PushCachedText(lua_State* L, StringId id) {
    if (!PushCached(L)) return false;  // ... table
    lua_rawgetp(L, -1, id);            // ... table text?
    if (lua_type(L, -1) == LUA_TSTRING) return true;
    lua_pop(L, 2);  // ...
    return false;
}
