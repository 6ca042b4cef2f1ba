#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/TestHost.h"

namespace {

using Strings = std::vector<std::string>;
using Slot = void (*)();

std::array<Slot, ZOV_HOST_FUNC_COUNT> SlotsOf(const RuntimeHostFuncs* funcs) {
    std::array<Slot, ZOV_HOST_FUNC_COUNT> slots;
    // The copy below relies on the record being nothing but ZOV_HOST_FUNC_COUNT pointers; a member
    // added without raising the count stops the build here.
    static_assert(sizeof slots == sizeof *funcs, "one pointer per slot");
    std::memcpy(slots.data(), funcs, sizeof slots);
    return slots;
}

class HostTableTest : public RuntimeTest {};

TEST_F(HostTableTest, IsOneRecordForEveryModuleAndEveryLoad) {
    SetEnvironment("ZOV_CHECK", nullptr);  // a module it names gets a checked table of its own
    const RuntimeHostFuncs* funcs = Host();
    ASSERT_NE(funcs, nullptr);
    EXPECT_EQ(Host(), funcs);

    std::string path = TestModuleDir() + "recorder.dll";
    for (int load = 0; load < 2; ++load) {  // the record outlives a shutdown
        ASSERT_EQ(zovModuleRequire(path.c_str()), 1);
        auto handed = reinterpret_cast<const RuntimeHostFuncs* (*)()>(MappedExport(path, "recorder_host"));
        ASSERT_NE(handed, nullptr);
        EXPECT_EQ(handed(), funcs);
        zovModuleShutdown();
    }
}

TEST_F(HostTableTest, EverySlotHoldsItsOwnFunction) {
    auto slots = SlotsOf(Host());
    std::set<Slot> distinct(slots.begin(), slots.end());
    EXPECT_EQ(distinct.size(), slots.size());
    // The size check alone would let one null slot through, since a single null still counts as a
    // distinct value.
    EXPECT_EQ(distinct.count(nullptr), 0u);
}

TEST_F(HostTableTest, SlotFourteenReportsErrors) {
    // Calling through the generic Slot type would be undefined behaviour, so the pointer gets its
    // true signature back first.
    auto reportError = reinterpret_cast<int32_t (*)(const char*, int32_t)>(SlotsOf(Host())[14]);
    StackCheck check(L());
    EXPECT_EQ(reportError("a module's note", 0), 1);
    // Raise asked outside any call from Lua: nothing could catch it.
    EXPECT_EQ(reportError("a module's raise", 1), 1);
    EXPECT_TRUE(check.Intact());
    EXPECT_EQ(TakeMessages(), (Strings{"a module's note", "a module's raise"}));
}

// layout.c asserts every slot offset and record size with the C compiler
// of the target; it builds, and it loads.
TEST_F(HostTableTest, AModuleCompiledAsCAgreesOnTheLayout) {
    // The answer 1 with no message covers the load; a layout mismatch would already have failed
    // when the module was compiled.
    EXPECT_EQ(zovModuleRequire((TestModuleDir() + "layout.dll").c_str()), 1);
    EXPECT_EQ(TakeMessages(), Strings{});
}

}  // namespace
