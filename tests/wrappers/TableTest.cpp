// Lua tables as objects, seen from a module: the table slots 15 to 20 and
// the table class's callbacks reached through dispatch slots 0 to 3 and 5.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "wrappers/WrappersFixture.h"

namespace {

// A table with keys and values of many types, walked in several tests.
const char kMixed[] =
    "{ 10, 20, 30, x = 'a', y = false, [1.5] = 'h', [true] = {}, [print] = 1, [{}] = print }";

// Fixture for the table tests. SetUp gives Lua its own way to print a walk, and the two walk
// helpers build the same text from what the host functions write, so a test compares a wrapper's
// walk with Lua's by comparing two strings. The helpers check each answer themselves and release
// the keys and values they receive.
class TableTest : public WrappersTest {
protected:
    void SetUp() override {
        // The chunk below adds functions to the `probe` table, so that table must exist first; the
        // base set-up therefore runs before it.
        WrappersTest::SetUp();
        // Lua's own next order, described as Describe() describes Variants.
        ASSERT_EQ(Run(R"(
            function probe.d(x)
                local t = type(x)
                if t == 'table' or t == 'function' or t == 'nil' then return t end
                if t == 'thread' or t == 'userdata' then return 'object' end
                return t .. ':' .. tostring(x)
            end
            function probe.order(t)
                local out = {}
                for k, v in next, t do out[#out + 1] = probe.d(k) .. '=' .. probe.d(v) end
                return table.concat(out, ' ')
            end
        )"),
                  "");
    }

    // Gives 'key=value' in the form probe.order uses, for example 'string:x=string:a', so both
    // sides can be compared as text. It only reads the Variants; the caller still has to release
    // them.
    std::string Pair(const Variant& key, const Variant& value) { return Describe(key) + "=" + Describe(value); }

    // A whole walk with Enumerate, from a `start` key of type Void or Null;
    // each key is handed back as the next call's key and nextKey at once.
    std::string WalkWithEnumerate(RuntimeObject* table, int32_t start) {
        std::string out;
        Variant key = Typed(start);
        // The bound turns a walk that goes round in circles into a failed test instead of a hang.
        // A table of nine pairs needs ten calls, the last one answering with a Null key.
        for (int steps = 0; steps < 1000; ++steps) {
            // The call overwrites `key` in place, so the old key is copied first; without the copy
            // its reference could no longer be given back.
            Variant previous = key, value = Untouched();
            EXPECT_EQ(Call(host->Enumerate, table, &key, &key, &value), 1);
            // The old key is input to the call above, so it may be released only after that call
            // has returned.
            Release(previous);
            if (key.type == VariantNull) {
                EXPECT_EQ(value.type, VariantNull);
                return out;
            }
            // The text is built before the value is released, since describing a string or an
            // object needs its reference to be alive.
            out += (out.empty() ? "" : " ") + Pair(key, value);
            // Only the value is given back here. The key is the input of the next step and is
            // released there as `previous`.
            Release(value);
        }
        // This is a non-fatal failure because a fatal assertion can only be used in a function
        // that returns void.
        ADD_FAILURE() << "the walk did not end";
        return out;
    }

    // A whole walk with EnumerateAll into arrays sized by the actual count.
    std::string WalkWithEnumerateAll(RuntimeObject* table) {
        uint32_t count = 0;
        EXPECT_EQ(Call(host->GetTableActualLength, table, &count), 1);
        // One slot more than the table has pairs: it shows whether the call writes too far, and it
        // keeps the count above zero for an empty table, since EnumerateAll refuses a count of 0.
        std::vector<Variant> keys(count + 1, Untouched()), values(count + 1, Untouched());
        EXPECT_EQ(Call(host->EnumerateAll, table, count + 1, keys.data(), values.data()), 1);
        // Untouched() Variants carry type -99, so a spare slot that still has it was not written.
        EXPECT_EQ(keys[count].type, -99) << "more pairs than the table has";
        std::string out;
        for (uint32_t i = 0; i < count; ++i) {
            out += (out.empty() ? "" : " ") + Pair(keys[i], values[i]);
            Release(keys[i]);
            Release(values[i]);
        }
        return out;
    }

    // Asks for the number of pairs, not the sequence length. The start value UINT32_MAX fits no
    // expected count, so a call that answers without writing cannot pass for a right result.
    uint32_t ActualLength(RuntimeObject* table) {
        uint32_t count = UINT32_MAX;
        EXPECT_EQ(Call(host->GetTableActualLength, table, &count), 1);
        return count;
    }
};

TEST_F(TableTest, CreatedTablesAreEmptyTables) {
    RuntimeObject* table = nullptr;
    EXPECT_EQ(Call(host->CreateTable, &table), 1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->refCount, 1);
    // The class pointers are compared, not their contents: a created table and the fixture's
    // wrapped one share a single class record. Writing to that record through one object therefore
    // affects the other.
    EXPECT_EQ(table->rtclass, probe->rtclass);
    int32_t isTable = -1;
    // Both start at a value other than the expected 0, so the checks below prove that the calls
    // wrote the zeros.
    uint32_t length = 99, count = 99;
    EXPECT_EQ(Call(host->IsTable, table, &isTable), 1);
    EXPECT_EQ(Call(host->GetTableLength, table, &length), 1);
    EXPECT_EQ(Call(host->GetTableActualLength, table, &count), 1);
    EXPECT_EQ(isTable, 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Call(host->ReleaseObject, table), 1);
    EXPECT_EQ(TakeMessages(), Reports{});
}

// The answer is not checked here; the test fixes only that one report with the operation's prefix
// is made.
TEST_F(TableTest, CreateTableRefusesANullOutParameter) {
    Call(host->CreateTable, nullptr);
    EXPECT_TRUE(OneReportStartingWith("LuaTable.CreateTable:"));
}

TEST_F(TableTest, RawLengthAndActualCountOfMixedTables) {
    struct Case {
        const char* table;
        uint32_t length, count;
    };
    // The length is the raw sequence length and the count is the number of stored pairs. kMixed
    // has 10, 20, 30 as its sequence, giving 3, and six more pairs, giving 9; the field holding
    // false counts too. Neither number follows __len or __index, so the table whose __len says 99
    // still gives 2. In the last row t[4] is cleared, which leaves 3 and 3.
    const Case cases[] = {
        {"{}", 0, 0},
        {"{ 1, 2, 3, x = 4 }", 3, 4},
        {"{ x = 1, y = 2 }", 0, 2},
        {kMixed, 3, 9},
        {"setmetatable({ 1, 2 }, { __len = function() return 99 end })", 2, 2},
        {"setmetatable({}, { __index = { 1, 2, 3, x = 1 } })", 0, 0},
        {"(function() local t = { 1, 2, 3, 4 }; t[4] = nil; t.k = nil; return t end)()", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        RuntimeObject* table = Wrap(c.table);
        uint32_t length = UINT32_MAX;
        EXPECT_EQ(Call(host->GetTableLength, table, &length), 1);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(ActualLength(table), c.count);
    }
    EXPECT_EQ(TakeMessages(), Reports{});
}

// Slots 17 to 20 take any object and refuse one that is not a table, by
// the Lua type name of its value; IsTable only answers 0.
TEST_F(TableTest, TableSlotsRefuseObjectsThatAreNotTables) {
    // Two types are tried because the report must name the type actually found, and a fixed text
    // would pass with one type alone.
    for (const char* type : {"function", "thread"}) {
        SCOPED_TRACE(type);
        RuntimeObject* obj = Wrap(std::string(type) == "function" ? "print" : "coroutine.create(print)");
        uint32_t length = 7, count = 7;
        // A Null key is a valid start of a walk, so the refusal below can only come from the
        // object not being a table.
        Variant key = Null(), nextKey = Untouched(), nextValue = Untouched();
        Variant keys[2] = {Untouched(), Untouched()}, values[2] = {Untouched(), Untouched()};
        EXPECT_EQ(Call(host->GetTableLength, obj, &length), 0);
        EXPECT_EQ(Call(host->GetTableActualLength, obj, &count), 0);
        EXPECT_EQ(Call(host->Enumerate, obj, &key, &nextKey, &nextValue), 0);
        EXPECT_EQ(Call(host->EnumerateAll, obj, 2u, keys, values), 0);
        const std::string got = std::string("got ") + type + ".";
        EXPECT_EQ(TakeMessages(), (Reports{"LuaTable.GetTableLength:expect table, " + got,
                                            "LuaTable.GetTableActualLength:expect table, " + got,
                                            "LuaTable.Enumerate:expect table, " + got,
                                            "LuaTable.EnumerateAll:expect table, " + got}));
        // A refused call writes no output: the numbers keep their 7 and the Variants their -99,
        // including the arrays given to EnumerateAll.
        EXPECT_EQ(length, 7u);
        EXPECT_EQ(count, 7u);
        EXPECT_EQ(nextKey.type, -99);
        EXPECT_EQ(nextValue.type, -99);
        EXPECT_EQ(keys[0].type, -99);
        EXPECT_EQ(values[0].type, -99);
        // For IsTable a wrong type is an ordinary result: the call itself answers 1, the flag
        // becomes 0 and no report is made.
        int32_t isTable = -1;
        EXPECT_EQ(Call(host->IsTable, obj, &isTable), 1);
        EXPECT_EQ(isTable, 0);
        EXPECT_EQ(TakeMessages(), Reports{});
    }
}

TEST_F(TableTest, NullArgumentsAreRefusedWithTheOperationsMessage) {
    if (CheckedRun()) GTEST_SKIP() << "passes null arrays";
    RuntimeObject* t = Wrap("{ 1 }");
    uint32_t n = 7;
    int32_t flag = 7;
    Variant key = Null(), name = Text("x"), out = Untouched(), out2 = Untouched();
    // The calls capture the test's locals by reference, so every row works on the same outputs and
    // the checks after the loop cover the whole list.
    struct Case {
        const char* message;
        std::function<int32_t()> call;
    };
    // Each row leaves out one argument. EnumerateAll with a count of 0 is refused with the same
    // text as a null pointer. For Invoke a null argument array is wrong only together with a count
    // above 0, as in the last row; with a count of 0 it is a plain call without arguments.
    const Case cases[] = {
        {"LuaTable.GetTableLength:arguments exists nullptr", [&] { return Call(host->GetTableLength, nullptr, &n); }},
        {"LuaTable.GetTableLength:arguments exists nullptr", [&] { return Call(host->GetTableLength, t, nullptr); }},
        {"LuaTable.GetTableActualLength:arguments exists nullptr",
         [&] { return Call(host->GetTableActualLength, nullptr, &n); }},
        {"LuaTable.GetTableActualLength:arguments exists nullptr",
         [&] { return Call(host->GetTableActualLength, t, nullptr); }},
        {"LuaTable.Enumerate:arguments exists nullptr", [&] { return Call(host->Enumerate, nullptr, &key, &out, &out2); }},
        {"LuaTable.Enumerate:arguments exists nullptr", [&] { return Call(host->Enumerate, t, nullptr, &out, &out2); }},
        {"LuaTable.Enumerate:arguments exists nullptr", [&] { return Call(host->Enumerate, t, &key, nullptr, &out2); }},
        {"LuaTable.Enumerate:arguments exists nullptr", [&] { return Call(host->Enumerate, t, &key, &out, nullptr); }},
        {"LuaTable.EnumerateAll:arguments exists nullptr", [&] { return Call(host->EnumerateAll, nullptr, 1u, &out, &out2); }},
        {"LuaTable.EnumerateAll:arguments exists nullptr", [&] { return Call(host->EnumerateAll, t, 1u, nullptr, &out2); }},
        {"LuaTable.EnumerateAll:arguments exists nullptr", [&] { return Call(host->EnumerateAll, t, 1u, &out, nullptr); }},
        {"LuaTable.EnumerateAll:arguments exists nullptr", [&] { return Call(host->EnumerateAll, t, 0u, &out, &out2); }},
        // Dispatch refuses null names and out-parameters before the callback.
        {"RuntimeHost.HasProperty:arguments exist nullptr.", [&] { return Call(host->HasProperty, t, nullptr, &flag); }},
        {"RuntimeHost.HasProperty:arguments exist nullptr.", [&] { return Call(host->HasProperty, t, &name, nullptr); }},
        {"RuntimeHost.HasMethod:arguments exist nullptr.", [&] { return Call(host->HasMethod, t, nullptr, &flag); }},
        {"RuntimeHost.HasMethod:arguments exist nullptr.", [&] { return Call(host->HasMethod, t, &name, nullptr); }},
        {"RuntimeHost.GetProperty:arguments exist nullptr.", [&] { return Call(host->GetProperty, t, nullptr, &out); }},
        {"RuntimeHost.GetProperty:arguments exist nullptr.", [&] { return Call(host->GetProperty, t, &name, nullptr); }},
        {"RuntimeHost.SetProperty:arguments exist nullptr.", [&] { return Call(host->SetProperty, t, nullptr, &name); }},
        {"RuntimeHost.SetProperty:arguments exist nullptr.", [&] { return Call(host->SetProperty, t, &name, nullptr); }},
        {"RuntimeHost.Invoke:arguments exist nullptr.", [&] { return Call(host->Invoke, t, nullptr, nullptr, 0u, &out); }},
        {"RuntimeHost.Invoke:arguments exist nullptr.", [&] { return Call(host->Invoke, t, &name, nullptr, 0u, nullptr); }},
        {"RuntimeHost.HasProperty:arguments exist nullptr.", [&] { return Call(host->HasProperty, nullptr, &name, &flag); }},
        {"RuntimeHost.Invoke:arguments exist nullptr.", [&] { return Call(host->Invoke, t, &name, nullptr, 2u, &out); }},
    };
    for (const Case& c : cases) {
        // The trace gives the row's index, because several rows share one message and the text
        // alone would not tell which failed.
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(TakeMessages(), Reports{c.message});
    }
    // None of the refused calls wrote anything, so the shared outputs still have their start
    // values.
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(out.type, -99);
    EXPECT_EQ(out2.type, -99);

    int32_t isTable = -1;
    // IsTable treats a null object differently from its neighbours: it reports the null, yet
    // answers 1 and writes 0 to the flag.
    EXPECT_EQ(Call(host->IsTable, nullptr, &isTable), 1);
    EXPECT_EQ(isTable, 0);
    EXPECT_EQ(TakeMessages(), Reports{"LuaTable.IsTable:arguments exists nullptr"});
    Call(host->IsTable, t, nullptr);
    EXPECT_TRUE(OneReportStartingWith("LuaTable.IsTable:"));
}

// Enumerate from either start key and EnumerateAll visit every pair once,
// in Lua's next order; every key and value written is the caller's.
TEST_F(TableTest, WalksVisitEveryPairOnceInNextOrder) {
    // The table is stored in a field so that Lua and the wrapper walk the very same table. A
    // second table built from the same text has another key object for [{}], and its order could
    // differ.
    ASSERT_EQ(Run(std::string("probe.t = ") + kMixed), "");
    RuntimeObject* table = Wrap("probe.t");
    const std::string order = Eval("probe.order(probe.t)");
    // Each pair adds exactly one '=' because no described key or value contains that sign; nine
    // signs therefore mean nine pairs. This guards against comparing two walks that are both too
    // short.
    EXPECT_EQ(std::count(order.begin(), order.end(), '='), 9) << order;
    // Null and Void are both accepted as the start key and give the same walk; a Null key coming
    // back marks the end.
    EXPECT_EQ(WalkWithEnumerate(table, VariantNull), order);
    EXPECT_EQ(WalkWithEnumerate(table, VariantVoid), order);
    EXPECT_EQ(WalkWithEnumerateAll(table), order);
    EXPECT_EQ(TakeMessages(), Reports{});
}

TEST_F(TableTest, WalksOfAnEmptyTableEndAtOnce) {
    RuntimeObject* table = Wrap("{}");
    Variant key = Null(), nextKey = Untouched(), nextValue = Untouched();
    // The end of a walk is a success, not a failure: the call answers 1 and writes Null to both
    // outputs.
    EXPECT_EQ(Call(host->Enumerate, table, &key, &nextKey, &nextValue), 1);
    EXPECT_EQ(nextKey.type, VariantNull);
    EXPECT_EQ(nextValue.type, VariantNull);
    Variant keys[1] = {Untouched()}, values[1] = {Untouched()};
    // EnumerateAll has no end mark. It answers 1 and leaves unused slots as they were, so a caller
    // needs the actual length to know how many were filled.
    EXPECT_EQ(Call(host->EnumerateAll, table, 1u, keys, values), 1);
    EXPECT_EQ(keys[0].type, -99);
    EXPECT_EQ(values[0].type, -99);
}

// EnumerateAll writes at most `count` pairs, the first ones in next order,
// and leaves the rest of both arrays alone.
TEST_F(TableTest, EnumerateAllStopsAtItsCount) {
    ASSERT_EQ(Run("probe.t = { 1, 2, a = 'x', b = 'y', c = 'z' }"), "");
    RuntimeObject* table = Wrap("probe.t");
    const std::string order = Eval("probe.order(probe.t)");
    // Cuts the expected text before its second space, which keeps two pairs. If it begins
    // 'number:1=number:1 number:2=number:2 string:...', the first space is at 17 and the second at
    // 35, so 35 characters are kept.
    const std::string firstTwo = order.substr(0, order.find(' ', order.find(' ') + 1));
    Variant keys[5], values[5];
    // All five slots are marked although the call may use only two, so a write past the count
    // shows up in the other three.
    for (int i = 0; i < 5; ++i) keys[i] = values[i] = Untouched();
    EXPECT_EQ(Call(host->EnumerateAll, table, 2u, keys, values), 1);
    EXPECT_EQ(Pair(keys[0], values[0]) + " " + Pair(keys[1], values[1]), firstTwo);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(keys[i].type, -99);
        EXPECT_EQ(values[i].type, -99);
    }
    // Only the two written pairs are owned and need releasing; the other slots were never filled.
    for (int i = 0; i < 2; ++i) {
        Release(keys[i]);
        Release(values[i]);
    }
    EXPECT_EQ(TakeMessages(), Reports{});
}

// A key that is not in the table cannot go on a walk: refused with a
// report, nothing written, and no abort of the host.
TEST_F(TableTest, AWalkFromAForeignKeyIsRefused) {
    ASSERT_EQ(Run("probe.t = { 1, 2, 3, a = 1, b = 2 }"), "");
    RuntimeObject* table = Wrap("probe.t");
    RuntimeObject* other = Wrap("{}");
    // These keys miss the table in different ways: an unused string, numbers past, between and
    // before the sequence, a boolean, and an object for a different table.
    const Variant keys[] = {Text("nothere"), Num(1000), Num(2.5), Num(0), Bool(1), Obj(other)};
    for (const Variant& key : keys) {
        SCOPED_TRACE(Describe(key));
        Variant nextKey = Untouched(), nextValue = Untouched();
        EXPECT_EQ(Call(host->Enumerate, table, &key, &nextKey, &nextValue), 0);
        EXPECT_EQ(nextKey.type, -99);
        EXPECT_EQ(nextValue.type, -99);
        // Only one non-empty report is required and its text is left open, so the test does not
        // depend on how the error is worded.
        Reports reports = TakeMessages();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].empty());
    }
    // A full walk after the refusals shows that the table can still be walked and keeps its pairs
    // in the same order.
    EXPECT_EQ(WalkWithEnumerate(table, VariantNull), Eval("probe.order(probe.t)")) << "the table was changed";
}

// Clearing the field of the key just visited is allowed during a walk, by
// the walking module or by a script: the walk goes on from that key.
TEST_F(TableTest, AWalkGoesOnFromAKeyWhoseValueWasCleared) {
    ASSERT_EQ(Run("probe.t = { a = 1, b = 2, c = 3, d = 4, e = 5, f = 6 }"), "");
    RuntimeObject* table = Wrap("probe.t");
    Variant key = Null();
    int visited = 0;
    // Six keys need seven calls; the bound of 20 stops a walk that would start over after a
    // cleared field.
    for (int steps = 0; steps < 20; ++steps) {
        // As in WalkWithEnumerate, the old key is kept aside because the call writes the next one
        // over it.
        Variant previous = key, value = Untouched();
        ASSERT_EQ(Call(host->Enumerate, table, &key, &key, &value), 1);
        Release(previous);
        if (key.type == VariantNull) break;
        ++visited;
        // The branches below use the key as a string, one of them through payload.stringValue, so
        // another type must end the test here.
        ASSERT_EQ(key.type, VariantString);
        // Visits 1, 3 and 5 clear the field through SetProperty with a Null value, and visits 2, 4
        // and 6 through a script. The key itself stays held, since the next call continues from
        // it. Lua permits clearing existing fields during a walk, but not adding new ones.
        if (visited % 2) {
            const Variant none = Null();
            EXPECT_EQ(Call(host->SetProperty, table, &key, &none), 1);
        } else {
            // The name is pasted into Lua source as a field name, which works because the keys are
            // plain single letters.
            const char* name = nullptr;
            host->GetLuaString(key.payload.stringValue, &name);
            EXPECT_EQ(Run(std::string("probe.t.") + name + " = nil"), "");
        }
        Release(value);
    }
    // Six visits show that clearing neither skipped nor repeated a key, and the actual length of 0
    // shows that both ways of clearing took effect.
    EXPECT_EQ(visited, 6);
    EXPECT_EQ(ActualLength(table), 0u);
    EXPECT_EQ(TakeMessages(), Reports{});
}

TEST_F(TableTest, PropertiesAreReadAndTestedByAnyKey) {
    ASSERT_EQ(Run("probe.key = {}; probe.t = { 'one', no = false, [probe.key] = 'by table', [2.5] = 'half' }"), "");
    RuntimeObject* table = Wrap("probe.t");
    RuntimeObject* key = Wrap("probe.key");
    struct Case {
        Variant name;
        int32_t has;
        const char* value;
    };
    // A field exists when its value is not nil, so `no = false` answers 1. Int(1) and Num(1) find
    // the same entry, and an object key stands for the Lua table it wraps. Null and Void may be
    // used for reading: they answer 0 and nil without a report, whereas a write under them is
    // refused.
    const Case cases[] = {
        {Text("missing"), 0, "nil"},   {Text("no"), 1, "boolean:false"}, {Int(1), 1, "string:one"},
        {Num(1), 1, "string:one"},     {Num(2.5), 1, "string:half"},     {Obj(key), 1, "string:by table"},
        {Obj(table), 0, "nil"},        {Bool(1), 0, "nil"},              {Null(), 0, "nil"},
        {Void(), 0, "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.name));
        int32_t has = -1;
        Variant value = Untouched();
        EXPECT_EQ(Call(host->HasProperty, table, &c.name, &has), 1);
        EXPECT_EQ(has, c.has);
        EXPECT_EQ(Call(host->GetProperty, table, &c.name, &value), 1);
        EXPECT_EQ(Describe(value), c.value);
        Release(value);
    }
    // Using the object as a name four times, twice as a lookup key in its own row and through the
    // trace text, must not add references.
    EXPECT_EQ(key->refCount, 1);
    EXPECT_EQ(TakeMessages(), Reports{});
}

// A module may write over the table class's record: while it differs from
// what the runtime made, a read goes where the record says, through the
// module edge, as any class's does; put back, the wrapper reads the table.
TEST_F(TableTest, AReadFollowsAClassRecordAModuleWroteOver) {
    ASSERT_EQ(Run("probe.t = { x = 5 }"), "");
    RuntimeObject* table = Wrap("probe.t");
    // The lambda is stored as a plain function pointer and so cannot capture; a static counter is
    // what it can reach. It is reset because a static keeps its value if the test is run again in
    // the same process.
    static int calls;
    calls = 0;
    auto counting = [](RuntimeObject*, const Variant*, Variant* value) -> int32_t {
        ++calls;
        value->type = VariantInt32;
        value->payload.int32Value = 41;
        return 1;
    };
    // The whole record is copied because table objects share it: leaving the replacement in place
    // would redirect reads of other tables too. The checks up to the restore are non-fatal, so the
    // record is put back even when one of them fails.
    const RuntimeClass made = *table->rtclass;
    table->rtclass->getProperty = counting;
    const Variant name = Text("x");
    Variant value = Untouched();
    EXPECT_EQ(Call(host->GetProperty, table, &name, &value), 1);
    EXPECT_EQ(calls, 1);
    // The replacement's 41 arrives instead of the table's 5, so the read did not take a route
    // round the changed record.
    EXPECT_EQ(Describe(value), "int32:41");
    *table->rtclass = made;
    value = Untouched();
    EXPECT_EQ(Call(host->GetProperty, table, &name, &value), 1);
    // The counter stays at 1 after the restore, which shows that the second read no longer reached
    // the replacement.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Describe(value), "number:5");
    EXPECT_EQ(TakeMessages(), Reports{});
}

// A read by a held id looks the id's text up in the registry's string
// table every time: a script that rewrote the entry (debug library) reads
// the field the entry names now.
TEST_F(TableTest, AReadByAHeldIdFollowsTheStringTableEntry) {
    ASSERT_EQ(Run("probe.t = { x = 'ex', y = 'why' }"), "");
    RuntimeObject* table = Wrap("probe.t");
    const Variant name = Text("x");
    Variant value = Untouched();
    EXPECT_EQ(Call(host->GetProperty, table, &name, &value), 1);
    EXPECT_EQ(Describe(value), "string:ex");
    Release(value);
    // The table holds entries from id to text, with the id as a userdata key. Changing the text
    // from 'x' to 'y' leaves the id in `name` as it is but makes it stand for 'y'. Assigning to an
    // existing key is allowed inside pairs.
    ASSERT_EQ(Run(R"(
        local strings = debug.getregistry().__stringtable
        for k, v in pairs(strings) do
            if v == 'x' and type(k) == 'userdata' then strings[k] = 'y' end
        end
    )"),
              "");
    // The same `name` is used again without converting the text anew; only the entry behind it has
    // changed, so the read now gives 'why'.
    value = Untouched();
    EXPECT_EQ(Call(host->GetProperty, table, &name, &value), 1);
    EXPECT_EQ(Describe(value), "string:why");
    Release(value);
    // Puts the entry back. Another id may rightly stand for 'y', so the value alone is not enough:
    // the entry from the text 'x' to its id, which was not changed, tells which one to restore.
    ASSERT_EQ(Run(R"(
        local strings = debug.getregistry().__stringtable
        for k, v in pairs(strings) do
            if v == 'y' and type(k) == 'userdata' and strings.x == k then strings[k] = 'x' end
        end
    )"),
              "");
    EXPECT_EQ(TakeMessages(), Reports{});
}

// Values of every type are written as the Lua values they stand for, and
// stay the caller's; a Null or Void value removes the field.
TEST_F(TableTest, SetPropertyWritesEveryTypeAndBorrowsIt) {
    ASSERT_EQ(Run("probe.t = { gone1 = 1, gone2 = 2 }; probe.refs = { table = {}, ['function'] = print }"), "");
    RuntimeObject* table = Wrap("probe.t");
    RuntimeObject* ref = Wrap("probe.refs.table");
    // The field name is a reserved word in Lua, so it has to be reached with brackets.
    RuntimeObject* fn = Wrap("probe.refs['function']");
    struct Case {
        const char* field;
        Variant value;
        const char* seen;
    };
    const Case cases[] = {
        {"b1", Bool(1), "boolean:true"},
        {"b0", Bool(0), "boolean:false"},
        {"i", Int(-3), "number:-3"},
        {"d", Num(0.25), "number:0.25"},
        {"s", Text("text"), "string:text"},
        {"o", Obj(ref), "table:same"},
        {"f", Obj(fn), "function:same"},
        {"gone1", Null(), "nil:nil"},
        {"gone2", Void(), "nil:nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Variant name = Text(c.field);
        EXPECT_EQ(Call(host->SetProperty, table, &name, &c.value), 1);
        // rawget looks at what is stored in the table itself. For the object and function rows
        // 'same' requires the original Lua value to arrive, not a copy or a new wrapper.
        ASSERT_EQ(Run(std::string("probe.describe(rawget(probe.t, '") + c.field + "'))"), "");
        EXPECT_EQ(Eval("probe.last"), std::string("1 ") + c.seen);
    }
    // Nine rows were written and two of them removed a field, which leaves b1, b0, i, d, s, o and
    // f. The false in b0 counts as a stored pair.
    EXPECT_EQ(ActualLength(table), 7u);
    // SetProperty borrows the value: the field now refers to the Lua object, while the wrapper
    // keeps the single reference its owner holds.
    EXPECT_EQ(ref->refCount, 1);
    EXPECT_EQ(fn->refCount, 1);
    EXPECT_EQ(TakeMessages(), Reports{});
}

// Lua refuses a nil or NaN key; the write answers 0 after a report, the
// host is not aborted and the table is unchanged.
TEST_F(TableTest, WritesUnderANilOrNaNKeyAreRefused) {
    RuntimeObject* table = Wrap("{ 1 }");
    const Variant value = Num(5);
    // Null and Void both become nil as a key. NaN is a number, so it passes as a Variant and is
    // refused only as a table key.
    for (const Variant& name : {Null(), Void(), Num(std::nan(""))}) {
        SCOPED_TRACE(name.type);
        EXPECT_EQ(Call(host->SetProperty, table, &name, &value), 0);
        Reports reports = TakeMessages();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].empty());
    }
    // The table started with one pair and still has one, so no refused write left anything behind.
    EXPECT_EQ(ActualLength(table), 1u);
}

// A Variant whose type is no Variant type never reaches Lua as a key, a
// name or a value: refused with a report and 0, nothing written.
TEST_F(TableTest, VariantsOfUnknownTypesAreRefused) {
    if (CheckedRun()) GTEST_SKIP() << "passes Variants of unknown type codes";
    RuntimeObject* table = Wrap("{ 1, x = 2 }");
    const Variant good = Text("x");
    for (int32_t type : {7, 8, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(type);
        const Variant bad = Typed(type);
        int32_t has = -1;
        Variant out = Untouched(), out2 = Untouched();
        struct Case {
            const char* operation;
            std::function<int32_t()> call;
        };
        // SetProperty appears twice because the key and the value are separate inputs: first the
        // name is bad, then the value. The other rows use the bad Variant as a name or as the key
        // to walk on from.
        const Case cases[] = {
            {"LuaTable.HasProperty:", [&] { return Call(host->HasProperty, table, &bad, &has); }},
            {"LuaTable.HasMethod:", [&] { return Call(host->HasMethod, table, &bad, &has); }},
            {"LuaTable.GetProperty:", [&] { return Call(host->GetProperty, table, &bad, &out); }},
            {"LuaTable.SetProperty:", [&] { return Call(host->SetProperty, table, &bad, &good); }},
            {"LuaTable.SetProperty:", [&] { return Call(host->SetProperty, table, &good, &bad); }},
            {"LuaTable.Invoke:", [&] { return Call(host->Invoke, table, &bad, nullptr, 0u, &out); }},
            {"LuaTable.Enumerate:", [&] { return Call(host->Enumerate, table, &bad, &out, &out2); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.operation);
            EXPECT_EQ(c.call(), 0);
            EXPECT_TRUE(OneReportStartingWith(c.operation));
        }
        EXPECT_EQ(has, -1);
        EXPECT_EQ(out.type, -99);
        EXPECT_EQ(out2.type, -99);
    }
    // The count of 2 also covers the write of a bad value to 'x': it was not taken for a Null,
    // which would have removed the field.
    EXPECT_EQ(ActualLength(table), 2u);
}

TEST_F(TableTest, ReadsAndWritesGoThroughMetatablesThatSucceed) {
    // One table inherits from another, one computes its fields in a function, and one sends new
    // fields to probe.shadow. None of them stores 'x' itself, so each result must come from its
    // metatable.
    ASSERT_EQ(Run(R"(
        probe.shadow = {}
        probe.inherits = setmetatable({}, { __index = { x = 'inherited' } })
        probe.computes = setmetatable({}, { __index = function(_, k) return k .. '!' end })
        probe.redirects = setmetatable({}, { __newindex = function(_, k, v) probe.shadow[k] = v end })
    )"),
              "");
    Variant x = Text("x"), value = Untouched();
    int32_t has = -1;
    RuntimeObject* inherits = Wrap("probe.inherits");
    EXPECT_EQ(Call(host->HasProperty, inherits, &x, &has), 1);
    // HasProperty follows __index as well, so an inherited field counts as present.
    EXPECT_EQ(has, 1);
    EXPECT_EQ(Call(host->GetProperty, inherits, &x, &value), 1);
    EXPECT_EQ(Describe(value), "string:inherited");
    Release(value);
    RuntimeObject* computes = Wrap("probe.computes");
    EXPECT_EQ(Call(host->GetProperty, computes, &x, &value), 1);
    EXPECT_EQ(Describe(value), "string:x!");
    Release(value);
    RuntimeObject* redirects = Wrap("probe.redirects");
    const Variant five = Num(5);
    EXPECT_EQ(Call(host->SetProperty, redirects, &x, &five), 1);
    // The write answered 1 although the table itself got no field; __newindex stored the 5 in
    // probe.shadow.
    EXPECT_EQ(Eval("rawget(probe.redirects, 'x')"), "nil");
    EXPECT_EQ(Eval("probe.shadow.x"), "5");
    EXPECT_EQ(TakeMessages(), Reports{});
}

// A metamethod that raises fails the read or write: its error text is
// reported as Lua gives it, the operation answers 0 and writes nothing.
TEST_F(TableTest, ReadsAndWritesThroughFailingMetatablesAreReported) {
    ASSERT_EQ(Run(R"(
        probe.meta = {
            __index = function(_, k) error('no read of ' .. k) end,
            __newindex = function(_, k) error('no write of ' .. k) end,
        }
        probe.guarded = setmetatable({}, probe.meta)
    )"),
              "");
    RuntimeObject* guarded = Wrap("probe.guarded");
    // The expected texts come from raising the same errors in the same functions, so the position
    // Lua puts in front need not be written out here.
    const std::string noRead = LuaError("probe.meta.__index", "nil, 'x'");
    const std::string noWrite = LuaError("probe.meta.__newindex", "nil, 'x'");
    // These two checks guard the test itself: the helper must have caught the right error, and
    // that error must carry a position. Otherwise the comparison below would not show that the
    // position is kept.
    ASSERT_NE(noRead.find("no read of x"), std::string::npos);
    ASSERT_NE(noRead, "no read of x") << "the case should carry a position";
    Variant x = Text("x"), value = Untouched();
    int32_t has = -1;
    // HasMethod and Invoke must read the field before they can look at its type, so they fail with
    // the same read error as HasProperty and GetProperty. This gives four read reports and then
    // one for the write.
    EXPECT_EQ(Call(host->HasProperty, guarded, &x, &has), 0);
    EXPECT_EQ(Call(host->HasMethod, guarded, &x, &has), 0);
    EXPECT_EQ(Call(host->GetProperty, guarded, &x, &value), 0);
    EXPECT_EQ(Call(host->Invoke, guarded, &x, nullptr, 0u, &value), 0);
    EXPECT_EQ(Call(host->SetProperty, guarded, &x, &x), 0);
    EXPECT_EQ(TakeMessages(), (Reports{noRead, noRead, noRead, noRead, noWrite}));
    EXPECT_EQ(has, -1);
    EXPECT_EQ(value.type, -99);
    EXPECT_EQ(ActualLength(guarded), 0u);
}

// A read whose __index calls into a module that calls back into the same
// table through the host table.
TEST_F(TableTest, MetamethodsMayCallBackIntoModules) {
    LoadReentry();
    // Reading 'z' finds no field, so __index runs and calls reentry.invoke, which reaches
    // probe.helper and hands back 'helped z'. The outer read is still in progress during the inner
    // call and must keep its own stack values intact.
    ASSERT_EQ(Run(R"(
        function probe.helper(k) return 'helped ' .. k end
        probe.lazy = setmetatable({}, { __index = function(_, k) return reentry.invoke('helper', k) end })
    )"),
              "");
    RuntimeObject* lazy = Wrap("probe.lazy");
    Variant name = Text("z"), value = Untouched();
    EXPECT_EQ(Call(host->GetProperty, lazy, &name, &value), 1);
    EXPECT_EQ(Describe(value), "string:helped z");
    Release(value);
    EXPECT_EQ(TakeMessages(), Reports{});
}

TEST_F(TableTest, HasMethodIsTrueForFunctionsOnly) {
    ASSERT_EQ(Run(R"(
        probe.t = setmetatable({ f = print, n = 1, s = 'print', c = setmetatable({}, { __call = print }) },
                               { __index = { inherited = print } })
    )"),
              "");
    RuntimeObject* table = Wrap("probe.t");
    struct Case {
        const char* name;
        int32_t has;
    };
    // Only a real function counts. A table with __call gives 0 and so does the string 'print',
    // while a function found through __index gives 1. A missing field is an answer of 0, not an
    // error.
    for (const Case& c : {Case{"f", 1}, Case{"inherited", 1}, Case{"n", 0}, Case{"s", 0}, Case{"c", 0},
                          Case{"missing", 0}}) {
        SCOPED_TRACE(c.name);
        Variant name = Text(c.name);
        int32_t has = -1;
        EXPECT_EQ(Call(host->HasMethod, table, &name, &has), 1);
        EXPECT_EQ(has, c.has);
    }
    EXPECT_EQ(TakeMessages(), Reports{});
}

// Invoke calls a field as a plain function: the table is not a first
// argument; the result is the first one, owned by the caller.
TEST_F(TableTest, InvokeCallsAFieldWithoutTheTable) {
    ASSERT_EQ(Run("probe.t = { count = probe.count, describe = probe.describe, two = function() return 'a', 'b' end }"),
              "");
    RuntimeObject* table = Wrap("probe.t");
    Variant count = Text("count"), result = Untouched();
    // probe.count answers with the number of arguments it got. Two are passed and 2 comes back;
    // had the table been added in front it would be 3.
    const Variant args[2] = {Text("x"), Num(2)};
    EXPECT_EQ(Call(host->Invoke, table, &count, args, 2u, &result), 1);
    EXPECT_EQ(Describe(result), "number:2");
    EXPECT_EQ(Call(host->Invoke, table, &count, nullptr, 0u, &result), 1);
    EXPECT_EQ(Describe(result), "number:0");
    Variant describe = Text("describe");
    // Makes probe.t the reference table for probe.describe, so that passing the table explicitly
    // can be recognised as 'table:same'.
    ASSERT_EQ(Run("probe.refs.table = probe.t"), "");
    const Variant self = Obj(table);
    EXPECT_EQ(Call(host->Invoke, table, &describe, &self, 1u, &result), 1);
    EXPECT_EQ(Eval("probe.last"), "1 table:same");
    // An argument is borrowed for the call, so passing the table to its own field leaves its count
    // at 1.
    EXPECT_EQ(table->refCount, 1);
    // The function returns 'a' and 'b'; only 'a' is written, and the second value is dropped.
    Variant two = Text("two");
    EXPECT_EQ(Call(host->Invoke, table, &two, nullptr, 0u, &result), 1);
    EXPECT_EQ(Describe(result), "string:a");
    Release(result);
    EXPECT_EQ(TakeMessages(), Reports{});
}

TEST_F(TableTest, InvokeRefusesFieldsThatAreNotFunctions) {
    ASSERT_EQ(Run("probe.t = { n = 1, s = 'x', c = setmetatable({}, { __call = print }), b = true }"), "");
    RuntimeObject* table = Wrap("probe.t");
    struct Case {
        const char* field;
        const char* type;
    };
    // The same rule as in HasMethod: a table with __call is refused as a 'table', although Lua
    // itself could call it. A missing field is reported as 'nil'.
    for (const Case& c : {Case{"n", "number"}, Case{"s", "string"}, Case{"c", "table"}, Case{"b", "boolean"},
                          Case{"missing", "nil"}}) {
        SCOPED_TRACE(c.field);
        Variant name = Text(c.field), result = Untouched();
        EXPECT_EQ(Call(host->Invoke, table, &name, nullptr, 0u, &result), 0);
        EXPECT_EQ(result.type, -99);
        EXPECT_EQ(TakeMessages(), Reports{std::string("LuaTable.Invoke:call a '") + c.type + "'."});
    }
}

TEST_F(TableTest, InvokeReportsErrorsAndRefusesWhatDoesNotFit) {
    // `fails` raises a text and `raw` raises a table. The second has no message text to pass on,
    // so its report must at least name the type.
    ASSERT_EQ(Run("probe.t = { fails = function() error('bad call') end, count = probe.count, raw = function() error({}) end }"),
              "");
    RuntimeObject* table = Wrap("probe.t");
    Variant fails = Text("fails"), count = Text("count"), raw = Text("raw"), result = Untouched();
    EXPECT_EQ(Call(host->Invoke, table, &fails, nullptr, 0u, &result), 0);
    EXPECT_EQ(TakeMessages(), Reports{LuaError("probe.t.fails")});
    EXPECT_EQ(Call(host->Invoke, table, &raw, nullptr, 0u, &result), 0);
    Reports reports = TakeMessages();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("table"), std::string::npos) << reports[0];
    // probe.count would accept these arguments, so it is their number alone that makes the call
    // fail.
    std::vector<Variant> many(1000001, Null());
    EXPECT_EQ(Call(host->Invoke, table, &count, many.data(), 1000001u, &result), 0);
    EXPECT_TRUE(OneReportStartingWith("LuaTable.Invoke:"));
    // The array holds far fewer entries than this count claims. The count must therefore be
    // refused before any argument is read, or the call would run past the end of the array.
    EXPECT_EQ(Call(host->Invoke, table, &count, many.data(), UINT32_MAX, &result), 0);
    EXPECT_TRUE(OneReportStartingWith("LuaTable.Invoke:"));
    EXPECT_EQ(result.type, -99);
}

// A table object has no call of its own and no class name, whatever its
// metatable says.
TEST_F(TableTest, TableObjectsAreNotCallableAndHaveNoClassName) {
    // Lua could call this table through __call, but InvokeDefault does not look at the metatable
    // and reports that the class has no such operation.
    RuntimeObject* callable = Wrap("setmetatable({}, { __call = function() return 1 end })");
    Variant result = Untouched();
    // The text is a marker: GetClassName answers 0 and must leave the pointer as it was.
    const char* name = "unset";
    EXPECT_EQ(Call(host->InvokeDefault, callable, nullptr, 0u, &result), 0);
    EXPECT_EQ(Call(host->GetClassName, callable, &name), 0);
    EXPECT_EQ(TakeMessages(), (Reports{"LuaObj.InvokeDefault:not implement:" + Hex(callable->rtclass),
                                        "RuntimeHost.GetClassName:class name is null."}));
    EXPECT_EQ(result.type, -99);
    EXPECT_STREQ(name, "unset");
}

// Every Variant a table operation writes holds one reference of its own:
// each read makes a new object of count 1; once all are given back the
// table is referenced only from Lua and no interned string is left.
TEST_F(TableTest, EveryWrittenVariantIsOwnedOnce) {
    ASSERT_EQ(Run("probe.t = { inner = {}, text = 'word', f = function() return probe.t.inner end }"), "");
    RuntimeObject* table = Wrap("probe.t");
    Variant inner = Text("inner"), f = Text("f");
    Variant first = Untouched(), second = Untouched(), called = Untouched();
    EXPECT_EQ(Call(host->GetProperty, table, &inner, &first), 1);
    EXPECT_EQ(Call(host->GetProperty, table, &inner, &second), 1);
    EXPECT_EQ(Call(host->Invoke, table, &f, nullptr, 0u, &called), 1);
    ASSERT_EQ(first.type, VariantObject);
    ASSERT_EQ(second.type, VariantObject);
    ASSERT_EQ(called.type, VariantObject);
    // Three results stand for one Lua table but are three separate objects. Each has to be
    // released by itself, and releasing one does not end the others.
    EXPECT_NE(first.payload.objectValue, second.payload.objectValue);
    EXPECT_NE(first.payload.objectValue, called.payload.objectValue);
    for (const Variant& v : {first, second, called}) EXPECT_EQ(v.payload.objectValue->refCount, 1);
    // probe.t has three fields, so these arrays hold the complete walk, including one more object
    // for the inner table.
    Variant keys[3] = {Untouched(), Untouched(), Untouched()}, values[3] = {Untouched(), Untouched(), Untouched()};
    EXPECT_EQ(Call(host->EnumerateAll, table, 3u, keys, values), 1);
    // From here the inner table is observed without being held. Clearing the field then removes
    // Lua's own reference, so that only the wrappers keep it alive.
    Watch("probe.t.inner");
    ASSERT_EQ(Run("probe.t.inner = nil"), "");
    // Two of the four references go first. The table must survive this, since `called` and one of
    // the walked values still refer to it.
    for (const Variant& v : {first, second}) EXPECT_EQ(Call(host->ReleaseObject, v.payload.objectValue), 1);
    EXPECT_TRUE(WatchedAlive()) << "the call result and the walk still hold it";
    Release(called);
    for (int i = 0; i < 3; ++i) {
        Release(keys[i]);
        Release(values[i]);
    }
    // With the field cleared and the results released, nothing may hold the table; if it is still
    // alive, some operation took a reference it did not give back.
    EXPECT_FALSE(WatchedAlive()) << "a wrapper was left holding the table";
    EXPECT_EQ(TakeMessages(), Reports{});
}

// Two hundred successive calls inside one call from Lua leave its stack
// at the height it had, on the paths that succeed and those that fail.
TEST_F(TableTest, TwoHundredCallsInsideOneCallFromLuaKeepTheStackHeight) {
    LoadReentry();
    // `fn` is something to call and `x` is a string that cannot be called. The thirty extra fields
    // give the 'enum' case a longer walk.
    ASSERT_EQ(Run("probe.x = 'here'; probe.fn = probe.echo; for i = 1, 30 do probe['k' .. i] = i end"), "");
    struct Case {
        const char* kind;
        const char* name;
        const char* answer;
    };
    // In each answer the second number is the count of failed calls, so '0 200' means that each of
    // the 200 calls failed. The first is the change in stack height, which must be 0 on both
    // paths: even one value left behind per call would add up to 200.
    const Case cases[] = {
        {"has", "x", "0 0"},     {"get", "x", "0 0"},      {"method", "fn", "0 0"}, {"set", "x", "0 0"},
        {"invoke", "fn", "0 0"}, {"invoke", "x", "0 200"}, {"enum", "x", "0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.name);
        EXPECT_EQ(Eval(std::string("table.concat({ reentry.loop('") + c.kind + "', '" + c.name + "', 200) }, ' ')"),
                  c.answer);
        Reports reports = TakeMessages();
        // Failing calls make one report each, 200 in all, and calls that succeed make none.
        if (std::string(c.answer) == "0 200") {
            EXPECT_EQ(reports, Reports(200, "LuaTable.Invoke:call a 'string'."));
        } else {
            EXPECT_EQ(reports, Reports{});
        }
    }
    // Level 0 makes error() leave out the position, so each report is exactly 'no'. The function
    // runs only for fields that `probe` lacks, which is why the loop reads 'absent'.
    ASSERT_EQ(Run("setmetatable(probe, { __index = function() error('no', 0) end })"), "");
    EXPECT_EQ(Eval("table.concat({ reentry.loop('get', 'absent', 200) }, ' ')"), "0 200");
    EXPECT_EQ(TakeMessages(), Reports(200, "no"));
    // The metatable is removed again so that reading a missing field of `probe` no longer raises.
    ASSERT_EQ(Run("setmetatable(probe, nil)"), "");
}

// Running out of Lua memory inside a table operation fails that operation
// with a report; it never aborts the host.  Each case runs in a child
// process, so that an abort shows as a failed case, not as a dead suite.
class TableMemoryTest : public TableTest {
protected:
    // The flag is set in the constructor because GoogleTest calls SetUp after it, and the choice
    // has to be known by then.
    TableMemoryTest() { limitedMemory_ = true; }

    // The child's exit code: 0 when `operation` answered 0 with a report
    // and left the stack as it was, else what went wrong.
    int FailsWithoutAbort(const std::function<int32_t()>& operation) {
        // Only the operation itself runs under the limit, apart from reading the stack height,
        // which allocates nothing. Anything else placed here could run out of memory first and
        // hide what is being tested.
        LimitMemory();
        int top = lua_gettop(L());
        int32_t answer = operation();
        // The limit is lifted before the results are judged, so the checks have memory to work
        // with.
        NoMemoryLimit();
        // Code 2 means the operation succeeded despite the limit, 3 that it failed without a
        // report, and 4 that it left the stack at another height.
        if (answer != 0) return 2;
        if (Messages().empty()) return 3;
        return lua_gettop(L()) == top ? 0 : 4;
    }
};

TEST_F(TableMemoryTest, RunningOutOfMemoryInAWriteFailsTheWrite) {
    RuntimeObject* table = Wrap("{}");
    Variant name = Text("another"), value = Num(1);
    // The statement runs in a child process, so neither the limit nor a half-done write reaches
    // the parent. _Exit ends the child at once with the code, without running destructors or exit
    // handlers. An abort would end it by a signal or another code and fail the match.
    EXPECT_EXIT(std::_Exit(FailsWithoutAbort([&] { return host->SetProperty(table, &name, &value); })),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(TableMemoryTest, RunningOutOfMemoryInAWalkOrACreateFailsIt) {
    // Strings never interned before, so every conversion must intern one.
    ASSERT_EQ(Run("probe.t = {}; for i = 1, 200 do probe.t['fresh' .. i] = i end"), "");
    RuntimeObject* table = Wrap("probe.t");
    // Room for all 200 pairs is made before the limit applies, so the operation cannot fail for
    // lack of slots.
    std::vector<Variant> keys(200, Untouched()), values(200, Untouched());
    struct Case {
        const char* what;
        std::function<int32_t()> operation;
    };
    const Case cases[] = {
        {"EnumerateAll converting new strings", [&] { return host->EnumerateAll(table, 200, keys.data(), values.data()); }},
        {"an Enumerate walk converting new strings",
         [&] {
             Variant key = Null(), nextValue = Untouched();
             // The table has 200 pairs, so a walk that meets no failure makes all 200 steps and
             // answers 1, which becomes exit code 2. The first refused step ends it with 0. Keys
             // and values are not released because the child process ends right afterwards.
             for (int i = 0; i < 200; ++i) {
                 if (!host->Enumerate(table, &key, &key, &nextValue)) return 0;
             }
             return 1;
         }},
        {"CreateTable",
         [&] {
             RuntimeObject* made = nullptr;
             host->CreateTable(&made);
             // Success is judged by whether an object was handed out, not by the answer of
             // CreateTable.
             return made ? 1 : 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a child of its own, so strings interned by one case are still new to the
        // next.
        EXPECT_EXIT(std::_Exit(FailsWithoutAbort(c.operation)), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
