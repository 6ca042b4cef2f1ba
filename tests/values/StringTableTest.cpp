/*
 * Checks the table that interns C strings as counted ids, both through the host's slots and by
 * reading the registry's `__stringtable` directly. An id is the address of a cell holding the
 * count, and the table maps text to cell and cell to text, so each live text adds two to
 * StringTableSize(). That size is -1 while there is no table and 0 once the table is emptied.
 * Every successful intern adds a reference that one delete gives back, and the tests end by
 * comparing sizes, counts and drained reports.
 */
#include <functional>

#include "values/ValuesFixture.h"

namespace {

using Lines = std::vector<std::string>;

class StringTableTest : public ValuesTest {
protected:
    // Each call adds one to the text's count, so the caller owes one delete for each call, even
    // when the id is one it already has.
    StringId Intern(const char* text) {
        StringId id = nullptr;
        EXPECT_EQ(Call(host->CreateLuaString, text, &id), 1) << text;
        EXPECT_NE(id, nullptr);
        return id;
    }
    // The text a live id names; null (and a report) for a dead one.
    const char* Text(StringId id) {
        // The starting text makes a lookup that fails without writing show up: result 0 with a
        // non-null text breaks the check below. A failed lookup therefore has to set the pointer
        // to null.
        const char* text = "untouched";
        int32_t result = Call(host->GetLuaString, id, &text);
        EXPECT_EQ(result, text != nullptr ? 1 : 0);
        return text;
    }
    // Both directions of one entry as the registry's table holds them.
    void ExpectEntry(const char* text, StringId id) {
        // Returns nothing because ASSERT_TRUE can only be used in a function returning void.
        lua_State* L = this->L();
        lua_getfield(L, LUA_REGISTRYINDEX, "__stringtable");  // ... table
        ASSERT_TRUE(lua_istable(L, -1));
        lua_getfield(L, -1, text);  // ... table cell
        EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA) << text;
        // The stored light userdata must be the id itself, which is what lets the second lookup
        // use the id as a key.
        EXPECT_EQ(lua_touserdata(L, -1), static_cast<void*>(id)) << text;
        lua_pop(L, 1);
        lua_pushlightuserdata(L, id);  // ... table cell
        // Replaces the key on the top of the stack by its value, so the table and the text are
        // what the last pop removes.
        lua_rawget(L, -2);             // ... table text
        EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
        size_t length = 0;
        const char* stored = lua_tolstring(L, -1, &length);
        // Built with the stored length, so a stored text that went on past a NUL would not compare
        // equal.
        EXPECT_EQ(std::string(stored ? stored : "(none)", length), text);
        lua_pop(L, 2);
    }
    static std::string Missing(const char* op, const char* verb, StringId id) {
        return std::string("LuaString.") + op + ":" + verb + " a lua string(" + Hex(id) + ") which does not exist.";
    }
    // How pushing a String Variant of `id` looks to Lua, with a second
    // argument behind it to show that exactly one value was pushed.
    std::string PushString(StringId id) {
        // The answer starts with the number of arguments, then gives type and value of each. For a
        // dead id "2 nil:nil number:9" means that nil took the string's place; had nothing been
        // pushed, the count would be 1 and the 9 would have moved forward.
        Variant args[2] = {Str(id), Num(9)};
        return CallProbe("describe", args, 2);
    }
};

TEST_F(StringTableTest, InterningTwiceSharesOneCountedId) {
    if (CheckedRun()) GTEST_SKIP() << "uses a deleted string id";
    StringId first = Intern("abc");
    StringId second = Intern("abc");
    EXPECT_EQ(first, second);
    EXPECT_EQ(Count(first), 2);
    // One text, two entries: "abc" to the id and the id to "abc". The second intern raised the
    // count and added no entry.
    EXPECT_EQ(StringTableSize(), 2);
    EXPECT_STREQ(Text(first), "abc");
    EXPECT_EQ(PushString(first), "2 string:abc number:9");

    EXPECT_EQ(Call(host->DeleteLuaString, first), 1);
    EXPECT_EQ(Count(first), 1);
    EXPECT_STREQ(Text(first), "abc");
    // Takes the count from 1 to 0, which removes both entries at once.
    EXPECT_EQ(Call(host->DeleteLuaString, first), 1);
    EXPECT_EQ(StringTableSize(), 0);
    EXPECT_EQ(TakeMessages(), Lines{});

    // Dead now: refused with the id's own value, its cell never read.
    EXPECT_EQ(Text(first), nullptr);
    EXPECT_EQ(Call(host->DeleteLuaString, first), 0);
    EXPECT_EQ(PushString(first), "2 nil:nil number:9");
    // The reports come in the order of the three calls. The push reports under its own name, but
    // with the same verb as the lookup.
    EXPECT_EQ(TakeMessages(), (Lines{Missing("GetLuaString", "getting", first),
                                        Missing("DeleteLuaString", "deleting", first),
                                        Missing("PushLuaString2Stack", "getting", first)}));

    // Interning again makes a new entry, wherever its cell lies.
    StringId again = Intern("abc");
    // The new id is not compared with `first`: the allocator may or may not hand out the same
    // address again.
    EXPECT_EQ(Count(again), 1);
    EXPECT_STREQ(Text(again), "abc");
    ExpectEntry("abc", again);
    EXPECT_EQ(Call(host->DeleteLuaString, again), 1);
    EXPECT_EQ(TakeMessages(), Lines{});
}

TEST_F(StringTableTest, RegistryTableHoldsBothDirections) {
    const char* texts[] = {"abc", "", "x y"};
    StringId ids[3];
    for (int i = 0; i < 3; ++i) ids[i] = Intern(texts[i]);
    EXPECT_EQ(StringTableSize(), 6);
    for (int i = 0; i < 3; ++i) ExpectEntry(texts[i], ids[i]);
    EXPECT_STREQ(Text(ids[1]), "");

    lua_getfield(L(), LUA_REGISTRYINDEX, "__stringtable");
    // lua_getmetatable pushes nothing when it answers 0, so the single pop below balances the
    // stack.
    EXPECT_EQ(lua_getmetatable(L(), -1), 0);
    lua_pop(L(), 1);

    for (StringId id : ids) EXPECT_EQ(Call(host->DeleteLuaString, id), 1);
    EXPECT_EQ(StringTableSize(), 0) << "the table stays, empty";
    EXPECT_EQ(TakeMessages(), Lines{});
}

// The table is the registry field's value at each call: a script that put
// another table there (debug library) is followed at once, and ids of the
// old table are unknown to the new one.
TEST_F(StringTableTest, ATableAScriptPutInTheRegistryIsTheOneUsed) {
    StringId old = Intern("abc");
    ASSERT_EQ(Run("debug.getregistry().__stringtable = {}"), "");
    EXPECT_EQ(StringTableSize(), 0);
    StringId fresh = Intern("abc");
    // `old` was never deleted, so its count is still held and the new cell has to lie elsewhere.
    // Equal ids would mean that the replaced table was still being consulted.
    EXPECT_NE(fresh, old);
    EXPECT_EQ(Count(fresh), 1);
    ExpectEntry("abc", fresh);
    EXPECT_EQ(StringTableSize(), 2);
    EXPECT_EQ(Text(old), nullptr);
    EXPECT_EQ(Call(host->DeleteLuaString, old), 0);
    EXPECT_EQ(TakeMessages(), (Lines{Missing("GetLuaString", "getting", old), Missing("DeleteLuaString", "deleting", old)}));
    EXPECT_EQ(Call(host->DeleteLuaString, fresh), 1);
    EXPECT_EQ(StringTableSize(), 0);
}

TEST_F(StringTableTest, TextsEndAtTheirFirstNul) {
    StringId whole = Intern("ab");
    // The literal holds five characters, but the slot takes a plain C string and no length, so it
    // sees "ab" and counts up the existing entry.
    StringId cut = Intern("ab\0cd");
    EXPECT_EQ(cut, whole);
    EXPECT_EQ(Count(whole), 2);
    EXPECT_EQ(StringTableSize(), 2);
    const StringId ids[] = {whole, cut};
    // The same id twice in one batch is deleted twice: 2 to 1, then 1 to 0, which empties the
    // table.
    EXPECT_EQ(Call(host->DeleteLuaStrings, ids, 2), 1);
    EXPECT_EQ(StringTableSize(), 0);
}

TEST_F(StringTableTest, BeforeTheTableExists) {
    if (CheckedRun()) GTEST_SKIP() << "passes a forged string id";
    ASSERT_EQ(StringTableSize(), -1);
    int32_t cell = 1;
    // The forged id points at a real integer holding 1. Code that took it for a cell without
    // asking the table would count it down, and the check of `cell` at the end would see 0.
    StringId never = reinterpret_cast<StringId>(&cell);
    EXPECT_EQ(Text(never), nullptr);
    EXPECT_EQ(Call(host->DeleteLuaString, never), 0);
    EXPECT_EQ(Call(host->DeleteLuaStrings, &never, 1), 0);
    EXPECT_EQ(PushString(never), "2 nil:nil number:9");
    // The batch delete reports under the name of the single delete, hence the same line twice.
    EXPECT_EQ(TakeMessages(),
              (Lines{"LuaString.GetLuaString:getting lua string before create stringtable.",
                        "LuaString.DeleteLuaString:deleting lua string before create stringtable.",
                        "LuaString.DeleteLuaString:deleting lua string before create stringtable.",
                        "LuaString.PushLuaString2Stack:getting lua string before create stringtable."}));
    EXPECT_EQ(cell, 1);
    // None of the refused calls created the table as a side effect.
    EXPECT_EQ(StringTableSize(), -1);
}

// A stack with no room left is told apart from a missing table, and
// changes nothing.
TEST_F(StringTableTest, AFullStackIsReportedAsSuch) {
    StringId kept = Intern("kept");
    lua_State* L = this->L();
    int top = lua_gettop(L);
    // Fills the stack in steps of 1000 while that much room can be had, then one value at a time
    // until room for four more is refused. The calls below thus start with fewer than four slots
    // to be had.
    while (lua_checkstack(L, 1000))
        for (int i = 0; i < 1000; ++i) lua_pushboolean(L, 1);
    while (lua_checkstack(L, 4)) lua_pushboolean(L, 1);
    StringId made = nullptr;
    EXPECT_EQ(Text(kept), nullptr);
    EXPECT_EQ(Call(host->DeleteLuaString, kept), 0);
    EXPECT_EQ(Call(host->CreateLuaString, "fresh", &made), 0);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(TakeMessages(), (Lines{"LuaString.GetLuaString:not enough Lua stack space.",
                                     "LuaString.DeleteLuaString:not enough Lua stack space.",
                                     "LuaString.CreateLuaString:not enough Lua stack space."}));
    // Gives the room back before the id is used again. The text is still found and the delete
    // succeeds without a report, so the refused delete did not use up the one reference.
    lua_settop(L, top);
    EXPECT_STREQ(Text(kept), "kept");
    EXPECT_EQ(Call(host->DeleteLuaString, kept), 1);
    EXPECT_TRUE(TakeMessages().empty());
}

// A dead id whose entry a script wrote back into the table: deleting it
// again counts down no cell.
TEST_F(StringTableTest, ADeadIdWrittenBackIsNoCell) {
    if (CheckedRun()) GTEST_SKIP() << "deletes a deleted id on purpose";
    StringId id = Intern("gone");
    // Keeps the cell's address in a Lua global, since deleting the id takes both of its entries
    // out of the table.
    ASSERT_EQ(Run("saved = debug.getregistry().__stringtable.gone"), "");
    EXPECT_EQ(Call(host->DeleteLuaString, id), 1);
    // Only the direction from cell to text is put back, enough for a lookup by the dead id to find
    // a text again.
    ASSERT_EQ(Run("debug.getregistry().__stringtable[saved] = 'gone'"), "");
    EXPECT_EQ(Call(host->DeleteLuaString, id), 0);
    // Not the usual "does not exist" report: the id is in the table, but what it names is no live
    // cell.
    EXPECT_EQ(TakeMessages(), Lines{"LuaString:the string table is damaged."});
    // Takes the forged entry and the global away again, so that nothing later in this state meets
    // them.
    ASSERT_EQ(Run("debug.getregistry().__stringtable[saved] = nil saved = nil"), "");
}

TEST_F(StringTableTest, BatchInternGivesANullIdForANullText) {
    const char* texts[] = {"a", nullptr, "b", "a"};
    int marker = 0;
    StringId ids[5];
    // The marker's address is neither null nor a cell, so each slot shows whether it was written.
    // There are five slots for four texts, and the last one must keep the marker.
    for (StringId& id : ids) id = reinterpret_cast<StringId>(&marker);
    // A null text does not fail the batch: the answer is 1, with one report and a null id in that
    // place.
    EXPECT_EQ(Call(host->CreateLuaStrings, texts, 4, ids), 1);
    Lines reports = TakeMessages();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("CreateLuaString"), std::string::npos) << reports[0];
    EXPECT_EQ(ids[1], nullptr);
    EXPECT_EQ(ids[0], ids[3]);
    EXPECT_EQ(Count(ids[0]), 2);
    EXPECT_STREQ(Text(ids[2]), "b");
    EXPECT_EQ(ids[4], reinterpret_cast<StringId>(&marker)) << "written past count";
    // Leaves out the null id at index 1. The id of "a" is listed twice because it was interned
    // twice.
    const StringId live[] = {ids[0], ids[2], ids[3]};
    EXPECT_EQ(Call(host->DeleteLuaStrings, live, 3), 1);
    EXPECT_EQ(StringTableSize(), 0);
    EXPECT_EQ(TakeMessages(), Lines{});
}

TEST_F(StringTableTest, BatchesOfNoEntries) {
    if (CheckedRun()) GTEST_SKIP() << "passes negative counts";
    const char* texts[] = {"a"};
    int marker = 0;
    StringId ids[1] = {reinterpret_cast<StringId>(&marker)};
    // A count of zero or less is an empty batch and succeeds. The marker in `ids` is no valid id,
    // so a delete that looked at it would leave a report.
    for (int32_t count : {0, -1, -100}) {
        EXPECT_EQ(Call(host->CreateLuaStrings, texts, count, ids), 1) << count;
        EXPECT_EQ(ids[0], reinterpret_cast<StringId>(&marker));
        EXPECT_EQ(Call(host->DeleteLuaStrings, ids, count), 1) << count;
    }
    EXPECT_EQ(StringTableSize(), -1) << "nothing was interned";
    EXPECT_EQ(TakeMessages(), Lines{});
}

// Every id is deleted even after one fails; the failure is reported once.
TEST_F(StringTableTest, BatchDeleteGoesOnPastADeadId) {
    if (CheckedRun()) GTEST_SKIP() << "deletes a dead string id";
    StringId a = Intern("a"), b = Intern("b"), c = Intern("c");
    EXPECT_EQ(Call(host->DeleteLuaString, b), 1);
    const StringId ids[] = {a, b, c};
    EXPECT_EQ(Call(host->DeleteLuaStrings, ids, 3), 0);
    EXPECT_EQ(TakeMessages(), Lines{Missing("DeleteLuaString", "deleting", b)});
    // `c` comes after the dead id, so an empty table proves that the batch went on past the
    // failure, even though it answers 0.
    EXPECT_EQ(StringTableSize(), 0);
}

// Null out-parameters and arrays are refused with one report and 0, and
// nothing is interned, counted or written.
TEST_F(StringTableTest, NullPointersAreRefused) {
    // One live text gives the baseline the loop compares with, size 2 and count 1, so an entry or
    // reference added by a refused call would show.
    StringId live = Intern("live");
    const char* texts[] = {"a", "b"};
    int marker = 0;
    StringId ids[2] = {reinterpret_cast<StringId>(&marker), reinterpret_cast<StringId>(&marker)};
    struct Case {
        const char* op;
        std::function<int32_t()> call;
    };
    const Case cases[] = {
        {"CreateLuaString", [&] { return Call(host->CreateLuaString, "a", static_cast<StringId*>(nullptr)); }},
        {"GetLuaString", [&] { return Call(host->GetLuaString, live, static_cast<const char**>(nullptr)); }},
        {"CreateLuaStrings", [&] { return Call(host->CreateLuaStrings, texts, 2, static_cast<StringId*>(nullptr)); }},
        {"CreateLuaStrings", [&] { return Call(host->CreateLuaStrings, static_cast<const char**>(nullptr), 2, ids); }},
        {"DeleteLuaStrings", [&] { return Call(host->DeleteLuaStrings, static_cast<const StringId*>(nullptr), 2); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.op;
        Lines reports = TakeMessages();
        ASSERT_EQ(reports.size(), 1u) << c.op;
        EXPECT_NE(reports[0].find(c.op), std::string::npos) << reports[0];
        EXPECT_EQ(StringTableSize(), 2) << c.op;
        EXPECT_EQ(Count(live), 1) << c.op;
    }
    EXPECT_EQ(ids[0], reinterpret_cast<StringId>(&marker));
    EXPECT_EQ(ids[1], reinterpret_cast<StringId>(&marker));

    // A null text: the id written is null, so the slot answers 0.
    StringId id = live;
    // Unlike the refusals above, this call does write: `id` starts out as a live id and must come
    // back null.
    EXPECT_EQ(Call(host->CreateLuaString, static_cast<const char*>(nullptr), &id), 0);
    EXPECT_EQ(id, nullptr);
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_EQ(StringTableSize(), 2);

    EXPECT_EQ(Call(host->DeleteLuaString, live), 1);
}

}  // namespace
