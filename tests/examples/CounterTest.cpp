// The example protocol module, as module authors copy it: it gives back
// what it made on every path.
#include <algorithm>

#include "support/TestHost.h"

namespace {

// Loads the counter module through require, twice with its global name already taken and once with
// it free, and checks captured stdout and reported messages each time.
class CounterTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        zovModuleInit(ExampleModuleDir().c_str());
    }
};

}  // namespace

TEST_F(CounterTest, FailedLoadGivesBackItsObjectAndNames) {
    int strings = std::max(StringTableSize(), 0);  // none yet counts as empty
    // The second pass repeats the refused load against the same baseline, so anything the first
    // left interned still shows.
    for (int attempt = 0; attempt < 2; ++attempt) {
        testing::internal::CaptureStdout();
        // The 5 already in the global gets the load refused; require then answers false instead of
        // raising.
        EXPECT_EQ(Run("counter = 5 assert(require 'counter' == false)"), "");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "counter: object destroyed\n");
        EXPECT_EQ(std::max(StringTableSize(), 0), strings) << "names left interned";
        EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"counter already registered.",
                                                            "RuntimeStub.Load:zovLoad return false"}));
    }
    testing::internal::CaptureStdout();
    // Clearing the global lets the same Lua state load the module after two failures.
    EXPECT_EQ(Run("counter = nil assert(require 'counter') counter:add(2) assert(counter.value == 2)"), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "counter: loaded, published the global 'counter'\n");
    EXPECT_TRUE(TakeMessages().empty());
}
