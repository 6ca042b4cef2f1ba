#pragma once

// Steps a scenario through allocation failures: the n-th allocation of a
// source the fixture chooses fails, n = 0, 1, 2, ... until the scenario runs
// through.  At every step: no crash, no exception out of the runtime, the
// stack as it was, the counts of objects and strings as they were once the
// scenario gave back what it made, and the failure reported or raised.
#include <functional>
#include <string>
#include <vector>

#include "userobj/UserObjFixture.h"

class AllocationStepTest : public UserObjTest {
protected:
    virtual void ArmFailure(long n) = 0;
    virtual void DisarmFailure() = 0;
    virtual bool FailureHappened() const = 0;

    // Answers the number of failing steps taken before the scenario ran
    // through.  `cleanup` runs once the failures are disarmed.
    long Step(const std::string& name, long limit, const std::function<bool()>& scenario,
              const std::function<void()>& cleanup) {
        Collect();
        Snapshot before = Take({Published()});
        int live = api_.live();
        long n = 0;
        for (; n < limit; ++n) {
            SCOPED_TRACE(name + ", allocation " + std::to_string(n));
            StackCheck check(L());
            bool ran = false;
            ArmFailure(n);
            try {
                ran = scenario();
            } catch (...) {
                DisarmFailure();
                ADD_FAILURE() << "an exception left the runtime";
            }
            bool failed = FailureHappened();
            DisarmFailure();
            cleanup();
            EXPECT_TRUE(check.Intact());
            std::vector<std::string> messages = TakeMessages();
            TakeCalls();
            Collect();
            EXPECT_EQ(Take({Published()}), before);
            EXPECT_EQ(api_.live(), live);
            if (!failed) {
                EXPECT_TRUE(ran);
                break;
            }
            EXPECT_FALSE(messages.empty() && ran) << "a failure went unreported";
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(n, 0) << name << " allocated nothing";
        return n;
    }
};
