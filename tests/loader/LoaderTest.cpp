#include "support/TestHost.h"

TEST_F(RuntimeTest, HostTableIsHandedToModules) {
    const RuntimeHostFuncs* funcs = Host();
    ASSERT_NE(funcs, nullptr);
    EXPECT_EQ(Host(), funcs);
}
