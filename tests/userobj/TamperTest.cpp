// Scripts with the debug library can replace what the runtime keeps in the
// registry and in its closures' upvalues.  Each replacement gives a report
// or a Lua error, never a crash, and the host state stays usable.
#include <cstring>

#include "userobj/UserObjFixture.h"

namespace {

// The registry references the runtime holds: each integer key whose value
// is one of our tables.
std::string ReplaceReferencesBy(const std::string& value) {
    return "local r = debug.getregistry() "
           "for k, v in pairs(r) do "
           "  if type(k) == 'number' and (v == r.__stringtable or v == r.__luauserobj_weak__ "
           "                              or v == r.__luauserobj_meta__) then r[k] = " +
           value + " end end ";
}
const std::string kReplaceReferences = ReplaceReferencesBy("5");

}  // namespace

TEST_F(UserObjTest, ReplacedRegistryEntriesAreCheckedWhenReadBack) {
    struct Case {
        const char* name;
        std::string tamper;
        std::string use, result;
    };
    const std::string damaged = "error: LuaString:the string table is damaged.";
    const std::vector<Case> cases = {
        {"string table entry", "debug.getregistry().__stringtable.add = 5", "return testobj:add(1)", damaged},
        {"string table entry, another id",
         "testobj.value = 'zzz' local s = debug.getregistry().__stringtable s.add = s.zzz", "return testobj:add(1)",
         damaged},
        {"string table text", "testobj.value = 'add' local s = debug.getregistry().__stringtable s[s.add] = {}",
         "return testobj:add(1)", damaged},
        // A light userdata that is no live cell, named both ways: the
        // address of one of Lua's own upvalues, and a cell since freed.
        {"string table entry, a foreign pointer",
         "local u = 1 local p = debug.upvalueid(function() return u end, 1) "
         "local s = debug.getregistry().__stringtable s.add = p s[p] = 'add'",
         "return testobj:add(1)", damaged},
        {"string table entry, a freed cell",
         "testobj.value = 'zzz' local s = debug.getregistry().__stringtable local p = s.zzz testobj.value = 1 "
         "collectgarbage() s.add = p s[p] = 'add'",
         "return testobj:add(1)", damaged},
        // A new table is made; the ids of the old one are gone.
        {"string table", "debug.getregistry().__stringtable = 5", "return testobj:add(1)", "1"},
        {"registry references", kReplaceReferences, "return testobj:add(1), testobj:make(2).x",
         "error: LuaUserObj:the proxy tables are damaged."},
        {"registry references, by other tables", ReplaceReferencesBy("{}"), "return testobj:add(1), testobj:make(2).x",
         "error: LuaUserObj:the proxy tables are damaged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Do("return testobj:add(0)"), "0");  // the names are interned and the proxy made
        {
            StackCheck check(L());
            EXPECT_EQ(Do(c.tamper), "");
            EXPECT_EQ(Do(c.use), c.result);
            Do("collectgarbage() collectgarbage()");
            EXPECT_TRUE(check.Intact());
        }
        // A fresh state for the next case.
        TearDown();
        SetUp();
    }
}

// A C module with the state can name any address, such as one inside a
// live cell: that is no cell either.
TEST_F(UserObjTest, AnAddressInsideALiveCellIsNoCell) {
    StringId held = nullptr;
    ASSERT_EQ(H()->CreateLuaString("add", &held), 1);
    auto* cell = reinterpret_cast<char*>(held);
    void* inside = cell + sizeof(int32_t);
    // The count and what follows it, which a count kept at `inside` would hit.
    char before[8];
    std::memcpy(before, cell, sizeof before);
    lua_State* L = this->L();
    StackCheck check(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "__stringtable");  // ... strings
    lua_pushlightuserdata(L, inside);                      // ... strings inside
    lua_setfield(L, -2, "add");                            // ... strings
    lua_pushlightuserdata(L, inside);                      // ... strings inside
    lua_pushstring(L, "add");                              // ... strings inside "add"
    lua_rawset(L, -3);                                     // ... strings
    lua_pop(L, 1);                                         // ...
    EXPECT_EQ(Do("return testobj:add(1)"), "error: LuaString:the string table is damaged.");
    EXPECT_EQ(std::memcmp(before, cell, sizeof before), 0) << "the cell was written through the inner address";
    EXPECT_TRUE(check.Intact());
    EXPECT_EQ(H()->DeleteLuaString(held), 1);
}

TEST_F(UserObjTest, ReplacedMethodUpvaluesAreCheckedWhenCalled) {
    for (const char* value : {"io.stdout", "5", "nil", "{}", "getmetatable(testobj)"}) {
        SCOPED_TRACE(value);
        StackCheck check(L());
        EXPECT_EQ(Do(std::string("local m = testobj.count debug.setupvalue(m, 1, ") + value +
                     ") local ok, e = pcall(m, 1) return ok, e"),
                  "false,LuaUserObj.Caller:the object of this method has been released.");
        EXPECT_TRUE(check.Intact());
    }
    // The key upvalue may become anything: it is only a name for the class.
    EXPECT_EQ(Do("local m = testobj.count debug.setupvalue(m, 2, {}) return pcall(m, 1)"),
              "false,LuaUserObj.Caller:rtclass->invoke return false.");
    TakeMessages();
}

// The proxies' metatable set on a userdata of another library: the value is
// still no proxy, and the metamethods refuse it as Lua's argument error.
TEST_F(UserObjTest, ProxyMetatableOnAForeignUserdataIsNoProxy) {
    ASSERT_EQ(Do("debug.setmetatable(io.stdout, getmetatable(testobj))"), "");
    StackCheck check(L());
    for (const char* statement : {"local v = io.stdout.x", "io.stdout.x = 1", "io.stdout(1)"}) {
        SCOPED_TRACE(statement);
        EXPECT_NE(ErrorOf(statement).find("(__luauserobj_meta__ expected, got userdata)"), std::string::npos);
    }
    // Its finaliser leaves it alone, whether Lua or a script calls it.
    EXPECT_EQ(ErrorOf("getmetatable(testobj).__gc(io.stdout)"), "no error");
    // Converted like any other userdata: a plain wrapper, not the proxy's object.
    EXPECT_EQ(Do("testobj.value = io.stdout return rawequal(testobj.value, io.stdout)"), "true");
    Do("testobj.value = nil");
    EXPECT_TRUE(check.Intact());
    TakeMessages();
    TakeCalls();
}

// The same metatable on values of other types, of every length around a
// proxy block's size: each is refused, none read as a block, and the
// collector finalising the tables raises nowhere.
TEST_F(UserObjTest, ProxyMetatableOnOtherTypesIsNoProxy) {
    StackCheck check(L());
    const std::string setup =
        "local meta, strings = getmetatable(testobj), getmetatable('') "
        "local function try(v) local ok, e = pcall(function() return v.x end) return ok or e end ";
    for (int n = 0; n <= 40; n += 4) {
        SCOPED_TRACE(n);
        const std::string size = std::to_string(n);
        EXPECT_NE(Do(setup + "debug.setmetatable('', meta) local r = try(string.rep('a', " + size +
                     ")) debug.setmetatable('', strings) return r")
                      .find("got string"),
                  std::string::npos);
        EXPECT_NE(Do(setup + "local t = {} for i = 1, " + size + " do t[i] = i end return try(setmetatable(t, meta))")
                      .find("got table"),
                  std::string::npos);
    }
    // Userdata of another library, of every size around the block's, filled
    // with nothing and with everything.
    for (int n = 0; n <= 48; n += 4) {
        for (int fill : {0x00, 0xff}) {
            SCOPED_TRACE(std::to_string(n) + " bytes of " + std::to_string(fill));
            std::memset(lua_newuserdata(L(), n), fill, n);  // u
            lua_setglobal(L(), "u");
            EXPECT_NE(Do(setup + "debug.setmetatable(u, meta) local r = try(u) u = nil return r").find("got userdata"),
                      std::string::npos);
        }
    }
    EXPECT_NE(Do(setup + "debug.setmetatable(print, meta) local r = try(print) debug.setmetatable(print, nil) return r")
                  .find("got function"),
              std::string::npos);
    EXPECT_EQ(Do("return ('x'):upper()"), "X");
    EXPECT_EQ(Do("collectgarbage() collectgarbage() return 'collected'"), "collected");
    EXPECT_TRUE(check.Intact());
    TakeMessages();
}

// A script that changes the proxies' finaliser, or gives a proxy another
// metatable: no proxy is made that Lua would not finalise here, and the
// shutdown gives back the reference of one that will not be, so that no
// object outlives the state.
TEST_F(UserObjTest, ProxiesOurFinaliserWouldNotReach) {
    RuntimeObject* obj = NewHeld(0, 3);
    EXPECT_EQ(Do("held = testobj:get(0) mt = getmetatable(testobj) saved = mt.__gc mt.__gc = nil "
                 "return pcall(testobj.make, testobj, 1)"),
              "false,LuaUserObj:the proxy tables are damaged.");
    EXPECT_EQ(Do("mt.__gc = saved return testobj:make(2).x"), "2");
    EXPECT_EQ(Do("debug.setmetatable(held, {}) collectgarbage() return type(held)"), "userdata");
    EXPECT_EQ(obj->refCount, 2);  // the module's, and the proxy's that Lua will not hand back
    Hold(0, nullptr);
    EXPECT_EQ(zovModuleShutdown(), 1);
    EXPECT_EQ(api_.live(), 1);  // the published object, whose proxy the state's close finalises
    ASSERT_EQ(zovModuleInit(TestModuleDir().c_str()), 1);
}
