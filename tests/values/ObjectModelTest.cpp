/*
 * Drives reference counting, destruction, callback dispatch and class-name lookup of runtime
 * objects through the host's function table. Each test wraps a Lua value, makes its calls through
 * Call, and compares the result with two logs: TakeCalls for callbacks that reached the test
 * class, and TakeMessages for reports. Taking a log also empties it, so a test has to drain what
 * one step logged before it can expect exact lines from the next. Out-parameters start with marker
 * values, so that a write by a refused call shows.
 */
#include <functional>

#include "values/ValuesFixture.h"

namespace {

using Lines = std::vector<std::string>;

class ObjectModelTest : public ValuesTest {
protected:
    // An object of the valueprobe class: a function wrapper given the test
    // class.  Its binding holds a Lua function (left in probe[1] for Watch()),
    // whose collection shows when the binding lets go, and the wrapper's own
    // destruct, which the test class replaces, does nothing.
    RuntimeObject* ProbeObject() {
        // The runtime builds the wrapper and its binding as for any Lua function; only the class
        // is exchanged afterwards. The caller owns the single reference, and a failed Wrap is
        // passed on as null for the caller to assert on.
        RuntimeObject* obj = Wrap("function() end");
        if (obj) obj->rtclass = probeClass;
        return obj;
    }
};

// The count goes 1, 2, 3 with two retains and 2, 1 with two releases; only the fifth call takes it
// to 0 and runs destruct.
TEST_F(ObjectModelTest, RetainAndReleaseCountHolders) {
    RuntimeObject* obj = ProbeObject();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->refCount, 1);
    EXPECT_EQ(Call(host->RetainObject, obj), 1);
    EXPECT_EQ(Call(host->RetainObject, obj), 1);
    EXPECT_EQ(obj->refCount, 3);
    EXPECT_EQ(Call(host->ReleaseObject, obj), 1);
    EXPECT_EQ(Call(host->ReleaseObject, obj), 1);
    EXPECT_EQ(obj->refCount, 1);
    // Taken before the last release: an empty log here proves that no destruct ran while a holder
    // was left.
    EXPECT_EQ(TakeCalls(), Lines{});
    EXPECT_EQ(Call(host->ReleaseObject, obj), 1);
    EXPECT_EQ(TakeCalls(), Lines{"destruct refCount=0 class=probe binding=set"});
    EXPECT_EQ(TakeMessages(), Lines{});
}

// Destruct runs first and sees the object whole (class, binding holding the
// value, count 0); retain and release of the dying object fail and change
// nothing; the binding goes after destruct and lets go of the Lua value.
TEST_F(ObjectModelTest, DestructionOrderAndNoRevivalFromDestruct) {
    if (CheckedRun()) GTEST_SKIP() << "retains and releases an object from its destruct";
    RuntimeObject* obj = ProbeObject();
    ASSERT_NE(obj, nullptr);
    // The watch starts while the object is still held, so that the value being alive now and gone
    // after the release can be put down to the binding.
    Watch();
    EXPECT_TRUE(WatchedAlive()) << "the binding keeps the value alive";
    // Makes the probe's destruct try a retain and a release on its own object and log the "inside"
    // line. It is switched off straight after the release, so that other destructs log just their
    // first line.
    destructChecks(1);
    EXPECT_EQ(Call(host->ReleaseObject, obj), 1);
    destructChecks(0);
    // Both attempts answer 0 and the count stays 0, so the dying object is neither revived nor
    // destroyed a second time. isFunction=1 shows the binding still reaching its Lua value at that
    // point.
    EXPECT_EQ(TakeCalls(), (Lines{"destruct refCount=0 class=probe binding=set",
                                     "inside retain=0 release=0 refCount=0 isFunction=1"}));
    // The address in these reports is that of the object's class, not of the object.
    EXPECT_EQ(TakeMessages(), (Lines{"RuntimeHost.RetainObject:retain object failed:" + Hex(probeClass),
                                        "RuntimeHost.ReleaseObject:release object failed:" + Hex(probeClass)}));
    EXPECT_FALSE(WatchedAlive()) << "the binding gave up its registry reference";
}

TEST_F(ObjectModelTest, RetainAndReleaseRefuseNullAndDeadObjects) {
    if (CheckedRun()) GTEST_SKIP() << "passes dead and forged objects";
    RuntimeObject* real = ProbeObject();
    ASSERT_NE(real, nullptr);
    struct Case {
        RuntimeObject* obj;
        std::string address;
    };
    // Both forged objects live on the stack and borrow the binding that `real` owns. A release
    // that went through would destroy something they do not own, so the refusal must come from the
    // count alone: 0 for one, below 0 for the other.
    RuntimeObject dead{probeClass, real->binding, 0};
    RuntimeObject negative{probeClass, real->binding, -3};
    // A null object has no class to read, so its report shows 0x0; the other two show the class
    // address. Each case must give exactly two reports, one for the retain and one for the
    // release.
    for (const Case& c : {Case{nullptr, "0x0"}, Case{&dead, Hex(probeClass)}, Case{&negative, Hex(probeClass)}}) {
        int32_t before = c.obj ? c.obj->refCount : 0;
        EXPECT_EQ(Call(host->RetainObject, c.obj), 0);
        EXPECT_EQ(Call(host->ReleaseObject, c.obj), 0);
        if (c.obj) {
            EXPECT_EQ(c.obj->refCount, before);
        }
        EXPECT_EQ(TakeMessages(), (Lines{"RuntimeHost.RetainObject:retain object failed:" + c.address,
                                            "RuntimeHost.ReleaseObject:release object failed:" + c.address}));
    }
    // None of the six refused calls ran a destruct.
    EXPECT_EQ(TakeCalls(), Lines{});
    EXPECT_EQ(host->ReleaseObject(real), 1);
}

TEST_F(ObjectModelTest, DispatchPassesArgumentsAndResultsThrough) {
    RuntimeObject* obj = ProbeObject();
    ASSERT_NE(obj, nullptr);
    Variant name = Num(3), value = Int(4), args[2] = {Bool(1), Num(2)};
    // Neither the type -99 nor the -7 below is a value the callbacks write, so the checks after
    // the loop can tell a real write from none.
    Variant out = Typed(-99);
    int32_t has = -7;
    struct Case {
        std::function<int32_t()> call;
        int32_t result;
        std::string line;
    };
    // The probe's callbacks answer 11 to 16, one number for each slot, so a call routed to the
    // wrong callback shows in its result. The expected lines hold the caller's own pointers:
    // arguments must arrive as the same addresses, not as copies. A null array is passed through
    // when the count is 0.
    const Case cases[] = {
        {[&] { return Call(host->HasProperty, obj, &name, &has); }, 11,
         ProbeLine("hasProperty %p %p %p", (void*)obj, (void*)&name, (void*)&has)},
        {[&] { return Call(host->HasMethod, obj, &name, &has); }, 12,
         ProbeLine("hasMethod %p %p %p", (void*)obj, (void*)&name, (void*)&has)},
        {[&] { return Call(host->GetProperty, obj, &name, &out); }, 13,
         ProbeLine("getProperty %p %p %p", (void*)obj, (void*)&name, (void*)&out)},
        {[&] { return Call(host->SetProperty, obj, &name, &value); }, 14,
         ProbeLine("setProperty %p %p %p", (void*)obj, (void*)&name, (void*)&value)},
        {[&] { return Call(host->InvokeDefault, obj, args, 2u, &out); }, 15,
         ProbeLine("invokeDefault %p %p %u %p", (void*)obj, (void*)args, 2u, (void*)&out)},
        {[&] { return Call(host->InvokeDefault, obj, nullptr, 0u, &out); }, 15,
         ProbeLine("invokeDefault %p %p %u %p", (void*)obj, (void*)nullptr, 0u, (void*)&out)},
        {[&] { return Call(host->Invoke, obj, &name, args, 2u, &out); }, 16,
         ProbeLine("invoke %p %p %p %u %p", (void*)obj, (void*)&name, (void*)args, 2u, (void*)&out)},
        {[&] { return Call(host->Invoke, obj, &name, nullptr, 0u, &out); }, 16,
         ProbeLine("invoke %p %p %p %u %p", (void*)obj, (void*)&name, (void*)nullptr, 0u, (void*)&out)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.line;
        // Exactly one line for each call: the slot reaches its callback once and no other callback
        // beside it.
        EXPECT_EQ(TakeCalls(), Lines{c.line});
    }
    // Read after the whole loop, so these show that the callbacks' writes reach the caller's
    // variables, not which of the calls wrote last.
    EXPECT_EQ(has, 1);
    EXPECT_EQ(out.type, VariantInt32);
    EXPECT_EQ(out.payload.int32Value, 42);
    EXPECT_EQ(TakeMessages(), Lines{});
    EXPECT_EQ(host->ReleaseObject(obj), 1);
    TakeCalls();
}

// Refusals never reach the class and never write an out-parameter.
TEST_F(ObjectModelTest, DispatchRefusesMissingPieces) {
    if (CheckedRun()) GTEST_SKIP() << "passes forged objects and null arrays";
    RuntimeObject* real = ProbeObject();
    ASSERT_NE(real, nullptr);
    // Each forged object lacks one piece only. Their count is 1, so a refusal cannot be due to a
    // dead object.
    RuntimeObject noClass{nullptr, real->binding, 1};
    RuntimeObject noBinding{probeClass, nullptr, 1};
    Variant name = Num(3), value = Int(4), args[2] = {Bool(1), Num(2)};
    Variant out = Typed(-99);
    int32_t has = -7;
    using Slot = std::function<int32_t(RuntimeObject*)>;
    struct Case {
        const char* op;
        Slot call;
    };
    const Case slotsWithObject[] = {
        {"HasProperty", [&](RuntimeObject* o) { return Call(host->HasProperty, o, &name, &has); }},
        {"HasMethod", [&](RuntimeObject* o) { return Call(host->HasMethod, o, &name, &has); }},
        {"GetProperty", [&](RuntimeObject* o) { return Call(host->GetProperty, o, &name, &out); }},
        {"SetProperty", [&](RuntimeObject* o) { return Call(host->SetProperty, o, &name, &value); }},
        {"InvokeDefault", [&](RuntimeObject* o) { return Call(host->InvokeDefault, o, args, 2u, &out); }},
        {"Invoke", [&](RuntimeObject* o) { return Call(host->Invoke, o, &name, args, 2u, &out); }},
    };
    for (const Case& c : slotsWithObject) {
        // The cast gives the list one element type; with a bare nullptr beside the pointers the
        // type of the braced list could not be deduced. Six slots with three broken objects make
        // 18 refusals, each with a single report.
        for (RuntimeObject* broken : {static_cast<RuntimeObject*>(nullptr), &noClass, &noBinding}) {
            EXPECT_EQ(c.call(broken), 0) << c.op;
            EXPECT_EQ(TakeMessages(), Lines{std::string("RuntimeHost.") + c.op + ":arguments exist nullptr."});
        }
    }
    // A null argument array with arguments, and null out-parameters.
    const Case badArguments[] = {
        {"InvokeDefault", [&](RuntimeObject* o) { return Call(host->InvokeDefault, o, nullptr, 2u, &out); }},
        {"Invoke", [&](RuntimeObject* o) { return Call(host->Invoke, o, &name, nullptr, 2u, &out); }},
        {"HasProperty", [&](RuntimeObject* o) { return Call(host->HasProperty, o, &name, nullptr); }},
        {"HasMethod", [&](RuntimeObject* o) { return Call(host->HasMethod, o, &name, nullptr); }},
        {"GetProperty", [&](RuntimeObject* o) { return Call(host->GetProperty, o, &name, nullptr); }},
        {"InvokeDefault", [&](RuntimeObject* o) { return Call(host->InvokeDefault, o, args, 2u, nullptr); }},
        {"Invoke", [&](RuntimeObject* o) { return Call(host->Invoke, o, &name, args, 2u, nullptr); }},
    };
    // The object is whole here, so the refusal can only come from the arguments. A null array is
    // refused because the count is 2; with a count of 0 the same null is accepted, as
    // DispatchPassesArgumentsAndResultsThrough shows.
    for (const Case& c : badArguments) {
        EXPECT_EQ(c.call(real), 0) << c.op;
        EXPECT_EQ(TakeMessages(), Lines{std::string("RuntimeHost.") + c.op + ":arguments exist nullptr."});
    }
    // The call log was not drained earlier in this test, so this one check covers both loops.
    EXPECT_EQ(TakeCalls(), Lines{});
    EXPECT_EQ(has, -7);
    EXPECT_EQ(out.type, -99);
    EXPECT_EQ(host->ReleaseObject(real), 1);
    TakeCalls();
}

// A plain wrapper has the default class: every callback reports with the
// class record's whole address and answers 0 without writing anything, and
// its last release reports from destruct and still frees everything.
TEST_F(ObjectModelTest, DefaultClassReportsNotImplement) {
    RuntimeObject* obj = Wrap("coroutine.create(function() end)");
    ASSERT_NE(obj, nullptr);
    // Saved up front, because the last report is compared after the object is gone.
    const std::string address = Hex(obj->rtclass);
    Variant name = Num(3), value = Int(4), args[1] = {Bool(1)};
    Variant out = Typed(-99);
    int32_t has = -7;
    struct Case {
        const char* op;
        std::function<int32_t()> call;
    };
    // The expected reports begin with "LuaObj." and not "RuntimeHost.": the host's own checks let
    // these calls through, and it is the class's callback that refuses.
    const Case cases[] = {
        {"HasProperty", [&] { return Call(host->HasProperty, obj, &name, &has); }},
        {"HasMethod", [&] { return Call(host->HasMethod, obj, &name, &has); }},
        {"GetProperty", [&] { return Call(host->GetProperty, obj, &name, &out); }},
        {"SetProperty", [&] { return Call(host->SetProperty, obj, &name, &value); }},
        {"InvokeDefault", [&] { return Call(host->InvokeDefault, obj, args, 1u, &out); }},
        {"Invoke", [&] { return Call(host->Invoke, obj, &name, args, 1u, &out); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.op;
        EXPECT_EQ(TakeMessages(), Lines{std::string("LuaObj.") + c.op + ":not implement:" + address});
    }
    EXPECT_EQ(has, -7);
    EXPECT_EQ(out.type, -99);
    Watch();
    EXPECT_TRUE(WatchedAlive());
    // The release succeeds with 1 although destruct only reports; the binding's hold on the
    // coroutine ends all the same.
    EXPECT_EQ(Call(host->ReleaseObject, obj), 1);
    EXPECT_EQ(TakeMessages(), Lines{"LuaObj.Destruct:not implement:" + address});
    EXPECT_FALSE(WatchedAlive());
}

TEST_F(ObjectModelTest, ClassNameOnlyForNamedClasses) {
    RuntimeObject* named = ProbeObject();
    ASSERT_NE(named, nullptr);
    const char* name = "untouched";
    EXPECT_EQ(Call(host->GetClassName, named, &name), 1);
    // Compares pointers, not texts: the caller is given the class record's own string and has
    // nothing to free.
    EXPECT_EQ(name, probeClass->className);
    EXPECT_EQ(TakeMessages(), Lines{});

    EXPECT_EQ(Call(host->GetClassName, named, static_cast<const char**>(nullptr)), 0);
    Lines refused = TakeMessages();
    ASSERT_EQ(refused.size(), 1u);
    // rfind with position 0 matches at the start only, so this fixes the prefix and leaves the
    // rest of the wording open.
    EXPECT_EQ(refused[0].rfind("RuntimeHost.GetClassName:", 0), 0u) << refused[0];
    EXPECT_EQ(host->ReleaseObject(named), 1);
    TakeCalls();

    // Wrappers of Lua values have classes without a name.
    for (const char* expression : {"{}", "function() end", "coroutine.create(function() end)"}) {
        RuntimeObject* obj = Wrap(expression);
        ASSERT_NE(obj, nullptr);
        // Set again on each round, so that the comparison below proves this refusal wrote nothing.
        name = "untouched";
        EXPECT_EQ(Call(host->GetClassName, obj, &name), 0) << expression;
        EXPECT_STREQ(name, "untouched");
        EXPECT_EQ(TakeMessages(), Lines{"RuntimeHost.GetClassName:class name is null."});
        EXPECT_EQ(host->ReleaseObject(obj), 1);
        TakeMessages();  // a plain wrapper's destruct reports
    }
}

}  // namespace
