// A host that closes its state and exits without zovModuleShutdown: the
// runtime still calls each module's zovUnload at process end, and the host
// functions that module calls there find no state to work on.
#include <cstdlib>

#include "support/TestHost.h"

namespace {

// Runs in the death test's child: loads the example protocol module, closes
// the state under it and exits, which runs the runtime's end of process.
void CloseTheStateAndExit() {
    std::string dir = ExampleModuleDir();
    zovModuleInit(dir.c_str());
    if (luaL_dostring(TestHost::Get().state, "assert(require 'counter') counter:add(1)") != LUA_OK) std::exit(3);
    lua_close(TestHost::Get().state);  // the host's pointer now dangles, as a real host's would
    std::exit(0);
}

}  // namespace

TEST_F(RuntimeTest, ModulesUnloadAtProcessEndAfterTheHostClosedItsState) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(CloseTheStateAndExit(), ::testing::ExitedWithCode(0), "");
}
