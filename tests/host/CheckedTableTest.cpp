// The checked host function tables, through modules that misuse the host
// functions one way each.
#include <regex>
#include <string>
#include <vector>

#include "support/TestHost.h"

namespace {

using Lines = std::vector<std::string>;

// Addresses differ from run to run.
Lines WithoutAddresses(const Lines& lines) {
    Lines out;
    // A 0x and the lowercase hex digits after it collapse to one fixed mark: "object 0x1f40 was"
    // becomes "object 0x? was". Expected texts therefore spell every address as 0x?.
    for (const std::string& line : lines) out.push_back(std::regex_replace(line, std::regex("0x[0-9a-f]+"), "0x?"));
    return out;
}

// Fixture whose runtime starts when the test body asks for it, because ZOV_CHECK has to be in
// place before the base SetUp runs. A test calls Start before it runs any script.
class CheckedTableTest : public RuntimeTest {
protected:
    // Empty on purpose: the framework calls this before the body, when the test has not yet chosen
    // its ZOV_CHECK value.
    void SetUp() override {}
    void TearDown() override {
        // Several tests shut the runtime down themselves to read the unload reports. A null state
        // marks that case and keeps the base teardown from running twice.
        if (L() != nullptr) RuntimeTest::TearDown();
        // Cleared after the teardown, so the setting still holds while modules unload but does not
        // carry over into the next test.
        SetEnvironment("ZOV_CHECK", nullptr);
    }
    // The argument is a module name, or "*" to check every module. The value stays set until the
    // fixture's TearDown, so a test that calls the base TearDown and SetUp in its body gets a
    // second run under the same setting.
    void Start(const char* check) {
        SetEnvironment("ZOV_CHECK", check);
        RuntimeTest::SetUp();
    }
    // Runs the script with the stack checked, and answers the messages.
    Lines RunChecked(const std::string& script) {
        StackCheck stack(L());
        // The scripts state their expectations with Lua asserts, so a wrong answer from a host
        // function shows up here as a non-empty error text.
        EXPECT_EQ(Run(script), "");
        EXPECT_TRUE(stack.Intact());
        // Taking the messages also empties the list, so a later call answers just what was
        // reported since this one.
        return WithoutAddresses(TakeMessages());
    }
};

// A use of the host functions by a module: a misuse, reported once and
// refused, or a correct use, reported never.
struct Use {
    // Serves three times: as the ZOV_CHECK value, as the name given to require, and as the first
    // half of the test's name.
    const char* module;
    // Needs a method call of the form name:method(, since CaseName cuts the test's name out of the
    // first one.
    const char* script;  // asserts what the calls answered
    Lines reports;
};

class UseTest : public CheckedTableTest, public ::testing::WithParamInterface<Use> {};

// Each case gets a runtime of its own. Loading and misuse are run separately, so a report made
// while the module loads cannot pass for the one expected from the script.
TEST_P(UseTest, ReportsEachMistakeOnceAndNothingElse) {
    const Use& c = GetParam();
    Start(c.module);
    EXPECT_EQ(RunChecked(std::string("assert(require('") + c.module + "'))"), Lines{});
    EXPECT_EQ(RunChecked(c.script), c.reports);
    // Done in the body rather than left to the fixture, because the unload's reports exist only
    // after it and are compared on the next line.
    RuntimeTest::TearDown();
    EXPECT_EQ(TakeMessages(), Lines{});  // the module gave back all it took
}

// A refused host call mostly shows as a 0 that the method passes on. Misuses found when a callback
// returns are different: both handlent cases still deliver their value to Lua, and push still
// answers 1 after the stack is restored. Where a case needs two calls, as with drop and stale, the
// first one must stay silent, since the single report listed belongs to the second.
const Use kMisuses[] = {
    {"badobject", "assert(badobject:released() == 0)",
     {"badobject: IsTable: object 0x? was already released (its last reference went in invoke of class "
      "\"BadObject\")"}},
    {"badobject", "assert(badobject:forged() == 0)", {"badobject: IsTable: object 0x? was never made by the runtime"}},
    {"badrelease", "assert(badrelease:twice() == 0)",
     {"badrelease: ReleaseObject: object 0x? was already released (its last reference went in invoke of class "
      "\"BadRelease\")"}},
    {"badrelease", "assert(badrelease:borrowed({}) == 0)",
     {"badrelease: ReleaseObject: object 0x? is not held by the module (released in invoke of class \"BadRelease\" "
      "with no reference of its own)"}},
    {"badrelease", "local o = badrelease:handout() assert(badrelease:again() == 0)",
     {"badrelease: ReleaseObject: object 0x? is not held by the module (released in invoke of class \"BadRelease\" "
      "with no reference of its own)"}},
    {"badrelease", "local t = {} assert(rawequal(badrelease:handlent(t), t))",
     {"badrelease: result of a callback of class \"BadRelease\": object 0x? is not held by the module (handed out "
      "with no reference of its own)"}},
    {"badstring", "assert(badstring:lent('lent text') == 0)",
     {"badstring: DeleteLuaString: string id 0x? is not held by the module (deleted in invoke of class "
      "\"BadString\" with no count of its own)"}},
    {"badstring", "assert(badstring:handlent('lent text') == 'lent text')",
     {"badstring: result of a callback of class \"BadString\": string id 0x? is not held by the module (handed "
      "out with no reference of its own)"}},
    {"badrelease", "assert(badrelease:dying() == 1)",
     {"badrelease: RetainObject: object 0x? is being destroyed: it can no longer be retained or released"}},
    {"badstring", "assert(badstring:deleted() == 0)",
     {"badstring: GetLuaString: string id 0x? used after its last DeleteLuaString"}},
    {"badstring", "badstring:drop() assert(badstring:stale() == 0)",
     {"badstring: GetLuaString: string id 0x? used after its last DeleteLuaString"}},
    {"badstring", "assert(badstring:forged() == 0)",
     {"badstring: GetLuaString: string id 0x? was never made by the string table"}},
    {"badvariant", "assert(badvariant:code() == 0)", {"badvariant: SetProperty: Variant with an unknown type code 99"}},
    {"badvariant", "assert(badvariant:string() == 0)", {"badvariant: SetProperty: String Variant with a null id"}},
    {"badvariant", "assert(badvariant:object() == 0)",
     {"badvariant: SetProperty: Object Variant with a null pointer"}},
    {"badcount", "assert(badcount:strings() == 0)", {"badcount: CreateLuaStrings: negative count -1"}},
    {"badcount", "assert(badcount:invoke() == 0)", {"badcount: Invoke: argCount 2 with a null argument array"}},
    {"badstack", "assert(badstack:push() == 1)",
     {"badstack: invoke of class \"BadStack\" returned with the Lua stack changed by 1; restored."}},
    {"badthread", "assert(badthread:thread() == 0)",
     {"badthread: CreateLuaString: called from another thread than the one running the script"}},
};

// The empty report lists are the point here: a single message from a checked table during one of
// these scripts fails the case.
const Use kCorrectUses[] = {
    {"wellbehaved", "assert(wellbehaved:enumerate() == 1)", {}},
    {"wellbehaved", "assert(wellbehaved:self() == wellbehaved and wellbehaved:text() == 'handed out')", {}},
    {"wellbehaved", "assert(wellbehaved:invokeself() == 1)", {}},
};

// Builds the test name from the module and the first method called. In
// "assert(badobject:released() == 0)" the colon is at 16 and the next parenthesis at 25, so
// substr(17, 8) gives "released" and the name is badobject_released. Searching from the colon
// skips the parenthesis of assert. A script with two calls is named after the first, so
// "badstring:drop() assert(badstring:stale() == 0)" becomes badstring_drop. Names must be unique
// within a table, or the framework rejects the suite.
std::string CaseName(const ::testing::TestParamInfo<Use>& info) {
    std::string script = info.param.script;
    std::size_t colon = script.find(':'), paren = script.find('(', colon);
    return std::string(info.param.module) + "_" + script.substr(colon + 1, paren - colon - 1);
}

// The two tables are instantiated under separate prefixes, so a misuse and a correct use could
// share a case name without clashing.
INSTANTIATE_TEST_SUITE_P(Misuse, UseTest, ::testing::ValuesIn(kMisuses), CaseName);
INSTANTIATE_TEST_SUITE_P(Correct, UseTest, ::testing::ValuesIn(kCorrectUses), CaseName);

// The misuses that do not touch freed memory, in a module ZOV_CHECK does
// not name: the ordinary table, as before.
TEST_F(CheckedTableTest, ModulesNotNamedGetTheOrdinaryTable) {
    // Checking is switched on, but for a name that none of the modules below has.
    Start("someother");
    EXPECT_EQ(RunChecked("require 'badvariant'; require 'badcount'; require 'badstack'"), Lines{});
    // These texts start with the host function's own name instead of the module's, which shows
    // that the ordinary table answered. The changed stack is restored here too.
    EXPECT_EQ(RunChecked("badvariant:code(); badcount:invoke(); badstack:push()"),
              (Lines{"LuaTable.SetProperty:unknown variant type 99.", "RuntimeHost.Invoke:arguments exist nullptr.",
                     "ModuleCall:BadStack.invoke changed the Lua stack by 1; restored."}));
}

// A callback left by a raise is no longer the module code running.
TEST_F(CheckedTableTest, ARaiseLeavesNoCallbackBehind) {
    Start("badrelease");
    // The pcall catches the raise, so the script itself succeeds although the callback was left
    // without returning.
    EXPECT_EQ(RunChecked("require 'badrelease'; assert(not pcall(badrelease.raise, badrelease))"), Lines{});
    // The export is called straight from the test, with no Lua call around it. Had the raised
    // callback still counted as running, the report would name an invoke of the class instead of
    // "outside any module code".
    auto twice = reinterpret_cast<int32_t (*)()>(MappedExport(TestModuleDir() + "badrelease.dll", "badrelease_twice"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice(), 0);
    EXPECT_EQ(WithoutAddresses(TakeMessages()),
              Lines{"badrelease: ReleaseObject: object 0x? was already released (its last reference went outside "
                    "any module code)"});
}

// The proxy's reference to a published object is not the module's, from
// whatever code the release comes.
TEST_F(CheckedTableTest, AReleaseOutsideCallbacksIsRefusedWhenNotHeld) {
    Start("badrelease");
    EXPECT_EQ(RunChecked("require 'badrelease'"), Lines{});
    auto published =
        reinterpret_cast<int32_t (*)()>(MappedExport(TestModuleDir() + "badrelease.dll", "badrelease_published"));
    ASSERT_NE(published, nullptr);
    // The direct call below bypasses RunChecked, so the stack check and the address masking are
    // done by hand.
    StackCheck stack(L());
    EXPECT_EQ(published(), 0);
    EXPECT_TRUE(stack.Intact());
    EXPECT_EQ(WithoutAddresses(TakeMessages()),
              Lines{"badrelease: ReleaseObject: object 0x? is not held by the module (released outside any module "
                    "code with no reference of its own)"});
    // The published object still answers a call after the refused release, so the proxy's
    // reference was left alone. The report now names the invoke, as this release comes from inside
    // a callback.
    EXPECT_EQ(RunChecked("assert(published:twice() == 0)"),
              Lines{"badrelease: ReleaseObject: object 0x? was already released (its last reference went in invoke of "
                    "class \"BadRelease\")"});
}

TEST_F(CheckedTableTest, AnObjectOfAnEarlierStateIsRefused) {
    // Holds the library in memory across the teardown, so the object pointer that keep() stored is
    // still there when kept() uses it in the second state.
    void* library = KeepLibrary(TestModuleDir() + "badobject.dll");
    ASSERT_NE(library, nullptr);
    Start("badobject");
    EXPECT_EQ(RunChecked("require 'badobject'; assert(badobject:keep() == 1)"), Lines{});
    RuntimeTest::TearDown();
    // The reference taken by keep() is reported at unload, but the module's stored pointer
    // remains, and that is what the second half uses.
    EXPECT_EQ(WithoutAddresses(TakeMessages()),
              Lines{"badobject: unload: 1 table wrapper(s) still held (1 reference(s)); the first made by CreateTable "
                    "in invoke of class \"BadObject\""});
    // A second state under the same ZOV_CHECK value. The old pointer must be recognised as an
    // earlier state's object, not as one the runtime never made.
    RuntimeTest::SetUp();
    EXPECT_EQ(RunChecked("require 'badobject'; assert(badobject:kept() == 0)"),
              Lines{"badobject: IsTable: object 0x? belongs to an earlier Lua state"});
    RuntimeTest::TearDown();
    TakeMessages();
    ForgetLibrary(library);
}

// badlatz unloads after badlate and calls it from its zovUnload; the test
// calls it again once the shutdown is over.
TEST_F(CheckedTableTest, CallsAfterUnloadAndShutdownAreRefused) {
    // Without this hold the call to late() after the shutdown could jump into unmapped code.
    void* library = KeepLibrary(TestModuleDir() + "badlate.dll");
    ASSERT_NE(library, nullptr);
    Start("badlate");
    EXPECT_EQ(RunChecked("require 'badlate'; require 'badlatz'"), Lines{});
    auto late = reinterpret_cast<int32_t (*)()>(MappedExport(TestModuleDir() + "badlate.dll", "badlate_call"));
    auto set = reinterpret_cast<void (*)(int32_t (*)())>(MappedExport(TestModuleDir() + "badlatz.dll", "badlatz_set"));
    ASSERT_TRUE(late && set);
    // While the module is loaded the same call succeeds, so the later 0 comes from the unload and
    // not from the function itself.
    EXPECT_EQ(late(), 1);
    set(late);
    zovModuleShutdown();
    EXPECT_EQ(late(), 0);
    // The first message comes from badlatz calling during its own unload, the second from the
    // test's call after the shutdown. Their order follows those two calls.
    EXPECT_EQ(TakeMessages(), (Lines{"badlate: CreateLuaString: called after zovUnload returned",
                                     "badlate: CreateLuaString: called after zovModuleShutdown"}));
    RuntimeTest::TearDown();
    TakeMessages();
    ForgetLibrary(library);
}

TEST_F(CheckedTableTest, UnloadReportsWhatTheModuleStillHolds) {
    Start("leaky");
    EXPECT_EQ(RunChecked("require 'leaky'"), Lines{});
    // The reports are made during the unload, so the test tears down itself and then reads them.
    // The counts are per item: one object with two references, one string counted twice.
    RuntimeTest::TearDown();
    EXPECT_EQ(TakeMessages(),
              (Lines{"leaky: unload: 1 object(s) of class \"Leaky\" still held (2 reference(s)); the first made by "
                     "CreateLuaObject in zovLoad of module \"leaky\"",
                     "leaky: unload: 1 table wrapper(s) still held (1 reference(s)); the first made by CreateTable "
                     "in zovLoad of module \"leaky\"",
                     "leaky: unload: string \"leaked text\" still counted 2 time(s)"}));
}

// A stack the script keeps outlives the unload with its name, which its
// destruct gives back when the state closes.
TEST_F(CheckedTableTest, TextsOfObjectsLuaKeepsAreNotReportedAtUnload) {
    Start("stack");
    ASSERT_EQ(zovModuleRequire((ExampleModuleDir() + "stack.dll").c_str()), 1);
    // The global s keeps the object reachable, so it is still alive when the module is unloaded.
    EXPECT_EQ(RunChecked("s = Stack() s.name = 'mine'"), Lines{});
    RuntimeTest::TearDown();
    EXPECT_EQ(TakeMessages(), Lines{});
}

// Nine modules compete for eight checked tables. The first eight in the list get one, and badlatz,
// the ninth, is loaded all the same but with the ordinary table and a message.
TEST_F(CheckedTableTest, AnExhaustedPoolHandsTheOrdinaryTable) {
    Start("*");
    const char* modules[] = {"badobject", "badrelease", "badstring", "badvariant", "badcount",
                             "badstack",  "badthread",  "badlate",   "badlatz"};
    for (const char* module : modules) EXPECT_EQ(Run(std::string("assert(require('") + module + "'))"), "");
    EXPECT_EQ(TakeMessages(), Lines{"badlatz: ZOV_CHECK: all 8 checked tables are taken by other modules, loaded "
                                    "or unloaded; the module gets the ordinary table."});
    // A module that got its table before the pool ran out is still checked.
    EXPECT_EQ(RunChecked("badcount:strings()"), Lines{"badcount: CreateLuaStrings: negative count -1"});
}

// Eight more checked modules in a later run: the unloaded module keeps its
// table, and its late calls are still refused under its name.
TEST_F(CheckedTableTest, AnUnloadedModulesTableIsNoOtherModules) {
    void* library = KeepLibrary(TestModuleDir() + "badlate.dll");
    ASSERT_NE(library, nullptr);
    Start("*");
    // Takes one of the eight tables in the first run. In the second run seven more modules fill
    // the rest, so wellbehaved, the eighth in that list, finds none left.
    EXPECT_EQ(RunChecked("require 'badlate'"), Lines{});
    RuntimeTest::TearDown();
    TakeMessages();
    RuntimeTest::SetUp();
    const char* modules[] = {"badobject", "badrelease", "badstring", "badvariant",
                             "badcount",  "badstack",   "badthread", "wellbehaved"};
    for (const char* module : modules) EXPECT_EQ(Run(std::string("assert(require('") + module + "'))"), "");
    EXPECT_EQ(TakeMessages(), Lines{"wellbehaved: ZOV_CHECK: all 8 checked tables are taken by other modules, "
                                    "loaded or unloaded; the module gets the ordinary table."});
    auto late = reinterpret_cast<int32_t (*)()>(MappedExport(TestModuleDir() + "badlate.dll", "badlate_call"));
    ASSERT_NE(late, nullptr);
    // The runtime is up again, but badlate was not loaded in this run. Its old table still refuses
    // the call and reports under its own name, which would fail if another module had been given
    // that table.
    EXPECT_EQ(late(), 0);
    EXPECT_EQ(TakeMessages(), Lines{"badlate: CreateLuaString: called after zovModuleShutdown"});
    RuntimeTest::TearDown();
    TakeMessages();
    ForgetLibrary(library);
}

// A module whose load failed after it published an object keeps its table:
// the object's calls are still the module's, named with it, even when
// another module loads after it.
TEST_F(CheckedTableTest, AFailedLoadKeepsItsTableForWhatItMade) {
    Start("*");
    // A failed load makes require answer false instead of raising an error, so the script goes on.
    EXPECT_EQ(Run("assert(require('badload') == false)"), "");
    EXPECT_EQ(TakeMessages(), Lines{"RuntimeStub.Load:zovLoad return false"});
    // Loading another module here would expose a table that had been handed on: the next report
    // would then carry the name badrelease instead of badload.
    EXPECT_EQ(RunChecked("assert(require 'badrelease')"), Lines{});
    EXPECT_EQ(RunChecked("assert(badload:twice() == 0)"),
              Lines{"badload: ReleaseObject: object 0x? was already released (its last reference went in invoke of "
                    "class \"BadLoad\")"});
}

}  // namespace
